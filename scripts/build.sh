#!/usr/bin/env bash
# Configures and builds one flavour: build.sh release | sanitize
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
case "$flavour" in
release)
    cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release ;;
sanitize)
    cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DTOLVARAN_SANITIZE=ON -DTOLVARAN_BUILD_BENCH=OFF ;;
*)
    echo "unbekannt: $flavour" >&2; exit 2 ;;
esac
cmake --build "$root/build/$flavour" --parallel "$(nproc)"
