#!/usr/bin/env bash
# Drops files on the running program through the X server's drag and drop, as from a file
# manager: a folder onto the editor is refused and changes nothing; a file onto the editor
# becomes the source (caption and editor show it), its address not inserted as text.
# Usage: drop_source.sh PATH/TO/tolvaran PATH/TO/drag_source
set -euo pipefail
program=$(realpath "$1")
source_program=$(realpath "$2")
source "$(dirname "$0")/common.sh"
start_server
export QT_QPA_PLATFORM=xcb

mkdir "$work/ordner"
printf 'Guten Tag\n' >"$work/brief.txt"
"$program" >"$work/app.log" 2>&1 &
pids+=($!)
main=""
wait_for 30 eval 'main=$(xdotool search --onlyvisible --name "^ Tolvaran 3\.0d" | head -n 1); [[ -n $main ]]' ||
    fail "kein Hauptfenster"
title() { xdotool getwindowname "$main"; }

# Drags from a fresh source of $1 to the middle of the main window, which is in the editor.
# Leaves the source's report in $work/drag.log.
drag() {
    "$source_program" "$1" >"$work/drag.log" 2>&1 &
    local source_pid=$! from=""
    wait_for 30 eval 'from=$(xdotool search --onlyvisible --name "^Ziehquelle$" | head -n 1); [[ -n $from ]]' ||
        fail "keine Ziehquelle"
    eval "$(xdotool getwindowgeometry --shell "$main")"
    local x=$((X + WIDTH / 2)) y=$((Y + HEIGHT / 2)) step try
    # A press that meets the source before it takes input starts no drag and reports nothing:
    # the gesture is made again then.
    for try in 1 2 3; do
        xdotool mousemove --sync 60 40 mousedown 1
        for step in 1 2 3 4 5 6 7 8; do
            xdotool mousemove --sync $((60 + (x - 60) * step / 8)) $((40 + (y - 40) * step / 8))
            sleep 0.05 # drag motion is only read between events; this paces the pointer
        done
        xdotool mouseup 1
        wait_for 10 grep -q -E 'gezogen|abgelehnt' "$work/drag.log" && break
        echo "Hinweis: kein Ziehen erkannt, noch einmal" >&2
    done
    grep -q -E 'gezogen|abgelehnt' "$work/drag.log" || fail "das Ziehen endet nicht"
    kill "$source_pid" 2>/dev/null || true
    wait "$source_pid" 2>/dev/null || true
}

before=$(title)
drag "file://$work/ordner"
grep -q abgelehnt "$work/drag.log" || fail "Ordner angenommen: $(cat "$work/drag.log")"
[[ $(title) == "$before" ]] || fail "Titel nach dem Ordner: $(title)"

drag "file://$work/brief.txt"
grep -q gezogen "$work/drag.log" || fail "Datei abgelehnt: $(cat "$work/drag.log")"
wait_for 10 eval '[[ $(title) == " Tolvaran 3.0d - brief.txt 0Kb" ]]' ||
    fail "Titel nach der Datei: $(title)"
echo "e2e: Ordner abgelehnt, Datei als Quelle übernommen ($(title))"
