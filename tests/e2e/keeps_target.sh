#!/usr/bin/env bash
# What the window keeps when a run does not finish, on a real screen with openbox: kill -9
# during a long run leaves the old target whole and nothing beside it; the window manager's
# close (Alt+F4) during a long run ends the program at once with status 0 and writes nothing;
# a source larger than the memory the program may use is refused with the out-of-memory
# message before anything is read, under a memory cgroup made here (v1 or v2, skipped where
# none can be made) and under an address-space limit set with prlimit.
# Usage: keeps_target.sh PATH/TO/tolvaran
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need cmp prlimit
start_server openbox

files="$work/files"
mkdir "$files"
head -c 65536 /dev/urandom >"$files/quelle"
head -c 5000 /dev/urandom >"$work/ziel.alt"
# Sparse: no disk, but a gigabyte to read into memory.
truncate -s 1G "$files/gross.bin"

caption() { xdotool getwindowname "$main" 2>/dev/null; }
only_left() { [[ $(cd "$files" && ls -A | tr '\n' ' ') == "$1" ]]; }

# Starts the window on source $1, chooses the target ziel (made only now, with old content,
# so that the save dialog asks nothing), sets depth $2 and types the code: the run begins.
start_run() {
    rm -f "$files/ziel"
    start_program "$program" "$files/$1"
    wait_for 30 eval 'alive; main=$(main_window); [[ -n $main ]]' || fail "kein Hauptfenster"
    choose_file alt+z ' Ziel-Datei auswählen' "$files/ziel"
    cp "$work/ziel.alt" "$files/ziel"
    focus "$main"
    xdotool key --clearmodifiers alt+1 shift+Tab ctrl+a
    xdotool type --delay 10 -- "$2"
    [[ -z ${before_code:-} ]] || "$before_code"
    open_window alt+v 'Verschlüsselungs-Code:'
    xdotool type --delay 10 -- 'Geheim'
    xdotool key Return
}

# kill -9 in the middle of the passes: the old target is whole, nothing else is left.
start_run quelle 1000001
wait_for 60 eval '[[ $(caption) == *" - Durchlauf "* ]]' || fail "kein Durchlauf (Titel: $(caption))"
cmp -s "$work/ziel.alt" "$files/ziel" || fail "das Ziel ist während des Laufs verändert"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
cmp -s "$work/ziel.alt" "$files/ziel" || fail "kill -9 hat das alte Ziel zerstört"
only_left "gross.bin quelle ziel " || fail "nach kill -9 übrig: $(ls -A "$files")"
echo "e2e: kill -9 während eines Laufs: das alte Ziel ist ganz, nichts bleibt liegen"

# Alt+F4 during the passes (some 64 GB of byte steps): the run ends after its pass, nothing is
# written, and the program ends with status 0.
start_run quelle 1000001
wait_for 60 eval '[[ $(caption) == *" - Durchlauf "* ]]' || fail "kein Durchlauf (Titel: $(caption))"
focus "$main"
xdotool key --clearmodifiers alt+F4
wait_for 20 eval '! kill -0 "$app_pid" 2>/dev/null' || fail "Alt+F4 beendet den Lauf nicht"
status=0
wait "$app_pid" || status=$?
app_pid=""
[[ $status == 0 ]] || fail "nach Alt+F4 Rückgabewert $status statt 0"
cmp -s "$work/ziel.alt" "$files/ziel" || fail "Alt+F4 hat das Ziel verändert"
only_left "gross.bin quelle ziel " || fail "nach Alt+F4 übrig: $(ls -A "$files")"
echo "e2e: Alt+F4 während eines Laufs: Programm endet mit 0, nichts geschrieben"

# A run whose source does not fit: the error report comes, the program lives on, the target
# and the folder are as they were.
refused_for_memory() {
    wait_for 60 eval 'alive; [[ -n $(visible_window "Tolvaran 3\.0d") ]]' ||
        fail "$1: keine Meldung (Titel: $(caption))"
    alive
    cmp -s "$work/ziel.alt" "$files/ziel" || fail "$1: das Ziel ist verändert"
    only_left "gross.bin quelle ziel " || fail "$1: übrig: $(ls -A "$files")"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    echo "e2e: $1: „Speicher reicht nicht aus.“ vor dem Lesen, nichts verändert"
}

# An address-space limit just above what the running program holds, as prlimit --as sets it
# (in whole bytes: under the sanitizers the program holds terabytes of address space).
limit_address_space() {
    local held
    held=$(awk '/^VmSize:/{printf "%.0f\n", $2 * 1024}' "/proc/$app_pid/status")
    prlimit --pid "$app_pid" --as=$((held + (256 << 20))) || fail "prlimit scheitert"
}
before_code=limit_address_space
start_run gross.bin 1
refused_for_memory "prlimit --as"

# A memory cgroup below this process's own (v1: the memory hierarchy; v2: the unified one,
# where the memory controller reaches it), limited to 256 MiB; the program is moved into it.
cgroup=""
make_cgroup() {
    local path mount
    path=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
    mount=$(awk '$9 == "cgroup" && $NF ~ /(^|,)memory(,|$)/ {print $5; exit}' /proc/self/mountinfo)
    if [[ -n $path && -n $mount ]]; then
        cgroup="$mount${path%/}/tolvaran-e2e-$$"
        mkdir "$cgroup" 2>/dev/null && echo $((256 << 20)) >"$cgroup/memory.limit_in_bytes" &&
            return 0
    else
        path=$(awk -F: '$1 == "0" {print $3}' /proc/self/cgroup)
        mount=$(awk '$9 == "cgroup2" {print $5; exit}' /proc/self/mountinfo)
        if [[ -n $mount ]]; then
            cgroup="$mount${path%/}/tolvaran-e2e-$$"
            mkdir "$cgroup" 2>/dev/null && echo $((256 << 20)) >"$cgroup/memory.max" && return 0
        fi
    fi
    rmdir "$cgroup" 2>/dev/null || true
    cgroup=""
    return 1
}
remove_cgroup() { [[ -z $cgroup ]] || rmdir "$cgroup" 2>/dev/null || true; }
trap 'remove_cgroup; cleanup' EXIT
into_cgroup() { echo "$app_pid" >"$cgroup/cgroup.procs" || fail "Programm nicht in die cgroup"; }
if make_cgroup; then
    before_code=into_cgroup
    start_run gross.bin 1
    refused_for_memory "cgroup mit 256 MiB"
else
    echo "e2e: übersprungen: hier lässt sich keine Speicher-cgroup anlegen (weder v1 noch v2)"
fi
