#!/usr/bin/env bash
# A source that is no file, as a user meets it: the program is started on its own Xvfb server
# with a device or a named pipe as its source, a target is chosen, and "verschlüsseln" is
# pressed. The window must come up, refuse with its message, and go on running; the target
# must not be created.
# Usage: no_file_source.sh PATH/TO/tolvaran
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/common.sh"
need Xvfb xdotool

start_server

window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
# Presses key $1 in window $2 until a window titled $3 shows; prints its id.
press_until() {
    local id try title=$3
    for try in 1 2 3 4 5; do
        xdotool windowfocus "$2" 2>/dev/null || true
        xdotool key --clearmodifiers "$1"
        if wait_for 3 eval 'id=$(window "$title"); [[ -n $id ]]'; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

mkfifo "$work/rohr"
for source in /dev/zero "$work/rohr"; do
    target="$work/ziel.bin"
    QT_QPA_PLATFORM=xcb "$program" "$source" >"$work/app.log" 2>&1 &
    app=$!
    pids+=("$app")
    wait_for 30 eval 'main=$(window " Tolvaran 3\.0d"); [[ -n $main ]]' ||
        fail "$source: kein Hauptfenster, das Programm hängt"
    dialog=$(press_until alt+z "$main" " Ziel-Datei auswählen") || fail "kein Ziel-Dialog"
    xdotool windowfocus "$dialog" 2>/dev/null || true
    xdotool type --delay 10 -- "$target"
    xdotool key Return
    wait_for 20 eval '[[ -z $(window " Ziel-Datei auswählen") ]]' || fail "Ziel-Dialog bleibt offen"
    box=$(press_until alt+v "$main" "Tolvaran 3\.0d") ||
        fail "$source: keine Meldung nach \"verschlüsseln\""
    [[ -z $(window "Verschlüsselungs-Code:") ]] || fail "$source: der Code-Dialog kam doch"
    xdotool windowfocus "$box" 2>/dev/null || true
    xdotool key Return
    wait_for 10 eval '[[ -z $(window "Tolvaran 3\.0d") ]]' || fail "Meldung schließt nicht"
    kill -0 "$app" 2>/dev/null || fail "$source: das Programm ist beendet"
    [[ ! -e $target ]] || fail "$source: das Ziel wurde angelegt"
    kill "$app"
    wait "$app" 2>/dev/null || true
done
echo "e2e: Gerät und Pipe als Quelle abgewiesen, Ziel unberührt"
