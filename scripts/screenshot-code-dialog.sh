#!/usr/bin/env bash
# Makes docs/so-gehts.png again: Tolvaran on a private X server (Xvfb) with a small window
# manager, a sample letter as the source, a target chosen, and the encryption code dialog open
# with a code half typed; photographs the main window with the dialog over it.
#   scripts/screenshot-code-dialog.sh [--english] [PROGRAM]   (default: builds
#   build/release/app/tolvaran; --english makes docs/so-gehts-en.png, the windows in English)
set -euo pipefail
source "$(dirname "$0")/screenshot-common.sh" "$@"
start_desktop 800x680
show_letter
# The captions and accelerators of the language shown.
if [[ -n $english ]]; then
    target_key=alt+t target_title='target file' encrypt_key=alt+e code_title='Encryption code:'
else
    target_key=alt+z target_title='Ziel-Datei' encrypt_key=alt+v code_title='Verschlüsselungs-Code:'
fi
xdotool windowactivate --sync "$main" key --clearmodifiers "$target_key"
xdotool search --sync --onlyvisible --name "$target_title" >/dev/null
xdotool type --delay 10 "${letter%.txt}.tol"
xdotool key Return
sleep 1
xdotool windowactivate --sync "$main" key --clearmodifiers "$encrypt_key"
dialog=$(xdotool search --sync --onlyvisible --name "$code_title" | head -n 1)
xdotool windowactivate --sync "$dialog" type --delay 10 "geheim"
sleep 1 # let the windows paint
keep_picture "$main" so-gehts.png
