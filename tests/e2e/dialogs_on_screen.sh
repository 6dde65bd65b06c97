#!/usr/bin/env bash
# The code dialogs and a coding run as a user meets them on a real screen: the program on its
# own Xvfb server with openbox, driven by keys and the mouse from outside with xdotool, and
# checked from outside (the window list, map states, screenshots, the files on disk).
# Usage: dialogs_on_screen.sh PATH/TO/tolvaran
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need import compare xlogo xprop cmp python3
start_server openbox

code='Geheim 42!'
letter="$work/brief.txt" small="$work/klein.bin" big="$work/gross.bin"
printf 'Hallo Welt\n' >"$letter"
head -c 30000 /dev/urandom >"$small"
head -c 64M /dev/zero >"$big"

# A popup of the program is open (an override-redirect window, as the completion list is).
popup_open() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
        xwininfo -id "$id" | grep -q 'Override Redirect State: yes' && return 0
    done
    return 1
}
caption() { xdotool getwindowname "$main"; }
caption_has() { [[ $(caption) == *"$1"* ]]; }
map_state() { xwininfo -id "$1" | sed -n 's/^ *Map State: //p'; }
# Geometry "WxH+X+Y" of window $1's inner area, relative to the main window's inner area.
geometry_in_main() {
    local x y w h mx my
    read -r x y w h < <(xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
        /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}')
    read -r mx my < <(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$NF}
        /Absolute upper-left Y/{y=$NF} END{print x, y}')
    echo "${w}x${h}+$((x - mx))+$((y - my))"
}
# Pixels of area $3 that differ between the screenshots $1 and $2 (beyond small shading).
differing() {
    convert "$1" -crop "$3" +repage "$work/a.png" && convert "$2" -crop "$3" +repage "$work/b.png" &&
        compare -metric AE -fuzz 15% "$work/a.png" "$work/b.png" null: 2>&1 | cut -d' ' -f1
}
# The area $2 of the main window looks as in the screenshot $1 again (at most 2 % differ).
looks_as_before() {
    local area=$2 w h
    import -window "$main" "$work/now.png" 2>/dev/null || return 1
    IFS='x+' read -r w h _ <<<"$area"
    local count
    count=$(differing "$1" "$work/now.png" "$area") && [[ $count =~ ^[0-9]+$ ]] || return 1
    ((count * 50 <= w * h))
}

start_program "$program"
wait_for 30 eval 'alive; main=$(main_window); [[ -n $main ]]' || fail "kein Hauptfenster"

# The first key after a file dialog reaches the window: the source is chosen by typing its
# name, Enter is pressed while the completion list is open, and the next letter lands in the
# editor (which shows the source); a snapshot of the editor then holds it.
open_window alt+q ' Quell-Datei auswählen'
xdotool type --delay 10 -- "${letter%?}"
# The list comes from a folder listing read in the background, and on a busy machine Qt can
# miss its arrival and show nothing; a user then types the last letter again, and so do we.
for try in 1 2 3 4 5; do
    wait_for 5 popup_open && break
    ((try < 5)) || fail "keine Vervollständigungsliste im Datei-Dialog"
    echo "Hinweis: keine Vervollständigungsliste, den letzten Buchstaben noch einmal" >&2
    xdotool key BackSpace
    xdotool type -- "${letter: -2:1}"
done
xdotool type -- "${letter: -1}"
xdotool key Return
wait_for 20 window_gone ' Quell-Datei auswählen' || fail "Quell-Dialog schließt nicht"
wait_for 10 caption_has " - brief.txt " || fail "Quelle nicht gewählt (Titel: $(caption))"
wait_for 10 has_focus "$main" || fail "das Hauptfenster bekommt den Fokus nicht zurück"
xdotool key q
choose_file alt+s 'Editor-Text in Datei speichern' "$work/schnappschuss.txt"
wait_for 20 grep -q 'Hallo' "$work/schnappschuss.txt" 2>/dev/null || fail "kein Schnappschuss"
grep -q 'q' "$work/schnappschuss.txt" || fail "die erste Taste nach dem Datei-Dialog fehlt"

# After Stop by the keyboard (Tab to Stop, Enter), Enter in the edit is OK again.
choose_file alt+q ' Quell-Datei auswählen' "$small"
choose_file alt+z ' Ziel-Datei auswählen' "$work/eins.tlv"
open_window alt+v 'Verschlüsselungs-Code:'
# The code dialog asks the window manager for a border and a title only, with moving as its one
# function. Openbox takes from these hints only what removes functions other than closing and
# minimising (it keeps those buttons by its own rule): it offers no maximising and no resizing.
dialog=$(visible_window 'Verschlüsselungs-Code:')
hints=$(xprop -id "$dialog" _MOTIF_WM_HINTS)
[[ $hints == *'= 0x3, 0x4, 0xa, 0x0, 0x0' ]] || fail "Motif-Hinweise des Code-Dialogs: $hints"
actions=$(xprop -id "$dialog" _NET_WM_ALLOWED_ACTIONS)
[[ $actions == *_NET_WM_ACTION_MOVE* ]] || fail "der Code-Dialog lässt sich nicht bewegen: $actions"
for action in MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE; do
    [[ $actions != *_NET_WM_ACTION_$action* ]] || fail "der Code-Dialog erlaubt $action: $actions"
done
xdotool type --delay 10 -- 'verworfen'
xdotool key Tab Return
wait_for 10 window_gone 'Verschlüsselungs-Code:' || fail "Stop schließt den Dialog nicht"
[[ ! -e $work/eins.tlv ]] || fail "Stop hat kodiert"
open_window alt+v 'Verschlüsselungs-Code:'
xdotool type --delay 10 -- "$code"
xdotool key Return
wait_for 60 caption_has " - eins.tlv " ||
    fail "Enter nach einem Stop kodiert nicht (Titel: $(caption))"
cmp -s "$small" "$work/eins.tlv" && fail "eins.tlv gleicht der Quelle"
[[ $(stat -c %s "$work/eins.tlv") == 30000 ]] || fail "eins.tlv hat eine andere Länge"

# A run with " &minimiert" brings back the main window only: the hidden code dialogs stay
# unmapped and out of the window manager's list.
choose_file alt+z ' Ziel-Datei auswählen' "$work/zwei.tlv"
focus "$main"
xdotool key alt+m
open_window alt+v 'Verschlüsselungs-Code:'
xdotool type --delay 10 -- "$code"
xdotool key Return
wait_for 60 eval 'caption_has " - zwei.tlv " && [[ $(map_state "$main") == IsViewable ]]' ||
    fail "Lauf mit \" minimiert\" endet nicht im normalen Fenster (Titel: $(caption))"
cmp -s "$work/eins.tlv" "$work/zwei.tlv" || fail "zwei.tlv weicht von eins.tlv ab"
for id in $(xdotool search --name '^(Ver|Ent)schlüsselungs-Code:$' 2>/dev/null); do
    [[ $(map_state "$id") == IsUnMapped ]] || fail "Geister-Dialog $id: $(map_state "$id")"
done
for id in $(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
    [[ $(xdotool getwindowname "$id") != *-Code: ]] || fail "Code-Dialog in der Fensterliste"
done
focus "$main"
xdotool key alt+m

# A long run: the dialog's picture is gone from the main window as soon as the run starts,
# the window is painted while the run works (here after another window covered it), and it
# answers the window manager.
choose_file alt+q ' Quell-Datei auswählen' "$big"
choose_file alt+z ' Ziel-Datei auswählen' "$work/gross.tlv"
focus "$main"
scale=$(xwininfo -id "$main" | awk '/^ *Width:/{print $NF / 683}')
xdotool mousemove --window "$main" "$(awk -v s="$scale" 'BEGIN{print int(340 * s)}')" \
    "$(awk -v s="$scale" 'BEGIN{print int(52 * s)}')" click 1
xdotool key ctrl+a
xdotool type -- '2000001'
focus "$main"
import -window "$main" "$work/before.png"
open_window alt+v 'Verschlüsselungs-Code:'
dialog=$(visible_window 'Verschlüsselungs-Code:')
covered=$(geometry_in_main "$dialog")
xdotool type --delay 10 -- "$code"
xdotool key Return
wait_for 30 caption_has " - Durchlauf " || fail "der lange Lauf beginnt nicht (Titel: $(caption))"
# Generous deadlines: each look takes a screenshot and three ImageMagick runs, slow on a
# busy machine; a window that is never painted fails all the same.
wait_for 60 looks_as_before "$work/before.png" "$covered" ||
    fail "das Bild des Code-Dialogs bleibt während des Laufs stehen"
caption_has " - Durchlauf " || fail "der Lauf endete vor der Prüfung; die Tiefe ist zu klein"

xlogo -geometry 240x160+560+480 &
logo=$!
wait_for 20 eval 'id=$(xdotool search --onlyvisible --class xlogo 2>/dev/null | head -n1); [[ -n $id ]]' ||
    fail "xlogo erscheint nicht"
shown=$(geometry_in_main "$id")
kill "$logo"
wait "$logo" 2>/dev/null || true
wait_for 60 looks_as_before "$work/before.png" "$shown" ||
    fail "das Hauptfenster wird während des Laufs nicht neu gezeichnet"
caption_has " - Durchlauf " || fail "der Lauf endete vor der Prüfung; die Tiefe ist zu klein"

# The run answers the window manager's ping, so that it is never marked as not responding.
python3 "$(dirname "${BASH_SOURCE[0]}")/wm_ping.py" "$main" 10 ||
    fail "der Lauf beantwortet den Ping des Fenstermanagers nicht"
caption_has " - Durchlauf " || fail "der Lauf endete vor der Prüfung; die Tiefe ist zu klein"

alive
echo "e2e: Code-Dialoge und Lauf auf dem Bildschirm wie erwartet"
