#!/usr/bin/env bash
# Installs, from Debian's packages, whatever of the build and test needs is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format git
    qt6-base-dev libgl-dev libxcb1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils x11-apps openbox imagemagick python3
    fonts-dejavu-core fonts-liberation2
    qt6-translations-l10n desktop-file-utils appstream man-db gettext
    acl strace procps
    help2man locales
    libmagic-dev zlib1g-dev gnupg
    dbus at-spi2-core python3-pyatspi
    weston qt6-wayland
    e2fsprogs libcap2-bin bindfs
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installiere: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
