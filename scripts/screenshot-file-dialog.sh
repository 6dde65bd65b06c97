#!/usr/bin/env bash
# Makes docs/dateiauswahl.png again: Tolvaran on a private X server (Xvfb) with a small window
# manager, its source dialog open, which speaks German through Qt's own translation; under an
# English locale, to show that the German texts do not depend on it.
#   scripts/screenshot-file-dialog.sh [PROGRAM]   (default: builds build/release/app/tolvaran)
set -euo pipefail
source "$(dirname "$0")/screenshot-common.sh" "$@"
start_desktop 900x640
program=$(realpath "$program")

(cd "$work" && LANGUAGE= LC_ALL=C.UTF-8 LANG=en_US.UTF-8 "$program" >"$work/tolvaran.log" 2>&1) &
pids+=($!)
main=$(xdotool search --sync --onlyvisible --name '^ Tolvaran 3.0d' | head -n 1)
sleep 1 # the window manager settles the new window
xdotool windowactivate --sync "$main" key --clearmodifiers alt+q
dialog=$(xdotool search --sync --onlyvisible --name 'Quell-Datei' | head -n 1)
# Wide enough for every column of the detail view, with the name column at its width.
xdotool windowsize --sync "$dialog" 780 460
xdotool windowactivate --sync "$dialog" type --delay 10 "Brief"
sleep 1
xdotool key Escape # closes the completion list only, which would hide the file type box
sleep 1 # let the dialog paint

# The dialog with its frame, cut from the whole screen as it shows there.
read -r X Y WIDTH HEIGHT < <(xwininfo -id "$dialog" | awk '/Absolute upper-left X/{x=$NF}
    /Absolute upper-left Y/{y=$NF} /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}')
read -r left right top bottom < <(xprop -id "$dialog" _NET_FRAME_EXTENTS |
    sed -n 's/.*= *//p' | tr -d ',')
mkdir -p "$root/docs"
import -window root -crop "$((WIDTH + left + right))x$((HEIGHT + top + bottom))+$((X - left))+$((Y - top))" \
    +repage "$root/docs/dateiauswahl.png"
announce_picture dateiauswahl.png
