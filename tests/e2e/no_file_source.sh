#!/usr/bin/env bash
# A source that is no file, as a user meets it: the program is started on its own Xvfb server
# with a device or a named pipe as its source, a target is chosen, and "verschlüsseln" is
# pressed. The window must come up, refuse with its message, and go on running; the target
# must not be created.
# Usage: no_file_source.sh PATH/TO/tolvaran
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/common.sh"
start_server

mkfifo "$work/rohr"
for source in /dev/zero "$work/rohr"; do
    target="$work/ziel.bin"
    start_program "$program" "$source"
    wait_for 30 eval 'main=$(main_window); [[ -n $main ]]' ||
        fail "$source: kein Hauptfenster, das Programm hängt"
    choose_file alt+z ' Ziel-Datei auswählen' "$target"
    # The refusal is a message box with the program's name as its title.
    open_window alt+v 'Tolvaran 3\.0d'
    [[ -z $(visible_window 'Verschlüsselungs-Code:') ]] || fail "$source: der Code-Dialog kam doch"
    xdotool key Return
    wait_for 10 window_gone 'Tolvaran 3\.0d' || fail "Meldung schließt nicht"
    alive
    [[ ! -e $target ]] || fail "$source: das Ziel wurde angelegt"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
done
echo "e2e: Gerät und Pipe als Quelle abgewiesen, Ziel unberührt"
