#!/usr/bin/env bash
# Measures coding in place against cp: one large file (the companion's --in-place and the
# window's engine path, source and target the same), and 2000 files of 4 KiB in one call of the
# companion against cp -r. Writes the section "In place" of docs/PERFORMANCE.md.
#
#   bash bench/inplace.sh                 # data on the disk below build/ (flushes count here)
#   BENCH_DIR=/some/folder BENCH_SIZE_MIB=1024 BENCH_RUNS=5 bash bench/inplace.sh
#   BENCH_AGAINST=652abdc bash bench/inplace.sh   # also that revision's programs, same runs
#
# Every figure is the median of BENCH_RUNS runs with a warm page cache. cp does not flush;
# "cp + sync" flushes the copy, as in place must flush its journal and the file.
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

# The median of $runs runs of the command, in seconds; $after runs after each run, untimed.
median() {
    local after=$1 times=() i start end
    shift
    for ((i = 0; i < runs + 1; i++)); do
        start=$(date +%s%N)
        "$@"
        end=$(date +%s%N)
        eval "$after"
        ((i == 0)) && continue # warm-up
        times+=("$(((end - start) / 1000))")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {printf "%.3f", a[int((NR + 1) / 2)] / 1e6}'
}

for place in "${places[@]}"; do
    work=$(mktemp -d "$place/tolvaran-inplace.XXXXXX")
    printf 'Geheimer Code 42\n' >"$work/code"
    echo "Erzeuge $size_mib MiB und $files Dateien zu 4 KiB in $work ..."
    head -c "${size_mib}M" /dev/urandom >"$work/data"
    mkdir "$work/many"
    for ((i = 0; i < files; i++)); do head -c 4096 /dev/urandom >"$work/many/f$i"; done
    sync -f "$work"
    {
        echo "place = '$(stat -f -c %T "$work") ($(findmnt -n -o OPTIONS --target "$work" 2>/dev/null | head -n1))'"
        echo "big_cp = $(median 'rm -f "$work/copy"' cp "$work/data" "$work/copy")"
        echo "big_cp_sync = $(median 'rm -f "$work/copy"' bash -c 'cp "$0/data" "$0/copy" && sync "$0/copy"' "$work")"
        # The floor of writing the file once, in place, flushed.
        echo "big_overwrite = $(median ':' dd if="$work/data" of="$work/data" bs=1M conv=notrunc,fdatasync status=none)"
        echo "big_cli = $(median ':' "$cli" encrypt -q --code-file "$work/code" --in-place "$work/data")"
        echo "big_window = $(median ':' "$engine" "$work/data" "$work/data" 1)"
        # The same durable writes without any coding: the journal, the file from it, the
        # emptied journal. What in place cannot go below on this disk.
        echo "big_floor = $(median ':' bash -c 'dd if="$0/data" of="$0/journal" bs=8M conv=fdatasync status=none &&
            dd if="$0/journal" of="$0/data" bs=8M conv=notrunc,fdatasync status=none &&
            truncate -s 0 "$0/journal" && sync "$0/journal" && rm "$0/journal"' "$work")"
        if [[ -n $against ]]; then
            echo "big_cli_old = $(median ':' "$old_tree/build/cli/tolvaran-cli" encrypt -q --code-file "$work/code" --in-place "$work/data")"
            echo "big_window_old = $(median ':' "$old_tree/build/bench/bench_encode_file" "$work/data" "$work/data" 1)"
        else
            echo "big_cli_old = big_window_old = None"
        fi
        echo "many_cp = $(median 'rm -rf "$work/copy"' cp -r "$work/many" "$work/copy")"
        echo "many_cp_sync = $(median 'rm -rf "$work/copy"' bash -c 'cp -r "$0/many" "$0/copy" && sync -f "$0/copy"' "$work")"
        echo "many_cli = $(median ':' bash -c '"$0" encrypt -q --code-file "$1/code" --in-place "$1"/many/*' "$cli" "$work")"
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
Seiten-Cache warm), $(nproc) Kerne, Systemlast nach der Messung (1/5/15 min): $load.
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
