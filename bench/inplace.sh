#!/usr/bin/env bash
# Measures coding in place against cp: one large file (the companion's --in-place and the
# window's engine path, source and target the same), and 2000 files of 4 KiB in one call of the
# companion against cp -r. Writes the section "In place" of docs/PERFORMANCE.md.
#
#   bash bench/inplace.sh                 # data on the disk below build/ (flushes count here)
#   BENCH_DIR=/some/folder BENCH_SIZE_MIB=1024 BENCH_RUNS=5 bash bench/inplace.sh
#   BENCH_AGAINST=652abdc bash bench/inplace.sh   # also that revision's programs, same runs
#
# Every figure is the median of BENCH_RUNS runs with a warm page cache, the rows of the large
# file and those of the small files each timed in turns (one run of each per round), so that a
# change in the machine's load falls on ours and the references alike. cp does not flush;
# "cp + sync" flushes the copy, as in place must flush its record or journal and the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${BENCH_SIZE_MIB:-1024}
runs=${BENCH_RUNS:-5}
files=${BENCH_FILES:-2000}

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVARAN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target tolvaran-cli bench_encode_file >/dev/null
cli="$build/cli/tolvaran-cli"
engine="$build/bench/bench_encode_file"

# An earlier revision, built in a worktree of its own, runs beside this one on the same data.
against=${BENCH_AGAINST:-}
old_tree=""
if [[ -n $against ]]; then
    old_tree=$(mktemp -d "${TMPDIR:-/tmp}/tolvaran-against.XXXXXX")
    git -C "$root" worktree add -q --detach "$old_tree" "$against"
    cmake -S "$old_tree" -B "$old_tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTOLVARAN_BUILD_GUI=OFF >/dev/null
    cmake --build "$old_tree/build" --parallel "$(nproc)" --target tolvaran-cli bench_encode_file \
        >/dev/null
fi

# The disk below build/ (or BENCH_DIR), where the flushes count, and tmpfs, where they cost
# nothing and the table shows the work itself.
places=("${BENCH_DIR:-$root/build}")
[[ -d /dev/shm && -w /dev/shm ]] && places+=(/dev/shm)
results=$(mktemp)
work=""
trap 'rm -rf "$work" "$results"; [[ -z $old_tree ]] || git -C "$root" worktree remove --force "$old_tree"' EXIT

# Times the commands of one group in turns: each round runs every command once, in the order
# given (ours first, then what it is measured against, ours again ...), so that a drift in the
# machine's load hits every row alike; then prints "NAME = median" per command, in seconds.
# Arguments: triples of NAME, COMMAND and AFTER (run after each run, untimed), both for eval.
in_turns() {
    local names=() commands=() afters=() times=() i j start end
    while (($#)); do
        names+=("$1") commands+=("$2") afters+=("$3")
        shift 3
    done
    for ((i = 0; i < runs + 1; i++)); do
        for j in "${!names[@]}"; do
            start=$(date +%s%N)
            eval "${commands[j]}"
            end=$(date +%s%N)
            eval "${afters[j]}"
            ((i == 0)) && continue # warm-up
            times[j]+="$(((end - start) / 1000)) "
        done
    done
    for j in "${!names[@]}"; do
        echo "${names[j]} = $(printf '%s\n' ${times[j]} | sort -n |
            awk '{a[NR] = $1} END {printf "%.3f", a[int((NR + 1) / 2)] / 1e6}')"
    done
}

for place in "${places[@]}"; do
    work=$(mktemp -d "$place/tolvaran-inplace.XXXXXX")
    printf 'Geheimer Code 42\n' >"$work/code"
    echo "Erzeuge $size_mib MiB und $files Dateien zu 4 KiB in $work ..."
    head -c "${size_mib}M" /dev/urandom >"$work/data"
    mkdir "$work/many"
    for ((i = 0; i < files; i++)); do head -c 4096 /dev/urandom >"$work/many/f$i"; done
    sync -f "$work"
    old=()
    if [[ -n $against ]]; then
        old=(big_cli_old '"$old_tree/build/cli/tolvaran-cli" encrypt -q --code-file "$work/code" --in-place "$work/data"' :
            big_window_old '"$old_tree/build/bench/bench_encode_file" "$work/data" "$work/data" 1' :)
    fi
    {
        echo "place = '$(stat -f -c %T "$work") ($(findmnt -n -o OPTIONS --target "$work" 2>/dev/null | head -n1))'"
        [[ -n $against ]] || echo "big_cli_old = big_window_old = None"
        # dd over the file itself, flushed: the floor of writing it once in place. The last row
        # makes the durable writes of a journal without any coding: the journal, the file from
        # it, the emptied journal.
        in_turns \
            big_cli '"$cli" encrypt -q --code-file "$work/code" --in-place "$work/data"' : \
            big_overwrite 'dd if="$work/data" of="$work/data" bs=1M conv=notrunc,fdatasync status=none' : \
            big_window '"$engine" "$work/data" "$work/data" 1' : \
            big_cp_sync 'cp "$work/data" "$work/copy" && sync "$work/copy"' 'rm -f "$work/copy"' \
            "${old[@]}" \
            big_cp 'cp "$work/data" "$work/copy"' 'rm -f "$work/copy"' \
            big_floor 'dd if="$work/data" of="$work/journal" bs=8M conv=fdatasync status=none &&
                dd if="$work/journal" of="$work/data" bs=8M conv=notrunc,fdatasync status=none &&
                truncate -s 0 "$work/journal" && sync "$work/journal" && rm "$work/journal"' :
        in_turns \
            many_cli '"$cli" encrypt -q --code-file "$work/code" --in-place "$work"/many/*' : \
            many_cp 'cp -r "$work/many" "$work/copy"' 'rm -rf "$work/copy"' \
            many_cp_sync 'cp -r "$work/many" "$work/copy" && sync -f "$work/copy"' 'rm -rf "$work/copy"'
        echo "measured.append(dict(place=place, big_cp=big_cp, big_cp_sync=big_cp_sync, big_cli=big_cli, big_window=big_window, many_cp=many_cp, many_cp_sync=many_cp_sync, many_cli=many_cli, big_floor=big_floor, big_overwrite=big_overwrite, big_cli_old=big_cli_old, big_window_old=big_window_old))"
    } >>"$results"
    rm -rf "$work"
done

load=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$root/docs/PERFORMANCE.md" "$results" <<PY
import sys
sys.path.insert(0, "$root/bench")
from section import replace_section
de = lambda x: f"{x:.3f}".replace(".", ",")
ratio = lambda a, b: f"{a / b:.2f}".replace(".", ",")
measured = []
exec(open(sys.argv[2]).read())
tables = []
for m in measured:
    big_cp, big_cp_sync, big_cli, big_window = m["big_cp"], m["big_cp_sync"], m["big_cli"], m["big_window"]
    many_cp, many_cp_sync, many_cli = m["many_cp"], m["many_cp_sync"], m["many_cli"]
    old_rows = ""
    if m["big_cli_old"] is not None:
        for what, seconds in (("\`tolvaran-cli encrypt --in-place\`", m["big_cli_old"]),
                              ("Fensterprogramm, Quelle = Ziel", m["big_window_old"])):
            old_rows += (f"| {what}, Stand \`$against\` | {de(seconds)} s | {ratio(seconds, big_cp)} "
                         f"| {ratio(seconds, big_cp_sync)} |\n")
    tables.append(f"""### Dateisystem {m["place"]}

| Befehl | Median | × cp | × cp + sync |
|---|---|---|---|
| \`cp\` einer Datei von $size_mib MiB | {de(big_cp)} s | 1,00 | {ratio(big_cp, big_cp_sync)} |
| \`cp\` + \`sync\` | {de(big_cp_sync)} s | {ratio(big_cp_sync, big_cp)} | 1,00 |
| \`dd if=D of=D bs=1M conv=notrunc,fdatasync\`: die Datei einmal an Ort und Stelle überschreiben | {de(m["big_overwrite"])} s | {ratio(m["big_overwrite"], big_cp)} | {ratio(m["big_overwrite"], big_cp_sync)} |
| \`tolvaran-cli encrypt --in-place\` | {de(big_cli)} s | {ratio(big_cli, big_cp)} | {ratio(big_cli, big_cp_sync)} |
| Fensterprogramm, Quelle = Ziel (\`bench_encode_file D D 1\`) | {de(big_window)} s | {ratio(big_window, big_cp)} | {ratio(big_window, big_cp_sync)} |
{old_rows}| \`dd\`: Journal schreiben, Datei daraus überschreiben, Journal leeren, je mit Flush | {de(m["big_floor"])} s | {ratio(m["big_floor"], big_cp)} | {ratio(m["big_floor"], big_cp_sync)} |
| \`cp -r\` von $files Dateien zu 4 KiB | {de(many_cp)} s | 1,00 | {ratio(many_cp, many_cp_sync)} |
| \`cp -r\` + \`sync -f\` | {de(many_cp_sync)} s | {ratio(many_cp_sync, many_cp)} | 1,00 |
| \`tolvaran-cli encrypt --in-place\` auf alle $files in einem Aufruf | {de(many_cli)} s | {ratio(many_cli, many_cp)} | {ratio(many_cli, many_cp_sync)} |
""")
    tables[-1] += (f"\nGroße Datei: {ratio(big_cli, m['big_overwrite'])} × einmal Überschreiben, "
                   f"{ratio(big_cli, big_cp_sync)} × „cp + sync“.\n")
    print(f"{m['place']}: große Datei {big_cli / m['big_overwrite']:.2f} x Überschreiben, {big_cli / big_cp:.2f} x cp ({big_cli / big_cp_sync:.2f} x cp + sync), "
          f"$files Dateien {many_cli / many_cp:.2f} x cp -r")
section = f"""<!-- in-place: begin -->
## In place (\`--in-place\`, im Fenster „synchron“)

Erzeugt von \`bash bench/inplace.sh\` (Mediane aus $runs Läufen nach einem Aufwärmlauf,
Seiten-Cache warm; die Zeilen der großen Datei und die der kleinen Dateien im Wechsel gemessen,
je Runde einmal jede, damit Lastschwankungen alle gleich treffen), $(nproc) Kerne, Systemlast
nach der Messung (1/5/15 min): $load.
Eine Datei über 64 MiB schreibt in place jedes Byte einmal, durch eine wandernde heiße Zone
von 32 MiB, vor der eine kleine Aufzeichnung (Prüfsummen je 512-Byte-Sektor) auf die Platte
kommt; die Zeile „einmal Überschreiben“ (\`dd\` über die Datei selbst, mit Flush) ist, was das
mindestens kostet. Kleinere Dateien gehen zu mehreren durch ein Journal und werden zweimal
geschrieben. \`cp\` schreibt einmal und bringt nichts auf die Platte, „cp + sync“ bringt die
Kopie auf die Platte; auf \`tmpfs\` kostet das Flushen nichts, dort zeigt die Tabelle die Arbeit
selbst. Die Zeile „Journal schreiben …“ macht die Schreib- und Flush-Schritte des Journals
ohne jedes Kodieren, wie sie eine große Datei früher brauchte.

{chr(10).join(tables)}
{f"Zeilen „Stand \`$against\`“: dieselben Messungen mit den Programmen dieser Revision{chr(10)}(\`BENCH_AGAINST=$against\`), gleich nach den heutigen auf denselben Daten.{chr(10)}" if "$against" else ""}
Ziele: eine große Datei (1 GiB) höchstens 1,3 × einmal Überschreiben und unter „cp + sync“,
viele kleine höchstens 3 × \`cp -r\`.
Die Dateien eines Ordners teilen sich ein Journal und seine Flushes, so viele auf einmal, wie
offene Dateideskriptoren erlaubt sind (höchstens 4096) und zusammen höchstens 64 MiB groß;
eine Datei für sich flusht ihr Journal und sich selbst. Das Leeren des Journals gibt seine
Blöcke und Seiten frei (auf ext4 mit \`discard\` 0,4–0,6 s für 1 GiB), ein Aufwand, den
„cp + sync“ nicht enthält (die Kopie wird dort außerhalb der Messung gelöscht).
<!-- in-place: end -->
"""
replace_section(sys.argv[1], "in-place", section)
PY
echo "Geschrieben: $root/docs/PERFORMANCE.md"
