#!/usr/bin/env bash
# Installs what is missing, builds and starts Tolvaran; an optional argument names the source file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" release
exec "$root/build/release/app/tolvaran" "$@"
