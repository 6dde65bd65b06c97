#!/usr/bin/env bash
# Makes docs/screenshot.png again: starts Tolvaran on a private X server (Xvfb) with a small
# window manager for the title bar, opens a sample letter as the source and photographs the
# window with its frame.
#   scripts/screenshot.sh [PROGRAM]   (default: builds and uses build/release/app/tolvaran)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" imagemagick openbox

program=${1:-}
if [[ -z "$program" ]]; then
    bash "$root/scripts/build.sh" release
    program="$root/build/release/app/tolvaran"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A sample source in Windows-1252, the code page of the program's texts.
printf '%s\r\n' "Sehr geehrte Frau Müller," "" \
    "anbei die Unterlagen für die Prüfung im März." \
    "Bitte verschlüsseln Sie die Datei vor dem Versand." "" \
    "Mit freundlichen Grüßen" "Ihr Büro-Team" |
    iconv -f UTF-8 -t WINDOWS-1252 >"$work/Brief.txt"

# A free display number, chosen by the server itself.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 800x640x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 display <&3 || { echo "Xvfb startet nicht" >&2; exit 1; }
export DISPLAY=":$display"

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1
xsetroot -solid '#3a6ea5' 2>/dev/null || true

LC_ALL=C.UTF-8 "$program" "$work/Brief.txt" >"$work/tolvaran.log" 2>&1 &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name 'Tolvaran 3.0d' | head -n 1)
sleep 2 # let the window settle and paint

mkdir -p "$root/docs"
import -window "$window" -frame "$root/docs/screenshot.png"
echo "Bild: $root/docs/screenshot.png ($(identify -format '%wx%h' "$root/docs/screenshot.png"))"
