#!/usr/bin/env bash
# Renders the menu and task bar icons from share/icons/org.tolvaran.Tolvaran.svg (the program's
# padlock picture drawn to any size) into the PNG sizes of the hicolor theme. Run again after
# changing the drawing; the PNGs are committed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" librsvg2-bin
icons="$root/share/icons"
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "$icons/hicolor/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$icons/org.tolvaran.Tolvaran.svg" \
        -o "$icons/hicolor/${size}x${size}/org.tolvaran.Tolvaran.png"
done
echo "Bilder in $icons/hicolor"
