#!/usr/bin/env bash
# Draws the main window's pictures with ImageMagick: each speed button gets a 32x16 strip of
# its normal and its disabled 16x16 image, 16 colours; the program icon is 32x32, 16 colours.
# Run again after changing a drawing; the PNGs are committed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/resources/mainwin"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

# Draws one 16x16 image from ImageMagick draw primitives, without anti-aliasing.
draw16() { # name primitives...
    local name=$1
    shift
    convert -size 16x16 xc:none +antialias "$@" "$tmp/$name.png"
}

# Normal image left, a greyed and lightened copy right, reduced to 16 colours.
strip() { # name
    local name=$1
    convert "$tmp/$name.png" -colorspace Gray -channel RGB -level -60%,100% +channel \
        "$tmp/$name-off.png"
    convert "$tmp/$name.png" "$tmp/$name-off.png" +append +repage -colors 16 \
        -define png:color-type=3 "$out/$name.png"
}

# Closed padlock: encrypt.
draw16 crypt \
    -fill none -stroke '#606060' -strokewidth 2 -draw 'roundrectangle 4,1 11,10 3,3' \
    -stroke '#7a5a00' -strokewidth 1 -fill '#f0c020' -draw 'rectangle 2,7 13,14' \
    -fill '#303030' -stroke none -draw 'rectangle 7,9 8,12'
strip crypt

# Open padlock: decrypt.
draw16 decrypt \
    -fill none -stroke '#606060' -strokewidth 2 -draw 'roundrectangle 8,0 15,9 3,3' \
    -stroke '#7a5a00' -strokewidth 1 -fill '#f0c020' -draw 'rectangle 0,7 11,14' \
    -fill '#303030' -stroke none -draw 'rectangle 5,9 6,12'
strip decrypt

# Information: white "i" on a blue disc.
draw16 info \
    -fill '#2050c0' -stroke '#102870' -draw 'circle 7.5,7.5 7.5,0.5' \
    -fill white -stroke none -draw 'rectangle 7,3 8,4' -draw 'rectangle 7,6 8,12' \
    -draw 'rectangle 6,6 7,6' -draw 'rectangle 6,12 9,12'
strip info

# Exit: a door with a red arrow leaving it.
draw16 exit \
    -fill '#a06020' -stroke '#503010' -draw 'rectangle 1,1 9,14' \
    -fill '#f0c020' -stroke none -draw 'rectangle 7,7 8,8' \
    -fill '#d02020' -draw 'rectangle 8,7 12,8' -draw 'polygon 12,4 15,7 15,8 12,11'
strip exit

# Source: a folder with a green arrow coming out.
draw16 opensource \
    -fill '#e0b030' -stroke '#806010' -draw 'polygon 0,4 5,4 6,6 15,6 15,14 0,14' \
    -fill '#20a030' -stroke '#105018' -draw 'polygon 8,0 12,4 10,4 10,9 6,9 6,4 4,4'
strip opensource

# Target: a folder with a red arrow going in.
draw16 opentarget \
    -fill '#e0b030' -stroke '#806010' -draw 'polygon 0,4 5,4 6,6 15,6 15,14 0,14' \
    -fill '#d03020' -stroke '#701810' -draw 'polygon 8,10 12,6 10,6 10,0 6,0 6,6 4,6'
strip opentarget

# Snapshot: a floppy disk.
draw16 snapshot \
    -fill '#2050c0' -stroke '#102870' -draw 'rectangle 1,1 14,14' \
    -fill white -stroke none -draw 'rectangle 4,2 11,7' \
    -fill '#c0c0c0' -draw 'rectangle 4,10 11,14' -fill '#102870' -draw 'rectangle 9,11 10,13'
strip snapshot

# Program icon: a sheet of text with a closed padlock in front.
convert -size 32x32 xc:none +antialias \
    -fill white -stroke '#404040' -draw 'polygon 3,1 19,1 25,7 25,30 3,30' \
    -fill '#c0c0c0' -draw 'polygon 19,1 19,7 25,7' \
    -stroke '#8080a0' -draw 'line 6,10 20,10' -draw 'line 6,13 22,13' -draw 'line 6,16 16,16' \
    -fill none -stroke '#505050' -strokewidth 3 -draw 'roundrectangle 15,12 26,24 5,5' \
    -stroke '#7a5a00' -strokewidth 1 -fill '#f0c020' -draw 'rectangle 12,19 29,31' \
    -fill '#303030' -stroke none -draw 'rectangle 20,23 21,27' \
    +repage -colors 16 -define png:color-type=3 "$out/tolvaran.png"

echo "Bilder in $out"
