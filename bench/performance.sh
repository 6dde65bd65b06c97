#!/usr/bin/env bash
# Measures the companion against cp, cat and openssl on one 1 GiB file, in one hyperfine run,
# and its peak memory (and that of the window's engine path), and writes docs/PERFORMANCE.md.
#
#   bash bench/performance.sh            # data in a tmpfs folder (/dev/shm) when there is one
#   BENCH_DIR=/some/folder bash bench/performance.sh
#
# The page cache is warm for every command (hyperfine's warm-up run). The big files are
# removed at the end, also after a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${BENCH_SIZE_MIB:-1024}
runs=${BENCH_RUNS:-15}

bash "$root/scripts/deps.sh" hyperfine openssl time python3

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVARAN_BUILD_GUI=OFF >/dev/null
targets=(tolvaran-cli)
[[ -f "$root/bench/encode_file.cpp" ]] && targets+=(bench_encode_file)
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
cli="$build/cli/tolvaran-cli"
encode_file="$build/bench/bench_encode_file"

if [[ -z "${BENCH_DIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
    parent=/dev/shm
else
    parent=${BENCH_DIR:-$root/build}
fi
work=$(mktemp -d "$parent/tolvaran-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Erzeuge $size_mib MiB Zufallsdaten in $work ..."
head -c "${size_mib}M" /dev/urandom >"$work/data"
# The code of bench_encode_file, so that the two outputs can be compared.
printf 'Geheimer Code 42\n' >"$work/code"
key=000102030405060708090a0b0c0d0e0f # a throw-away key, for timing only
iv=00000000000000000000000000000000

hyperfine --warmup 1 --runs "$runs" \
    --export-json "$work/results.json" --export-markdown "$work/table.md" \
    -n 'tolvaran-cli encrypt -d 1' "$cli encrypt -q -d 1 --code-file $work/code $work/data $work/out1" \
    -n 'tolvaran-cli encrypt -d 1000' "$cli encrypt -q -d 1000 --code-file $work/code $work/data $work/out1000" \
    -n 'cp' "cp $work/data $work/copy" \
    -n 'dd bs=1M' "dd if=$work/data of=$work/dd bs=1M status=none" \
    -n 'cat > /dev/null' "cat $work/data > /dev/null" \
    -n 'openssl enc -aes-128-ctr' "openssl enc -aes-128-ctr -K $key -iv $iv -in $work/data -out $work/aes"

# Peak memory: the companion must stay flat whatever the file size.
peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }
small_mib=$((size_mib < 64 ? size_mib : 64))
head -c "${small_mib}M" "$work/data" >"$work/small"
mem_cli_big=$(peak_kib "$cli" encrypt -q -d 1000 --code-file "$work/code" "$work/data" "$work/out1000")
mem_cli_small=$(peak_kib "$cli" encrypt -q -d 1000 --code-file "$work/code" "$work/small" "$work/out64")
if [[ -x "$encode_file" ]]; then
    mem_engine=$(peak_kib "$encode_file" "$work/data" "$work/engine.out" 1000)
    if cmp -s "$work/engine.out" "$work/out1000"; then same="gleich"; else same="VERSCHIEDEN"; fi
    mem_engine_row="| Fensterprogramm, Kodier-Pfad (\`bench_encode_file\`, Tiefe 1000, schnell) | $size_mib MiB | $mem_engine KiB |"
    same_note="Die Ausgabe von \`bench_encode_file\` und von \`tolvaran-cli\` (Tiefe 1000) ist Byte für Byte **$same**."
else
    mem_engine_row="| Fensterprogramm, Kodier-Pfad | — | nicht gemessen: \`bench_encode_file\` fehlt |"
    same_note="\`bench_encode_file\` war nicht vorhanden; der Kodier-Pfad des Fensters wurde nicht gemessen."
fi

fs_type=$(stat -f -c %T "$work")
load=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$work/results.json" "$work/table.md" "$root/docs/PERFORMANCE.md" <<PY
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
cp = results["cp"]["median"]
de = lambda x, digits: f"{x:.{digits}f}".replace(".", ",")
cpu = lambda r: r["user"] + r["system"]
cp_cpu = cpu(results["cp"])
rows = []
for name, r in results.items():
    rows.append(f"| {name} | {de(r['median'], 3)} s | {de(r['median'] / cp, 2)} | "
                f"{de(cpu(r), 3)} s | {de(cpu(r) / cp_cpu, 2)} |")
goal = max(results["tolvaran-cli encrypt -d 1"]["median"],
           results["tolvaran-cli encrypt -d 1000"]["median"]) / cp
table = open(sys.argv[2]).read().strip()
doc = f"""# Leistung von tolvaran-cli

Erzeugt von \`bash bench/performance.sh\` (nicht von Hand bearbeiten; zum Erneuern das Skript
erneut ausführen). Eine Datei von $size_mib MiB Zufallsdaten, Dateisystem \`$fs_type\`,
$(nproc) Kerne, \`$(uname -r)\`; alle Befehle in **einem** hyperfine-Lauf ($runs Läufe nach einem
Aufwärmlauf, Seiten-Cache warm). Systemlast nach der Messung (1/5/15 min): $load; auf einer
geteilten Maschine schwanken die Zeiten entsprechend. Das Ziel: höchstens 1,2 × \`cp\`, bei
jeder Tiefe.

## Mediane und Verhältnis zu cp

| Befehl | Median | × cp | CPU-Zeit (user + sys, Mittel) | × cp |
|---|---|---|---|---|
{chr(10).join(rows)}

Langsamste Tiefe gegen \`cp\`: **{de(goal, 2)} ×** (Ziel ≤ 1,2 ×: {"erreicht" if goal <= 1.2 else "nicht erreicht"}).
Die CPU-Zeit hängt weniger als die Wanduhr davon ab, was sonst auf der Maschine läuft.

## hyperfine-Tabelle (Mittelwerte)

{table}

## Höchster Speicherbedarf (\`/usr/bin/time -v\`, maximale residente Größe)

| Programm | Datei | Spitze |
|---|---|---|
| \`tolvaran-cli encrypt -d 1000\` | $size_mib MiB | $mem_cli_big KiB |
| \`tolvaran-cli encrypt -d 1000\` | $small_mib MiB | $mem_cli_small KiB |
$mem_engine_row

$same_note

## Hinweise

- \`tolvaran-cli\` schreibt immer in eine neue Datei neben dem Ziel, bringt sie mit \`fsync\` auf
  die Platte und benennt sie erst dann um; \`cp\` und \`openssl\` tun das nicht. Auf einem
  Dateisystem mit Platte (\`BENCH_DIR=...\`) kommt deshalb die Schreibzeit der Platte hinzu;
  auf \`tmpfs\` kostet \`fsync\` nichts, dort misst die Tabelle die Arbeit selbst.
- Jede Tiefe kostet einen Durchgang über die Daten: alle Durchläufe werden zu einer
  Addition je Byte zusammengefasst.
- \`dd bs=1M\` ist die schlichte Kopie durch einen wiederverwendeten Puffer von 1 MiB
  (\`read\`/\`write\`), also der Weg des Begleiters ohne Kodierung: die Untergrenze dieses Wegs.
- \`openssl\` läuft mit einem festen Wegwerf-Schlüssel (\`-K\`/\`-iv\`), nur zum Zeitvergleich.
"""
# Sections that other benchmark scripts keep below the marker stay as they are.
marker = "\n<!-- Weitere Messungen, von performance.sh unverändert übernommen -->\n"
try:
    old = open(sys.argv[3]).read()
except FileNotFoundError:
    old = ""
open(sys.argv[3], "w").write(doc + (old[old.index(marker):] if marker in old else ""))
print(f"Verhältnis zu cp (langsamste Tiefe): {goal:.2f}")
PY
echo "Geschrieben: $root/docs/PERFORMANCE.md"
