#!/usr/bin/env bash
# The real window, crashed while its code dialog holds a typed code: no core file is written,
# so the code never reaches a disk that way. Where a crash writes no core file at all (a crash
# reporter takes them, or the limit cannot be raised), the test says so and is skipped (77).
# Usage: no_core_dump.sh PATH/TO/tolvaran
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/common.sh"
need Xvfb xdotool

code=Kern-Geheimnis-4711
mkdir "$work/dump"
# Does a crash write a core file here at all? A shell that crashes the same way shows it.
(cd "$work/dump" && ulimit -c unlimited && sh -c 'kill -SEGV $$') 2>/dev/null || true
if ! compgen -G "$work/dump/core*" >/dev/null; then
    echo "übersprungen: hier schreibt ein Absturz keine Kern-Datei ins Arbeitsverzeichnis" \
        "(/proc/sys/kernel/core_pattern, ulimit -c)"
    exit 77
fi
rm -f "$work/dump"/core*

start_server
printf 'Brief\n' >"$work/quelle.txt"
# Under the sanitizers the crash stays the kernel's: their own handler would report and abort.
(cd "$work/dump" && ulimit -c unlimited && exec env QT_QPA_PLATFORM=xcb \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0" "$program" \
    "$work/quelle.txt") >"$work/app.log" 2>&1 &
app_pid=$!
choose_file alt+z " Ziel-Datei auswählen" "$work/ziel.txt"
open_window alt+v "Verschlüsselungs-Code:"
xdotool type --delay 10 -- "$code"
kill -SEGV "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
[[ $status == $((128 + $(kill -l SEGV))) ]] || fail "Programm endet mit $status statt durch SIGSEGV"
if compgen -G "$work/dump/core*" >/dev/null; then
    grep -lF "$code" "$work/dump"/core* && fail "die Kern-Datei hält den Code"
    fail "Kern-Datei geschrieben: $(ls "$work/dump")"
fi
echo "e2e: Absturz mit eingegebenem Code: keine Kern-Datei"
