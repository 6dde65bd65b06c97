#!/usr/bin/env bash
# Starts the built program through its real command line on an X server with a window manager,
# and looks at it from outside: the first argument is the source whatever it looks like (Qt
# takes no option of its own from it), and the framed window comes up centred on the screen.
# The source shows in the caption once the view is chosen anew by its Alt key.
# Usage: startup.sh PATH/TO/tolvaran
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/common.sh"
need Xvfb openbox xdotool xprop

# A server on a display number of its own choosing, and openbox to frame the windows.
screen_w=1024 screen_h=768
# A server that another one started at the same moment took the number from gives up; the
# next try takes another.
display=""
for try in 1 2 3 4 5; do
    exec 3<> <(:)
    Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    read -r -t 20 display <&3 && [[ -n $display ]] && break
    display=""
done
[[ -n $display ]] || fail "Xvfb startet nicht"
export DISPLAY=":$display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 20 wm_ready || fail "openbox startet nicht"

main_window() { xdotool search --onlyvisible --name '^ Tolvaran 3\.0d' 2>/dev/null | head -n1; }
caption() { xdotool getwindowname "$1" 2>/dev/null; }

# Whether the frame of window $1 (its inner area and the frame extents that the window
# manager reports) is centred on the screen, to a pixel.
frame_centred() {
    local id=$1 extents x y w h left right top bottom
    extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
    [[ -n $extents ]] || return 1
    IFS=, read -r left right top bottom <<<"$extents"
    eval "$(xdotool getwindowgeometry --shell "$id")"
    x=$X y=$Y w=$WIDTH h=$HEIGHT
    local dx=$(((x - left) * 2 + left + w + right - screen_w))
    local dy=$(((y - top) * 2 + top + h + bottom - screen_h))
    ((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2))
}

# Whether the inner area of window $1 is centred on the screen, to a pixel.
inner_centred() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    local dx=$((X * 2 + WIDTH - screen_w)) dy=$((Y * 2 + HEIGHT - screen_h))
    ((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2))
}

# Presses $2 in window $1 until its caption is $3.
key_until_caption() {
    local id=$1 key=$2 want=$3 try
    for try in 1 2 3 4 5; do
        xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus "$id" 2>/dev/null || true
        xdotool key --clearmodifiers "$key"
        wait_for 3 eval '[[ $(caption "$id") == "$want" ]]' && return 0
    done
    fail "nach $key heißt das Fenster \"$(caption "$id")\" statt \"$want\""
}

# Each case: the arguments, of which the first names a file of 5 bytes in the work folder.
cases=(
    "-reverse"
    "-style fusion"
    "-platform offscreen"
    "-geometry 10x10+0+0"
    "brief.txt zweites-argument"
)
for case in "${cases[@]}"; do
    read -r -a args <<<"$case"
    printf 'Hallo' >"$work/${args[0]}"
    (cd "$work" && QT_QPA_PLATFORM=xcb exec "$program" "${args[@]}") >"$work/app.log" 2>&1 &
    app_pid=$!
    id=""
    wait_for 30 eval 'id=$(main_window); [[ -n $id ]]' || fail "$case: kein Hauptfenster"
    [[ $(caption "$id") == " Tolvaran 3.0d" ]] || fail "$case: Titel \"$(caption "$id")\""
    wait_for 10 frame_centred "$id" ||
        fail "$case: Rahmen nicht mittig ($(xdotool getwindowgeometry "$id" | tr '\n' ' ') $(xprop -id "$id" _NET_FRAME_EXTENTS))"
    key_until_caption "$id" alt+0 " Tolvaran 3.0d"
    key_until_caption "$id" alt+1 " Tolvaran 3.0d - ${args[0]} 0Kb"
    if [[ $case == "${cases[0]}" ]]; then
        # The one-time notice of " s&ynchron" is centred on the screen, not on the window, by
        # Qt's own placing of message boxes, which centres the box's inner area.
        xdotool windowmove "$id" 0 0
        xdotool key --clearmodifiers alt+y
        box=""
        wait_for 10 eval 'box=$(xdotool search --onlyvisible --name "^Tolvaran 3\.0d\$" | head -n1); [[ -n $box ]]' ||
            fail "kein Hinweis nach alt+y"
        wait_for 10 inner_centred "$box" ||
            fail "Hinweis nicht mittig ($(xdotool getwindowgeometry "$box" | tr '\n' ' '))"
        xdotool key --clearmodifiers Return
        wait_for 10 eval '[[ -z $(xdotool search --onlyvisible --name "^Tolvaran 3\.0d\$") ]]' ||
            fail "Hinweis schließt nicht"
    fi
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    rm -f "$work/${args[0]}"
done
echo "e2e: erstes Argument ist die Quelle, Fenster mittig"
