#!/usr/bin/env bash
# Makes docs/so-gehts.png again: Tolvaran on a private X server (Xvfb) with a small window
# manager, a sample letter as the source, a target chosen, and the encryption code dialog open
# with a code half typed; photographs the main window with the dialog over it.
#   scripts/screenshot-code-dialog.sh [PROGRAM]   (default: builds build/release/app/tolvaran)
set -euo pipefail
source "$(dirname "$0")/screenshot-common.sh" "$@"
start_desktop 800x680
show_letter
xdotool windowactivate --sync "$main" key --clearmodifiers alt+z
xdotool search --sync --onlyvisible --name 'Ziel-Datei' >/dev/null
xdotool type --delay 10 "$work/Brief.tol"
xdotool key Return
sleep 1
xdotool windowactivate --sync "$main" key --clearmodifiers alt+v
dialog=$(xdotool search --sync --onlyvisible --name 'Verschlüsselungs-Code:' | head -n 1)
xdotool windowactivate --sync "$dialog" type --delay 10 "geheim"
sleep 1 # let the windows paint
keep_picture "$main" so-gehts.png
