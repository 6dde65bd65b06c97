#!/usr/bin/env bash
# Makes docs/dateiauswahl.png again: Tolvaran on a private X server (Xvfb) with a small window
# manager, its source dialog open, which speaks German through Qt's own translation; under an
# English locale, to show that the German texts do not depend on it.
#   scripts/screenshot-file-dialog.sh [PROGRAM]   (default: builds build/release/app/tolvaran)
set -euo pipefail
source "$(dirname "$0")/screenshot-common.sh" "$@"
start_desktop 900x640
program=$(realpath "$program")

(cd "$work" && LC_ALL=C.UTF-8 LANG=en_US.UTF-8 "$program" >"$work/tolvaran.log" 2>&1) &
pids+=($!)
main=$(xdotool search --sync --onlyvisible --name '^ Tolvaran 3.0d' | head -n 1)
sleep 1 # the window manager settles the new window
xdotool windowactivate --sync "$main" key --clearmodifiers alt+q
dialog=$(xdotool search --sync --onlyvisible --name 'Quell-Datei' | head -n 1)
xdotool windowactivate --sync "$dialog" type --delay 10 "Brief"
sleep 1 # let the dialog paint

mkdir -p "$root/docs"
import -window "$dialog" -frame "$root/docs/dateiauswahl.png"
echo "Bild: $root/docs/dateiauswahl.png ($(identify -format '%wx%h' "$root/docs/dateiauswahl.png"))"
