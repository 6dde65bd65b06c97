#!/usr/bin/env bash
# Starts the built program on its own Xvfb server and uses it as a person would, with keys sent
# by xdotool: choose a source and a target in the file dialogs, encrypt with a typed code, then
# decrypt the result into a third file, and compare the bytes on disk.
# Usage: encrypt_decrypt.sh PATH/TO/tolvaran
set -euo pipefail
program=$(realpath "$1")
for tool in Xvfb xdotool xdpyinfo shuf cmp; do
    command -v "$tool" >/dev/null || { echo "fehlt: $tool (scripts/deps.sh installiert es)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FEHLER: $*" >&2
    [[ -s $work/app.log ]] && { echo "--- Ausgabe des Programms:" >&2; cat "$work/app.log" >&2; }
    [[ -s $work/xvfb.log ]] && { echo "--- Ausgabe von Xvfb:" >&2; cat "$work/xvfb.log" >&2; }
    exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

# A server of our own, on a display number well away from the low ones that desktops and other
# tools take; a number already in use makes the server exit, and the next one is tried.
start_server() {
    local n
    for n in $(shuf -i 100-899 -n 10); do
        [[ -e /tmp/.X$n-lock ]] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        if wait_for 20 eval 'kill -0 "$xvfb_pid" 2>/dev/null && xdpyinfo -display ":$n" >/dev/null 2>&1'; then
            export DISPLAY=":$n"
            return 0
        fi
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    done
    fail "Xvfb startet nicht"
}
start_server

# The id of a visible window whose title matches the regular expression $1 whole.
visible_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
alive() { kill -0 "$app_pid" 2>/dev/null || fail "das Programm ist beendet"; }
window_gone() { [[ -z $(visible_window "$1") ]]; }
has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }

# Gives the keyboard focus to window $1 and waits until the server reports it there.
focus() {
    xdotool windowfocus "$1" 2>/dev/null || true
    wait_for 10 has_focus "$1" || fail "Fenster $1 bekommt den Fokus nicht"
}

# Presses the shortcut $1 in the main window until the window titled $2 is showing, and
# focuses it. A key that meets the window while it is still taking the focus back from a
# closed dialog can be lost, so the shortcut is tried again; a second press is harmless.
open_window() {
    local key=$1 title=$2 main id="" try
    wait_for 30 eval 'alive; main=$(visible_window " Tolvaran 3\.0d.*"); [[ -n $main ]]' ||
        fail "kein Hauptfenster"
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

# Codes with the typed code: $1 the command's shortcut, $2 the dialog's title, $3 the target,
# whose name the caption shows when the run has ended.
code_file() {
    local main name
    name=$(basename "$3")
    open_window "$1" "$2"
    xdotool type --delay 10 -- "$code"
    xdotool key Return
    main=$(visible_window " Tolvaran 3\.0d.*")
    wait_for 60 eval '[[ $(xdotool getwindowname "$main") == *" - $name "*Kb ]]' ||
        fail "Lauf nach $3 endet nicht (Titel: $(xdotool getwindowname "$main"))"
    window_gone "$2" || fail "Code-Dialog \"$2\" ist nach OK noch offen"
}

plain="$work/brief.bin" coded="$work/brief.tlv" restored="$work/brief-neu.bin"
code='Geheim 42!'
head -c 20000 /dev/urandom >"$plain"

QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
app_pid=$!

choose_file alt+q ' Quell-Datei auswählen' "$plain"
choose_file alt+z ' Ziel-Datei auswählen' "$coded"
code_file alt+v 'Verschlüsselungs-Code:' "$coded"
[[ $(stat -c %s "$coded") == $(stat -c %s "$plain") ]] || fail "kodierte Datei hat eine andere Länge"
! cmp -s "$plain" "$coded" || fail "kodierte Datei gleicht der Quelle"

choose_file alt+q ' Quell-Datei auswählen' "$coded"
choose_file alt+z ' Ziel-Datei auswählen' "$restored"
code_file alt+e 'Entschlüsselungs-Code:' "$restored"
cmp "$plain" "$restored" || fail "entschlüsselte Datei weicht ab"

alive
echo "e2e: verschlüsselt und entschlüsselt, Byte für Byte gleich"
