#!/usr/bin/env bash
# Makes docs/screenshot.png again: starts Tolvaran on a private X server (Xvfb) with a small
# window manager for the title bar, opens a sample letter as the source and photographs the
# window with its frame.
#   scripts/screenshot.sh [PROGRAM]   (default: builds and uses build/release/app/tolvaran)
set -euo pipefail
source "$(dirname "$0")/screenshot-common.sh" "$@"
start_desktop 800x640

LC_ALL=C.UTF-8 "$program" "$work/Brief.txt" >"$work/tolvaran.log" 2>&1 &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name 'Tolvaran 3.0d' | head -n 1)
sleep 2 # let the window settle and paint

mkdir -p "$root/docs"
photograph "$window" "$root/docs/screenshot.png"
echo "Bild: $root/docs/screenshot.png ($(identify -format '%wx%h' "$root/docs/screenshot.png"))"
