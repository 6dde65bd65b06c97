#!/usr/bin/env bash
# The real window, ended by SIGTERM, SIGINT or SIGHUP while it codes (fast option off, a high
# depth, so that the passes take long): the program dies by that very signal and leaves no
# half result: coded in place, the file is as it was and no journal is left; a new target is
# never made (its content has no name until the run is complete). Driven from outside with xdotool on its own Xvfb with openbox.
# Usage: signal_run.sh PATH/TO/tolvaran
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/common.sh"
need Xvfb xdotool python3 cmp pgrep

start_server openbox

window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
title_has() { [[ $(xdotool getwindowname "$1" 2>/dev/null) == *"$2"* ]]; }
# Presses key $2 in window $1 until a window titled $3 shows; prints its id.
press_until() {
    local id="" try want=$3
    for try in 1 2 3 4 5; do
        xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus "$1" || true
        xdotool key --clearmodifiers "$2"
        if wait_for 4 eval 'id=$(window "$want"); [[ -n $id ]]'; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

# run_case SIGNAL inplace|new
run_case() {
    local signal=$1 mode=$2 main dialog app status
    rm -rf "$work/files"
    mkdir "$work/files"
    head -c 4M /dev/urandom >"$work/files/quelle"
    cp "$work/files/quelle" "$work/original"
    # A small parent reports how the program ended: a negative number is the signal. It gives
    # the program SIGINT at its default (a background job of a script would ignore it).
    python3 -c 'import signal, subprocess, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
r = subprocess.call(sys.argv[2:])
open(sys.argv[1], "w").write(str(r))' "$work/status" env QT_QPA_PLATFORM=xcb "$program" \
        "$work/files/quelle" >"$work/app.log" 2>&1 &
    local wrapper=$!
    wait_for 30 eval 'main=$(window " Tolvaran 3\.0d.*"); [[ -n $main ]]' || fail "kein Hauptfenster"
    app=$(pgrep -P "$wrapper")
    [[ -n $app ]] || fail "Programm nicht gefunden"

    if [[ $mode == inplace ]]; then
        local notice
        notice=$(press_until "$main" alt+y "Tolvaran 3\.0d") || fail "kein Hinweis zu synchron"
        focus "$notice"
        xdotool key Return
        wait_for 10 eval '[[ -z $(window "Tolvaran 3\.0d") ]]' || fail "Hinweis schließt nicht"
    else
        dialog=$(press_until "$main" alt+z " Ziel-Datei auswählen") || fail "kein Ziel-Dialog"
        focus "$dialog"
        xdotool type --delay 10 -- "$work/files/ziel"
        xdotool key Return
        wait_for 20 eval '[[ -z $(window " Ziel-Datei auswählen") ]]' || fail "Ziel-Dialog bleibt"
    fi
    # The depth: from the view choice one step back to the spin box, then a high odd number (at
    # an odd depth every byte changes).
    focus "$main"
    xdotool key --clearmodifiers alt+1 shift+Tab ctrl+a
    xdotool type --delay 10 -- 1000001
    dialog=$(press_until "$main" alt+v "Verschlüsselungs-Code:") || fail "kein Code-Dialog"
    focus "$dialog"
    xdotool type --delay 10 -- "Geheim"
    xdotool key Return
    wait_for 60 title_has "$main" " - Durchlauf " ||
        fail "kein Durchlauf (Titel: $(xdotool getwindowname "$main"))"
    # The new target has no name until it is complete.
    [[ ! -e $work/files/ziel ]] || fail "Ziel vor dem Ende des Laufs angelegt"

    kill "-$signal" "$app"
    wait_for 60 eval '! kill -0 "$app" 2>/dev/null' || { kill -KILL "$app"; fail "$signal beendet das Programm nicht"; }
    wait "$wrapper" || true
    status=$(cat "$work/status")
    [[ $status == "-$(kill -l "$signal")" ]] ||
        fail "$signal: Programm endet mit $status statt durch das Signal"
    cmp -s "$work/original" "$work/files/quelle" || fail "$signal: die Quelle ist verändert"
    local left
    left=$(ls -A "$work/files")
    [[ $left == quelle ]] || fail "$signal ($mode): übrig geblieben: $left"
    echo "e2e: $signal während eines Laufs ($mode): durch das Signal beendet, nichts halb Geschriebenes"
}

run_case TERM inplace
run_case INT new
run_case HUP new
