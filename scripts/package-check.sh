#!/usr/bin/env bash
# Checks the Debian package on a pristine Debian 12: installs it with apt-get into a fresh copy
# of a minimal bookworm root (debootstrap, kept under /var/tmp to save time on later runs),
# starts the window from the menu entry's Exec line under Xvfb, runs the companion, removes the
# package and shows that nothing of it is left. Needs root; takes minutes, so it is not part of
# the test command.
#   scripts/package-check.sh [PACKAGE.deb]   (default: builds it with scripts/package.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" debootstrap
deb=${1:-}
[[ -n $deb ]] || deb=$(bash "$root/scripts/package.sh" | tail -n 1)
deb=$(realpath "$deb")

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

sys=$(mktemp -d /var/tmp/tolvaran-pkgcheck.XXXXXX)
mounted=()
cleanup() {
    # Whatever still runs inside the root ends with it.
    local pid
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        [[ $(readlink "/proc/$pid/root" 2>/dev/null) == "$sys" ]] && kill "$pid" 2>/dev/null
    done
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || true; done
    rm -rf --one-file-system "$sys"
}
trap cleanup EXIT
cp -a "$cache/bookworm-root/." "$sys/"
mount -t proc proc "$sys/proc" && mounted+=("$sys/proc")
mount --bind /dev/pts "$sys/dev/pts" && mounted+=("$sys/dev/pts")
mount --bind "$cache/archives" "$sys/var/cache/apt/archives" &&
    mounted+=("$sys/var/cache/apt/archives")
cp /etc/resolv.conf "$sys/etc/resolv.conf"
in_root() { chroot "$sys" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
apt_get() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y "$@"; }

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
