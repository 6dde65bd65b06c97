#!/usr/bin/env bash
# Runs the README's test command the way a newcomer would: in a pristine Debian 12 root
# (debootstrap minbase), as root, with a clean copy of the committed HEAD in root's home.
#
#   bash scripts/try-pristine.sh                 # project at /root/tolvaran
#   bash scripts/try-pristine.sh --ordner        # project at "/root/Mein Ordner/tolvaran"
#   bash scripts/try-pristine.sh --at /root/x    # project at any absolute path in the root
#
# The made root is kept as a tarball under /var/cache/tolvaran-pristine, so a second call only
# unpacks it; downloaded Debian packages are kept there too. Each call works on a fresh copy.
# All mounts live in a private mount namespace and are also taken down by a trap, so an
# interrupted run leaves nothing mounted. Exits with the test command's status.
set -euo pipefail

target=/root/tolvaran
case "${1:-}" in
"") ;;
--ordner) target="/root/Mein Ordner/tolvaran" ;;
--at)
    target=${2:?--at braucht einen absoluten Pfad}
    [[ $target == /* ]] || {
        echo "--at braucht einen absoluten Pfad" >&2
        exit 2
    }
    ;;
*)
    echo "Aufruf: bash scripts/try-pristine.sh [--ordner | --at PFAD]" >&2
    exit 2
    ;;
esac

if [[ $(id -u) -ne 0 ]]; then
    echo "try-pristine.sh braucht root (debootstrap, chroot, mount)." >&2
    exit 1
fi

root=$(cd "$(dirname "$0")/.." && pwd)
cache=/var/cache/tolvaran-pristine
tarball=$cache/bookworm-minbase.tar.gz
mirror=${TOLVARAN_MIRROR:-http://deb.debian.org/debian}

# Re-enter in private mount and process namespaces: whatever happens to this process, the
# kernel drops the mounts made below and ends every process of the run with it, and no mount
# propagates to the host.
if [[ -z ${TOLVARAN_PRISTINE_NS:-} ]]; then
    TOLVARAN_PRISTINE_NS=1 unshare --mount --propagation private --pid --fork \
        --kill-child=SIGTERM -- bash "$0" "$@" &
    ns=$!
    # unshare ignores INT and TERM while it waits, and the script inside, started in the
    # background, ignores INT: so any of these signals reaches it as TERM.
    signalled=""
    forward() {
        local inside
        signalled=$1
        inside=$(cat "/proc/$ns/task/$ns/children" 2>/dev/null) || true
        [[ -z $inside ]] || kill -TERM $inside 2>/dev/null || true
    }
    trap 'forward 130' INT
    trap 'forward 143' TERM
    trap 'forward 129' HUP
    while true; do
        wait "$ns" && status=0 || status=$?
        kill -0 "$ns" 2>/dev/null || exit "${signalled:-$status}"
    done
fi

if [[ -n $(git -C "$root" status --porcelain --untracked-files=no) ]]; then
    echo "Hinweis: nicht eingecheckte Änderungen werden nicht mitgeprüft (nur HEAD)." >&2
fi

mkdir -p "$cache/apt-archives/partial"
if [[ ! -s $tarball ]]; then
    if ! command -v debootstrap >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
    fi
    fresh=$(mktemp -d "$cache/debootstrap.XXXXXX")
    chmod 0755 "$fresh" # it becomes the root folder: every user must enter it
    echo "Erzeuge ein frisches Debian 12 (debootstrap minbase) ..."
    if ! debootstrap --variant=minbase bookworm "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1; then
        tail -n 20 "$cache/debootstrap.log" >&2
        rm -rf --one-file-system "$fresh"
        exit 1
    fi
    tar -C "$fresh" --numeric-owner -czf "$tarball.part" .
    mv "$tarball.part" "$tarball"
    rm -rf --one-file-system "$fresh"
fi

work=$(mktemp -d /var/tmp/tolvaran-pristine.XXXXXX)
chroot_dir=$work/root
mounted=()
run_pid=""

cleanup() {
    local i
    trap '' INT TERM HUP # a second signal must not cut the clean-up short
    # The test run first, so that nothing holds the mounts.
    if [[ -n $run_pid ]] && kill -0 "$run_pid" 2>/dev/null; then
        kill -TERM -- "-$run_pid" 2>/dev/null || true
        for i in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "$run_pid" 2>/dev/null || break
            sleep 1
        done
        kill -KILL -- "-$run_pid" 2>/dev/null || true
        wait "$run_pid" 2>/dev/null || true
    fi
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[i]}" 2>/dev/null || true
    done
    mounted=()
    # Only remove the copy once nothing is mounted inside it any more.
    if ! grep -qF " $work/" /proc/self/mounts; then
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
interrupted() {
    echo "Abgebrochen: räume auf (Prozesse, Einhängungen, Kopie) ..." >&2
    exit "$1"
}
trap 'interrupted 130' INT
trap 'interrupted 143' TERM
trap 'interrupted 129' HUP

mount_in() { # mount_in TARGET MOUNT-ARGS...
    local at=$chroot_dir$1
    shift
    mount "$@" "$at"
    mounted+=("$at")
}

mkdir -p "$chroot_dir"
tar -C "$chroot_dir" --numeric-owner -xzf "$tarball"
chmod 0755 "$chroot_dir"
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
mkdir -p "$chroot_dir$target"
git -C "$root" archive --format=tar HEAD | tar -C "$chroot_dir$target" -xf -

mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs -o mode=1777 tmpfs
mount_in /tmp -t tmpfs -o mode=1777 tmpfs
# Keep downloaded packages between calls; the root itself stays as debootstrap made it. apt
# refuses a package cache that another apt holds, so a second call at the same time downloads
# into its own root instead.
exec 9>"$cache/apt-archives.lock"
if flock -n 9; then
    mount_in /var/cache/apt/archives --bind "$cache/apt-archives"
fi

echo "Starte bash scripts/test.sh in $target (frisches Debian 12, LANG=${LANG:-}, LC_ALL=${LC_ALL:-}) ..."
log=$work/test.log
set +e
# What a root shell on a fresh system has, plus the caller's LANG and LC_ALL as chroot would
# pass them on: a locale named there need not exist in the fresh root.
environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    TERM="${TERM:-dumb}")
[[ -n ${LANG:-} ]] && environment+=(LANG="$LANG")
[[ -n ${LC_ALL:-} ]] && environment+=(LC_ALL="$LC_ALL")
# In its own process group, which the clean-up ends as a whole; waiting in the background
# lets a signal reach this script's traps at once.
setsid nice chroot "$chroot_dir" /usr/bin/env -i "${environment[@]}" \
    bash -c 'cd "$1" && bash scripts/test.sh' bash "$target" >"$log" 2>&1 9>&- &
run_pid=$!
wait "$run_pid"
status=$?
run_pid=""
set -e
mkdir -p "$cache/logs"
kept=$cache/logs/test-$(date -u +%Y%m%dT%H%M%SZ).log
cp "$log" "$kept"
echo "--- letzte Zeilen (ganzes Protokoll: $kept) ---"
tail -n 25 "$log"
echo "--- Exit-Status von bash scripts/test.sh: $status ---"
exit "$status"
