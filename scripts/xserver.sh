# Shared by the end-to-end tests and the screenshot scripts (sourced, not run): a private X
# server, optionally with a window manager, and a wait with a deadline. The caller gives a
# folder for the logs in $work, an array `pids` of what to end on exit, and `fail MESSAGE`.
#   source xserver.sh; start_xserver 1280x1024 [openbox]   (exports DISPLAY)

# Waits up to $1 seconds for the command after it to succeed, polling every 0.1 s.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Xvfb with a screen of $1 (WIDTHxHEIGHT) on a display number that the server picks itself, so
# that parallel runs never meet; with "openbox" as $2, a window manager that draws title bars
# and pings its clients. Returns once both answer.
start_xserver() {
    local fifo="$work/display" display=""
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$fifo" \
        >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    read -r -t 30 display <"$fifo" || fail "Xvfb startet nicht"
    export DISPLAY=":$display"
    wait_for 20 xdpyinfo >/dev/null 2>&1 || fail "Xvfb antwortet nicht"
    if [[ ${2:-} == openbox ]]; then
        openbox >"$work/openbox.log" 2>&1 &
        pids+=($!)
        wait_for 20 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
            fail "openbox startet nicht"
    fi
}
