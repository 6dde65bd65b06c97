# Shared by the end-to-end scripts (sourced, not run). They keep their files in $work: the
# program's output in app.log, the server's in xvfb.log.

# Ends the script with a message and what the program and the server wrote.
fail() {
    echo "FEHLER: $*" >&2
    [[ -s $work/app.log ]] && { echo "--- Ausgabe des Programms:" >&2; cat "$work/app.log" >&2; }
    [[ -s $work/xvfb.log ]] && { echo "--- Ausgabe von Xvfb:" >&2; cat "$work/xvfb.log" >&2; }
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
