#!/usr/bin/env bash
# Builds the Debian package: an optimised build for the prefix /usr without tests and
# benchmarks, then `cpack -G DEB` (dependencies from dpkg-shlibdeps plus cmake/Package.cmake).
#   scripts/package.sh        -> build/package/tolvaran_3.0d-1_<arch>.deb (path on the last line)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" dpkg-dev file
build="$root/build/package"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTOLVARAN_BUILD_TESTS=OFF -DTOLVARAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/*.deb)
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
echo "$deb"
