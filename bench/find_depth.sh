#!/usr/bin/env bash
# Measures `tolvaran-cli find-depth` on a coded file of 1 GiB: it reads only the first 64 KiB,
# so the file's size must not count. Two files: a PDF followed by random bytes (a kind is
# found), and random bytes alone (nothing is found; every depth class is still judged). Also
# the hint of decrypt on a small coded PDF, with a wrong depth (it ranks the depths) and with
# the right one. Wall and CPU time by hyperfine; instructions by callgrind, which the load of
# the machine does not change. Writes the section "find-depth" of docs/PERFORMANCE.md.
#
#   bash bench/find_depth.sh              # data in a tmpfs folder (/dev/shm) when there is one
#   BENCH_DIR=/some/folder BENCH_SIZE_MIB=1024 BENCH_RUNS=20 bash bench/find_depth.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${BENCH_SIZE_MIB:-1024}
runs=${BENCH_RUNS:-20}

bash "$root/scripts/deps.sh" hyperfine python3 libmagic-dev valgrind

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVARAN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target tolvaran-cli >/dev/null
cli="$build/cli/tolvaran-cli"

if [[ -z "${BENCH_DIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
    parent=/dev/shm
else
    parent=${BENCH_DIR:-$root/build}
fi
work=$(mktemp -d "$parent/tolvaran-find-depth.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Erzeuge zwei Dateien zu $size_mib MiB in $work ..."
printf 'Geheimer Code 42\n' >"$work/code"
python3 "$root/tests/cli/make_kinds.py" "$work"
{ cat "$work/document.pdf"; head -c "${size_mib}M" /dev/urandom; } | head -c "${size_mib}M" >"$work/plain"
"$cli" encrypt -q -d 77 --code-file "$work/code" "$work/plain" "$work/pdf.tol"
rm "$work/plain"
head -c "${size_mib}M" /dev/urandom >"$work/noise.tol"
"$cli" find-depth --code-file "$work/code" "$work/pdf.tol" >"$work/found" 2>/dev/null
"$cli" encrypt -q -d 77 --code-file "$work/code" "$work/document.pdf" "$work/small.tol"

names=("find-depth, PDF am Anfang" "find-depth, nur Zufallsdaten"
    "decrypt mit falscher Tiefe (Hinweis), PDF von $(stat -c %s "$work/document.pdf") Bytes"
    "decrypt mit richtiger Tiefe, dieselbe PDF" "head -c 64K")
commands=("$cli find-depth --code-file $work/code $work/pdf.tol"
    "$cli find-depth --code-file $work/code $work/noise.tol"
    "$cli decrypt -q -d 3 --code-file $work/code $work/small.tol -"
    "$cli decrypt -q -d 77 --code-file $work/code $work/small.tol -"
    "head -c 64K $work/pdf.tol")
arguments=()
for i in "${!names[@]}"; do arguments+=(-n "${names[$i]}" "${commands[$i]}"); done
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
hyperfine -N --warmup 2 --runs "$runs" -i --export-json "$work/results.json" "${arguments[@]}" >/dev/null
load=$(cut -d' ' -f1-3 /proc/loadavg)
for command in "${commands[@]}"; do
    # Split into words as hyperfine -N splits it.
    read -r -a words <<<"$command"
    # find-depth on random bytes ends with 1 (nothing recognised): that is no failure here.
    { valgrind --tool=callgrind --callgrind-out-file=/dev/null "${words[@]}" 2>&1 >/dev/null || true; } |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p' >>"$work/instructions"
done

python3 - "$work/results.json" "$work/instructions" "$root/docs/PERFORMANCE.md" <<PY
import json, sys
sys.path.insert(0, "$root/bench")
from section import replace_section
results = json.load(open(sys.argv[1]))["results"]
instructions = [int(line) for line in open(sys.argv[2])]
de = lambda x, digits=3: f"{x:.{digits}f}".replace(".", ",")
rows = []
for r, n in zip(results, instructions):
    cpu = r["user"] + r["system"]
    rows.append(f"| {r['command']} | {de(r['median'])} s | {de(min(r['times']))} s | {de(cpu)} s | {de(n / 1e6, 1)} Mio. |")
found = [r for r in results if r["command"].startswith("find-depth")]
worst = max(r["median"] for r in found)
worst_cpu = max(r["user"] + r["system"] for r in found)
section = f"""<!-- find-depth: begin -->
## find-depth auf einer Datei von $size_mib MiB

Erzeugt von \`bash bench/find_depth.sh\` (hyperfine ohne Shell, $runs Läufe nach zwei
Aufwärmläufen, Seiten-Cache warm), $(nproc) Kerne, Systemlast (1/5/15 min) vor der Messung
$load_before, nach ihr $load. Die Befehle zählt callgrind, für den ganzen Prozess mit
seinem Start und dem Laden der Datenbank von libmagic; sie hängen nicht von der Last ab.
\`find-depth\` liest nur die ersten 64 KiB und misst für jede der 255 Tiefen Text-Wertung und
Entropie der ersten 16 KiB. libmagic, etwa 2,4 Mio. Befehle je Frage, gleich wie viele Bytes,
wird nur nach den Tiefen gefragt, die etwas sein können: Text, die Signatur einer verbreiteten
Art am Anfang, oder unter den acht geordnetsten. Ein Kern. Die Größe der Datei zählt nicht.

| Befehl | Median | schnellster Lauf | CPU-Zeit (user + sys, Mittel) | Befehle |
|---|---|---|---|---|
{chr(10).join(rows)}

Ziel: unter 0,1 s. Langsamster Median {de(worst)} s, CPU-Zeit höchstens {de(worst_cpu)} s
({"erreicht" if worst < 0.1 else "nicht erreicht"} nach der Uhr).
<!-- find-depth: end -->
"""
replace_section(sys.argv[3], "find-depth", section)
print(f"find-depth: Median {worst:.3f} s, CPU {worst_cpu:.3f} s, Befehle {instructions[:2]}")
PY
echo "Geschrieben: $root/docs/PERFORMANCE.md"
