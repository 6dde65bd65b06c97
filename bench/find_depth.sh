#!/usr/bin/env bash
# Measures `tolvaran-cli find-depth` on a coded file of 1 GiB: it reads only the first 64 KiB,
# so the file's size must not count. Two files: a PDF followed by random bytes (a kind is
# found), and random bytes alone (nothing is found; every depth class is still judged).
# Writes the section "find-depth" of docs/PERFORMANCE.md.
#
#   bash bench/find_depth.sh              # data in a tmpfs folder (/dev/shm) when there is one
#   BENCH_DIR=/some/folder BENCH_SIZE_MIB=1024 BENCH_RUNS=20 bash bench/find_depth.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${BENCH_SIZE_MIB:-1024}
runs=${BENCH_RUNS:-20}

bash "$root/scripts/deps.sh" hyperfine python3 libmagic-dev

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
head -n1 "$work/found" | grep -q $'^77\tPDF document' || { echo "find-depth fand Tiefe 77 nicht" >&2; exit 1; }

hyperfine --warmup 2 --runs "$runs" -i --export-json "$work/results.json" \
    -n 'find-depth, PDF am Anfang' "$cli find-depth --code-file $work/code $work/pdf.tol" \
    -n 'find-depth, nur Zufallsdaten' "$cli find-depth --code-file $work/code $work/noise.tol" \
    -n 'head -c 64K' "head -c 64K $work/pdf.tol" >/dev/null

load=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$work/results.json" "$root/docs/PERFORMANCE.md" <<PY
import json, re, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
de = lambda x: f"{x:.3f}".replace(".", ",")
rows = []
for r in results:
    cpu = r["user"] + r["system"]
    rows.append(f"| {r['command']} | {de(r['median'])} s | {de(min(r['times']))} s | {de(cpu)} s |")
found = [r for r in results if r["command"].startswith("find-depth")]
worst = max(r["median"] for r in found)
worst_cpu = max(r["user"] + r["system"] for r in found)
section = f"""<!-- find-depth: begin -->
## find-depth auf einer Datei von $size_mib MiB

Erzeugt von \`bash bench/find_depth.sh\` (hyperfine, $runs Läufe nach zwei Aufwärmläufen,
Seiten-Cache warm), $(nproc) Kerne, Systemlast nach der Messung (1/5/15 min): $load.
\`find-depth\` liest nur die ersten 64 KiB und beurteilt 255 Tiefen (libmagic je Tiefe auf den
ersten 4 KiB, die Text-Wertung auf den ersten 16 KiB), verteilt auf zwei Kerne; die CPU-Zeit
zählt beide. Die Größe der Datei zählt nicht.

| Befehl | Median | schnellster Lauf | CPU-Zeit (user + sys, Mittel) |
|---|---|---|---|
{chr(10).join(rows)}

Ziel: unter 0,1 s. Langsamster Median {de(worst)} s, CPU-Zeit höchstens {de(worst_cpu)} s
({"erreicht" if worst < 0.1 else "nicht erreicht"} nach der Uhr; die CPU-Zeit hängt weniger von
der übrigen Last der Maschine ab).
<!-- find-depth: end -->
"""
path = sys.argv[2]
doc = open(path).read()
pattern = re.compile(r"<!-- find-depth: begin -->.*?<!-- find-depth: end -->\n", re.S)
doc = pattern.sub(lambda m: section, doc) if pattern.search(doc) else doc.rstrip("\n") + "\n\n" + section
open(path, "w").write(doc)
print(f"find-depth: Median {worst:.3f} s, CPU {worst_cpu:.3f} s")
PY
echo "Geschrieben: $root/docs/PERFORMANCE.md"
