#!/usr/bin/env bash
# Checks the Debian package as Debian would: builds it with `dpkg-buildpackage -b -us -uc` in a
# fresh copy of a minimal bookworm root that gets only what debian/control asks for (apt-get
# build-dep), so a missing Build-Depends fails here; checks the result with lintian (fails on
# an error or a warning) and hardening-check; then installs it with apt-get into another fresh
# root, starts the window from the menu entry's Exec line under Xvfb, runs the companion, removes
# the package and shows that nothing of it is left. Needs root; takes minutes, so it is not part
# of the test command. The minimal root is kept under /var/tmp to save time on later runs.
#   scripts/package-check.sh [PACKAGE.deb]   (with a package: skips the build, checks that one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" debootstrap lintian devscripts

cache=/var/tmp/tolvaran-pkgcheck
mkdir -p "$cache/archives"
if [[ ! -d $cache/bookworm-root ]]; then
    echo "== Debian-12-Grundsystem anlegen (debootstrap --variant=minbase bookworm)"
    rm -rf "$cache/root.tmp"
    debootstrap --variant=minbase bookworm "$cache/root.tmp" http://deb.debian.org/debian \
        >"$cache/debootstrap.log"
    chroot "$cache/root.tmp" apt-get clean
    mv "$cache/root.tmp" "$cache/bookworm-root"
fi

roots=() mounted=()
cleanup() {
    # Whatever still runs inside a root ends with it.
    local pid sys i
    for sys in "${roots[@]}"; do
        for pid in $(ls /proc | grep -E '^[0-9]+$'); do
            [[ $(readlink "/proc/$pid/root" 2>/dev/null) == "$sys" ]] && kill "$pid" 2>/dev/null
        done
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || true; done
    for sys in "${roots[@]}"; do rm -rf --one-file-system "$sys"; done
}
trap cleanup EXIT
# A fresh copy of the minimal root in $sys, with /proc, /dev/pts and apt's package cache.
fresh_root() {
    sys=$(mktemp -d /var/tmp/tolvaran-pkgcheck.XXXXXX)
    roots+=("$sys")
    cp -a "$cache/bookworm-root/." "$sys/"
    mount -t proc proc "$sys/proc" && mounted+=("$sys/proc")
    mount --bind /dev/pts "$sys/dev/pts" && mounted+=("$sys/dev/pts")
    mount --bind "$cache/archives" "$sys/var/cache/apt/archives" &&
        mounted+=("$sys/var/cache/apt/archives")
    cp /etc/resolv.conf "$sys/etc/resolv.conf"
}
in_root() { chroot "$sys" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
apt_get() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y "$@"; }

deb=${1:-}
if [[ -n $deb ]]; then
    deb=$(realpath "$deb")
else
    echo "== dpkg-buildpackage -b -us -uc auf einem frischen Debian 12 (nur Build-Depends)"
    fresh_root
    mkdir -p "$sys/build/src"
    tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$sys/build/src" -xf -
    apt_get update >/dev/null
    apt_get install --no-install-recommends build-essential >/dev/null
    apt_get build-dep --no-install-recommends /build/src >/dev/null
    out="$root/build/package-check"
    rm -rf "$out"
    mkdir -p "$out"
    if ! in_root sh -c 'cd /build/src && nice dpkg-buildpackage -b -us -uc' >"$out/build.log" 2>&1
    then
        tail -n 40 "$out/build.log" >&2
        echo "FEHLER: dpkg-buildpackage, das ganze Protokoll: $out/build.log" >&2
        exit 1
    fi
    cp "$sys"/build/*.deb "$out/"
    deb=$(ls "$out"/tolvaran_*.deb)
    echo "$deb"
fi

echo "== lintian -I"
# lintian warns that it runs as root; that line is about the run, not the package.
lint=$(lintian -I "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[[ -z $lint ]] && echo "(nichts)" || echo "$lint"
if grep -qE '^[EW]: ' <<<"$lint"; then
    echo "FEHLER: lintian meldet einen Fehler oder eine Warnung"
    exit 1
fi

echo "== hardening-check"
unpacked=$(mktemp -d)
roots+=("$unpacked")
dpkg-deb -x "$deb" "$unpacked"
# Every feature that dpkg-buildflags with hardening=+all gives on Debian 12; control-flow
# protection is not among them there (it came with dpkg 1.22), so it is not asked for.
hardened=1
report=$(hardening-check --nocfprotection "$unpacked/usr/bin/tolvaran" \
    "$unpacked/usr/bin/tolvaran-cli") || hardened=0
echo "${report//$unpacked/}"
if ((!hardened)); then
    echo "FEHLER: nicht jedes Schutzmerkmal ist da"
    exit 1
fi

fresh_root
echo "== apt-get update, Werkzeuge für die Prüfung (Xvfb, xdotool, xprop)"
apt_get update >/dev/null
apt_get install --no-install-recommends xvfb xauth xdotool x11-utils >/dev/null
# What the root holds before the package: installed packages and files.
snapshot() {
    in_root dpkg-query -W -f '${Package} ${Version}\n' >"$sys/tmp/$1.packages"
    (cd "$sys" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var/cache -o \
        -path ./var/lib/apt/lists -o -path ./var/log -o -path ./root -o -path ./run \) -prune \
        -o -print | sort) >"$sys/tmp/$1.files"
}
snapshot before

echo "== apt-get install ./$(basename "$deb")"
cp "$deb" "$sys/tmp/"
apt_get install --no-install-recommends "/tmp/$(basename "$deb")" |
    sed -n '/^The following NEW/,/^[0-9]* upgraded/p; /^Setting up tolvaran/p' 
in_root dpkg-query -W -f '${Package} ${Version} ${Status}\n' tolvaran

echo "== Fenster aus der Exec-Zeile des Menüeintrags"
exec_line=$(sed -n 's/^Exec=//p' "$sys/usr/share/applications/org.tolvaran.Tolvaran.desktop")
echo "Exec=$exec_line"
printf 'Guten Tag\n' >"$sys/tmp/Brief.txt"
command=${exec_line//%f//tmp/Brief.txt}
in_root sh -c "Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
    xvfb=\$!
    for i in \$(seq 100); do xdpyinfo -display :7 >/dev/null 2>&1 && break; sleep 0.1; done
    DISPLAY=:7 $command >/tmp/tolvaran.log 2>&1 &
    app=\$!
    window=\$(DISPLAY=:7 timeout 30 xdotool search --sync --onlyvisible --name 'Tolvaran 3.0d' | head -n 1)
    [ -n \"\$window\" ] || { echo 'FEHLER: kein Fenster'; cat /tmp/tolvaran.log; exit 1; }
    echo \"Fenster: '\$(DISPLAY=:7 xdotool getwindowname \$window)'\"
    DISPLAY=:7 xprop -id \$window WM_CLASS
    kill -0 \$app && echo 'das Programm läuft'
    kill \$app \$xvfb; wait"

echo "== tolvaran-cli --version"
if ! in_root tolvaran-cli --version; then
    echo "(--version unbekannt; die erste Zeile von --help:)"
    in_root tolvaran-cli --help | head -n 1
fi
in_root dpkg -L tolvaran | grep -E '/(bin|applications|metainfo|man1|scalable/apps)/'

echo "== apt-get purge tolvaran, autoremove"
apt_get purge tolvaran | grep -E '^(Removing|Purging)' || true
removed=$(apt_get autoremove --purge | grep -c '^Removing' || true)
echo "$removed Pakete, die nur für tolvaran kamen, entfernt (apt-get autoremove --purge)"
# apt keeps every installed choice of an or-dependency: a font that tolvaran brought stays when
# a package that was there before (fontconfig-config) names it as one of its choices.
kept=$(in_root dpkg-query -W -f '${Package}\n' | sort |
    comm -13 <(cut -d' ' -f1 "$sys/tmp/before.packages" | sort) -)
if [[ -n $kept ]]; then
    echo "von apt als Wahl eines schon vorher installierten Pakets behalten:" $kept
    apt_get purge $kept | grep -E '^(Removing|Purging)' || true
fi
snapshot after
echo "== was übrig ist"
left=0
if ! diff "$sys/tmp/before.packages" "$sys/tmp/after.packages"; then left=1; fi
if ! diff "$sys/tmp/before.files" "$sys/tmp/after.files"; then left=1; fi
if ((left)); then
    echo "FEHLER: es ist etwas übrig"
    exit 1
fi
echo "nichts: dieselben $(wc -l <"$sys/tmp/after.packages") Pakete und $(wc -l <"$sys/tmp/after.files") Dateien wie vorher"
