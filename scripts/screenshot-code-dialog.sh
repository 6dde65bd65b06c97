#!/usr/bin/env bash
# Makes docs/so-gehts.png again: Tolvaran on a private X server (Xvfb) with a small window
# manager, a sample letter as the source, a target chosen, and the encryption code dialog open
# with a code half typed; photographs the main window with the dialog over it.
#   scripts/screenshot-code-dialog.sh [PROGRAM]   (default: builds build/release/app/tolvaran)
set -euo pipefail
source "$(dirname "$0")/screenshot-common.sh" "$@"
start_desktop 800x680

LC_ALL=C.UTF-8 "$program" "$work/Brief.txt" >"$work/tolvaran.log" 2>&1 &
pids+=($!)
main=$(xdotool search --sync --onlyvisible --name '^ Tolvaran 3.0d' | head -n 1)
sleep 1 # the window manager settles the new window
xdotool windowactivate --sync "$main" key --clearmodifiers alt+z
xdotool search --sync --onlyvisible --name 'Ziel-Datei' >/dev/null
xdotool type --delay 10 "$work/Brief.tol"
xdotool key Return
sleep 1
xdotool windowactivate --sync "$main" key --clearmodifiers alt+v
dialog=$(xdotool search --sync --onlyvisible --name 'Verschlüsselungs-Code:' | head -n 1)
xdotool windowactivate --sync "$dialog" type --delay 10 "geheim"
sleep 1 # let the windows paint

mkdir -p "$root/docs"
photograph "$main" "$root/docs/so-gehts.png"
echo "Bild: $root/docs/so-gehts.png ($(identify -format '%wx%h' "$root/docs/so-gehts.png"))"
