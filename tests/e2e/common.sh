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

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xserver.sh"

# The private X server (scripts/xserver.sh), with "openbox" also its window manager.
start_server() {
    need Xvfb xdotool xdpyinfo xwininfo
    [[ ${1:-} != openbox ]] || need openbox xprop
    start_xserver 1280x1024 "${1:-}"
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
