#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
jobs=$(nproc)

bash "$root/scripts/check-format.sh"

bash "$root/scripts/build.sh" release
ctest --test-dir "$root/build/release" --output-on-failure --parallel "$jobs"

bash "$root/scripts/build.sh" sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# Quoted: the sanitizers split their options at blanks, and the clone's path may hold some.
export LSAN_OPTIONS="suppressions='$root/tests/lsan.supp':print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Tests labelled nosanitize run long passes that the sanitizers slow past any use; the release
# run above covers them.
ctest --test-dir "$root/build/sanitize" --output-on-failure --parallel "$jobs" \
    --label-exclude nosanitize
