#!/usr/bin/env bash
# Configures and builds one flavour: build.sh release | sanitize
# The release build takes Debian's hardened flags (dpkg-buildflags with hardening=+all), the
# same as the package; the sanitizer build keeps its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
# ccache, where it is installed, keeps rebuilds short; a launcher given in the environment
# (CMAKE_CXX_COMPILER_LAUNCHER) wins. Without either the compiler runs as it is, also in a build
# folder that was configured with ccache before.
launcher=()
if [[ -z ${CMAKE_CXX_COMPILER_LAUNCHER:-} ]]; then
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
        # Paths below the clone count relative, so other clones and worktrees share the cache.
        export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
    else
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER= -DCMAKE_C_COMPILER_LAUNCHER=)
    fi
fi
case "$flavour" in
release)
    flags() { (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
    # Given on every configure, so that a build folder made before takes them too.
    cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
    ldflags=$(flags LDFLAGS)
    cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
        "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
        "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" ;;
sanitize)
    cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
        -DTOLVARAN_SANITIZE=ON -DTOLVARAN_BUILD_BENCH=OFF ;;
*)
    echo "unbekannt: $flavour" >&2; exit 2 ;;
esac
cmake --build "$root/build/$flavour" --parallel "$(nproc)"
