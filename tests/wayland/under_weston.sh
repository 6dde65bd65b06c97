#!/usr/bin/env bash
# Runs a test program as a client of weston's headless compositor, on a socket of its own in a
# fresh runtime folder. Exits 77 (skipped) only when weston cannot start on this machine.
# Usage: under_weston.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
program=$1
shift
if ! command -v weston >/dev/null; then
    echo "weston fehlt (Paket weston): Test übersprungen" >&2
    exit 77
fi
runtime=$(mktemp -d /tmp/tolvaran-wayland.XXXXXX)
chmod 700 "$runtime"
socket=tolvaran-$$
weston_pid=
cleanup() {
    [[ -n $weston_pid ]] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
    --idle-time=0 --no-config >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 200); do
    [[ -S $runtime/$socket ]] && break
    if ! kill -0 "$weston_pid" 2>/dev/null; then
        echo "weston startet hier nicht: Test übersprungen" >&2
        cat "$runtime/weston.log" >&2
        weston_pid=
        exit 77
    fi
    sleep 0.1
done
if [[ ! -S $runtime/$socket ]]; then
    echo "weston öffnet keinen Socket: Test übersprungen" >&2
    cat "$runtime/weston.log" >&2
    exit 77
fi
# The headless compositor has no seat (no keyboard, no pointer), so no window is ever active,
# and Qt's Wayland input method, which needs a seat, would crash on the first key the test
# sends: the test runs without an input method.
status=0
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland QT_IM_MODULE=none \
    "$program" "$@" ||
    status=$?
exit "$status"
