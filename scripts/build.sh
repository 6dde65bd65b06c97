#!/usr/bin/env bash
# Configures and builds one flavour: build.sh release | sanitize
# The release build takes Debian's hardened flags (dpkg-buildflags with hardening=+all), the
# same as the package; the sanitizer build keeps its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
case "$flavour" in
release)
    flags() { (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
    # Given on every configure, so that a build folder made before takes them too.
    cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
    ldflags=$(flags LDFLAGS)
    cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
        "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" ;;
sanitize)
    cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DTOLVARAN_SANITIZE=ON -DTOLVARAN_BUILD_BENCH=OFF ;;
*)
    echo "unbekannt: $flavour" >&2; exit 2 ;;
esac
cmake --build "$root/build/$flavour" --parallel "$(nproc)"
