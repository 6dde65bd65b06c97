#!/usr/bin/env bash
# Starts the built program on its own Xvfb server and uses it as a person would, with keys sent
# by xdotool: choose a source and a target in the file dialogs, encrypt with a typed code, then
# decrypt the result into a third file, and compare the bytes on disk.
# Usage: encrypt_decrypt.sh PATH/TO/tolvaran
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need cmp
start_server

# Codes with the typed code: $1 the command's shortcut, $2 the dialog's title, $3 the target,
# whose name the caption shows when the run has ended.
code_file() {
    local main name
    name=$(basename "$3")
    open_window "$1" "$2"
    xdotool type --delay 10 -- "$code"
    xdotool key Return
    main=$(main_window)
    wait_for 60 eval '[[ $(xdotool getwindowname "$main") == *" - $name "*Kb ]]' ||
        fail "Lauf nach $3 endet nicht (Titel: $(xdotool getwindowname "$main"))"
    window_gone "$2" || fail "Code-Dialog \"$2\" ist nach OK noch offen"
}

plain="$work/brief.bin" coded="$work/brief.tlv" restored="$work/brief-neu.bin"
code='Geheim 42!'
head -c 20000 /dev/urandom >"$plain"

start_program "$program"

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
