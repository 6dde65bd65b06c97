# Sourced by the end-to-end scripts.
# Waits up to $1 seconds for the command after it to succeed, polling every 0.1 s.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}
