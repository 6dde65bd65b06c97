#!/usr/bin/env bash
# Builds the Debian package the way Debian builds its own: debhelper from debian/, run by
# `dpkg-buildpackage -b -us -uc` on a copy of the sources in build/package/src. dpkg-buildpackage
# writes its results next to the folder it builds, so everything stays in build/package.
#   scripts/package.sh   -> build/package/tolvaran_3.0d-1_<arch>.deb (path on the last line)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" dpkg-dev debhelper
out="$root/build/package"
rm -rf "$out"
mkdir -p "$out/src"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$out/src" -xf -
cd "$out/src"
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get build-dep -y --no-install-recommends ./
fi
if ! dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    echo "FEHLER: dpkg-buildpackage, das ganze Protokoll: $out/build.log" >&2
    exit 1
fi
cd "$out"
deb=$(ls "$out"/tolvaran_*.deb)
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
echo "$deb"
