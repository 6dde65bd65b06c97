#!/usr/bin/env bash
# Makes docs/so-gehts.png again: Tolvaran on a private X server (Xvfb) with a small window
# manager, a sample letter as the source, a target chosen, and the encryption code dialog open
# with a code half typed; photographs the whole screen.
#   scripts/screenshot-code-dialog.sh [PROGRAM]   (default: builds build/release/app/tolvaran)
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

printf '%s\r\n' "Sehr geehrte Frau Müller," "" "anbei die Unterlagen für die Prüfung im März." |
    iconv -f UTF-8 -t WINDOWS-1252 >"$work/Brief.txt"

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 800x680x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 display <&3 || { echo "Xvfb startet nicht" >&2; exit 1; }
export DISPLAY=":$display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
xsetroot -solid '#3a6ea5' 2>/dev/null || true

LC_ALL=C.UTF-8 "$program" "$work/Brief.txt" >"$work/tolvaran.log" 2>&1 &
pids+=($!)
main=$(xdotool search --sync --onlyvisible --name '^ Tolvaran 3.0d' | head -n 1)
sleep 1 # the window manager settles the new window
xdotool windowactivate --sync "$main" key --clearmodifiers alt+z
xdotool search --sync --onlyvisible --name 'Ziel-Datei' >/dev/null
xdotool type --delay 10 "$work/Brief.tol"
xdotool key Return
sleep 1
xdotool windowactivate --sync "$main" key --clearmodifiers alt+v
dialog=$(xdotool search --sync --onlyvisible --name 'Verschlüsselungs-Code:' | head -n 1)
xdotool windowactivate --sync "$dialog" type --delay 10 "geheim"
sleep 1 # let the windows paint

mkdir -p "$root/docs"
import -window root "$root/docs/so-gehts.png"
echo "Bild: $root/docs/so-gehts.png ($(identify -format '%wx%h' "$root/docs/so-gehts.png"))"
