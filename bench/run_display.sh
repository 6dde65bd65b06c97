#!/usr/bin/env bash
# Measures what showing a run costs in the real window (bench_gui_run_display) on a private
# Xvfb server with openbox, and prints the figures for docs/PERFORMANCE.md.
#   bash bench/run_display.sh [PATH/TO/bench_gui_run_display]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-}
if [[ -z $bench ]]; then
    cmake --build "$root/build/release" --target bench_gui_run_display >/dev/null
    bench="$root/build/release/bench/bench_gui_run_display"
fi
source "$root/tests/e2e/common.sh"
start_server openbox
QT_QPA_PLATFORM=xcb "$bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/run.json" --benchmark_out_format=json >/dev/null
python3 - "$work/run.json" <<'PY'
import json, sys
real, cpu, own = {}, {}, {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        name = b["run_name"].split("/")[0]
        real[name], cpu[name] = b["real_time"], b["cpu_time"]  # ms per run
        own[name] = b.get("display_us_per_pass", 0)
de = lambda x: f"{x:.1f}".replace(".", ",")
print("| Datei, Tiefe | Fenster, schnell aus | Fenster, schnell an | ohne Anzeige, Durchläufe einzeln | Differenz je Durchlauf (Uhr / CPU) | Zeit in der Anzeige je Durchlauf |")
print("|---|---|---|---|---|---|")
for name, label, depth in (("Letter", "Brief (59 Bytes), 1000", 1000), ("Large", "64 MiB, 100", 100)):
    k = [f"BM_{name}_{m}" for m in ("Window", "WindowFast", "Silent")]
    cell = lambda n: f"{de(real[n])} ms ({de(cpu[n])} ms CPU)"
    per_real = (real[k[0]] - real[k[2]]) / depth * 1000  # µs per pass
    per_cpu = (cpu[k[0]] - cpu[k[2]]) / depth * 1000
    print(f"| {label} | {cell(k[0])} | {cell(k[1])} | {cell(k[2])} | {de(per_real)} µs / {de(per_cpu)} µs "
          f"| {de(own[k[0]])} µs |")
PY
