# Shared by the end-to-end scripts (sourced, not run): a work folder cleaned up on exit, a
# private X server, optionally a window manager, and helpers that drive the program from
# outside with xdotool, each waiting with a deadline instead of a fixed pause.
#   source common.sh; start_server [openbox]; start_program PROGRAM [ARGUMENT]

work=$(mktemp -d)
pids=() app_pid=""
cleanup() {
    local pid
    for pid in "$app_pid" "${pids[@]}"; do
        [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FEHLER: $*" >&2
    local log
    for log in "$work"/*.log; do
        [[ -s $log ]] && { echo "--- ${log##*/}:" >&2; tail -n 40 "$log" >&2; }
    done
    exit 1
}
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "fehlt: $tool (scripts/deps.sh installiert es)"
    done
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

# Xvfb on a display number that the server picks itself, so that parallel runs never meet;
# with "openbox", a window manager that draws title bars and pings its clients.
start_server() {
    need Xvfb xdotool xdpyinfo xwininfo
    local fifo="$work/display" display=""
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" \
        >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    read -r -t 30 display <"$fifo" || fail "Xvfb startet nicht"
    export DISPLAY=":$display"
    wait_for 20 xdpyinfo >/dev/null 2>&1 || fail "Xvfb antwortet nicht"
    if [[ ${1:-} == openbox ]]; then
        need openbox xprop
        openbox >"$work/wm.log" 2>&1 &
        pids+=($!)
        wait_for 20 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
            fail "openbox startet nicht"
    fi
}

start_program() {
    QT_QPA_PLATFORM=xcb "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
}

# The id of a visible window whose title matches the regular expression $1 whole.
visible_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
alive() { kill -0 "$app_pid" 2>/dev/null || fail "das Programm ist beendet"; }
window_gone() { [[ -z $(visible_window "$1") ]]; }
has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
main_window() { visible_window " Tolvaran 3\.0d.*"; }

# Gives the keyboard focus to window $1 and waits until the server reports it there.
focus() {
    xdotool windowfocus "$1" 2>/dev/null || true
    wait_for 10 has_focus "$1" || fail "Fenster $1 bekommt den Fokus nicht"
}

# Presses the shortcut $1 in the main window until the window titled $2 is showing, and
# focuses it. Without a window manager a key can meet the main window while it is still
# taking the focus back from a closed dialog, so the shortcut is tried again.
open_window() {
    local key=$1 title=$2 main id="" try
    wait_for 30 eval 'alive; main=$(main_window); [[ -n $main ]]' || fail "kein Hauptfenster"
    for try in 1 2 3 4 5; do
        focus "$main"
        xdotool key --clearmodifiers "$key"
        if wait_for 3 eval 'id=$(visible_window "$title"); [[ -n $id ]]'; then
            focus "$id"
            return 0
        fi
        echo "Hinweis: $key ohne Wirkung, noch einmal" >&2
    done
    fail "kein Fenster \"$title\" nach $key"
}

# Chooses a file: $1 the shortcut of the button, $2 the dialog's title, $3 the path typed.
choose_file() {
    open_window "$1" "$2"
    xdotool type --delay 10 -- "$3"
    xdotool key Return
    wait_for 20 window_gone "$2" || fail "Datei-Dialog \"$2\" schließt nicht"
}
