#!/usr/bin/env bash
# What a screen reader hears: the real window on a private X server, its accessibility tree read
# from the AT-SPI bus (the bus Orca reads) in a session bus of its own, compared with the roles
# and names users must hear (atspi_tree.py).
#   atspi_tree.sh PROGRAM
set -euo pipefail
# A session bus of its own, ended with the test.
if [[ -z ${TOLVARAN_ATSPI_SESSION:-} ]]; then
    command -v dbus-run-session >/dev/null ||
        { echo "FEHLER: fehlt: dbus-run-session (scripts/deps.sh installiert es)" >&2; exit 1; }
    TOLVARAN_ATSPI_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
program=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

launcher=/usr/libexec/at-spi-bus-launcher
[[ -x $launcher ]] || fail "fehlt: $launcher (at-spi2-core; scripts/deps.sh installiert es)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
    fail "fehlt: pyatspi für /usr/bin/python3 (python3-pyatspi; scripts/deps.sh installiert es)"

start_server
"$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
printf 'Guten Tag\r\n' >"$work/Brief.txt"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_program "$program" "$work/Brief.txt"
wait_for 30 eval 'alive; [[ -n $(main_window) ]]' || fail "kein Hauptfenster"
/usr/bin/python3 "$here/atspi_tree.py" "$app_pid" || fail "der Baum auf dem AT-SPI-Bus weicht ab"
echo "AT-SPI: jedes Bedienelement mit Rolle und Namen, wie erwartet"
