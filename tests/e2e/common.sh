# Shared by the end-to-end scripts (sourced, not run): a work folder, the processes started,
# all removed on exit, and the two helpers every script needs.
work=$(mktemp -d)
pids=() app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Ends the script with a message and the end of every log in the work folder (the program's,
# the X server's, the window manager's).
fail() {
    echo "FEHLER: $*" >&2
    local log
    for log in "$work"/*.log; do
        [[ -s $log ]] && { echo "--- ${log##*/}:" >&2; tail -n 40 "$log" >&2; }
    done
    exit 1
}

# Waits up to $1 seconds for the command after it to succeed, polling every 0.1 s.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}
