#!/usr/bin/env bash
# Draws the pictures of the code dialogs' buttons (a green check mark for OK, a red cross for
# Stop) as small transparent PNGs. The PNGs are committed; run this only to change them.
# Needs ImageMagick's convert.
set -euo pipefail
out=$(cd "$(dirname "$0")/.." && pwd)/resources/dialogs
mkdir -p "$out"
common=(-size 16x16 xc:none -fill none -draw "stroke-linecap round" -draw "stroke-linejoin round" -strokewidth 2.6)
convert "${common[@]}" -stroke '#1a9a1a' -draw 'polyline 2.5,8.5 6.5,12.5 13.5,3.5' \
    -strip "PNG32:$out/ok.png"
convert "${common[@]}" -stroke '#d01818' -draw 'line 3.5,3.5 12.5,12.5' -draw 'line 12.5,3.5 3.5,12.5' \
    -strip "PNG32:$out/stop.png"
