# Shared by the screenshot scripts (sourced, not run): the program to photograph, a work folder
# cleaned up on exit, a sample letter, a private X server with a small window manager, and the
# steps that start the program and keep a picture.
#   source screenshot-common.sh [--english] [PROGRAM]   (default: builds build/release/app/tolvaran)
# --english: the program speaks English (LANGUAGE=en), the sample letter is English and each
# picture NAME.png is kept as NAME-en.png, beside the German one.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/xserver.sh"
bash "$root/scripts/deps.sh" imagemagick openbox

english=
if [[ ${1:-} == --english ]]; then
    english=1
    shift
fi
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
fail() {
    echo "$*" >&2
    exit 1
}

# A sample source in Windows-1252, the code page of the program's texts; `letter` is its path.
letter=$work/Brief.txt
[[ -n $english ]] && letter=$work/Letter.txt
if [[ -n $english ]]; then
    printf '%s\r\n' "Dear Ms Miller," "" \
        "please find enclosed the documents for the review in March." \
        "Please encrypt the file before sending it." "" \
        "Kind regards" "Your office team"
else
    printf '%s\r\n' "Sehr geehrte Frau Müller," "" \
        "anbei die Unterlagen für die Prüfung im März." \
        "Bitte verschlüsseln Sie die Datei vor dem Versand." "" \
        "Mit freundlichen Grüßen" "Ihr Büro-Team"
fi | iconv -f UTF-8 -t WINDOWS-1252 >"$letter"

# The private X server (scripts/xserver.sh) with a screen of $1 (e.g. 800x640) and openbox to
# draw title bars, on a plain blue background.
start_desktop() {
    start_xserver "$1" openbox
    xsetroot -solid '#3a6ea5' 2>/dev/null || true
}

# Starts the program with the sample letter as its source and sets `main` to its window, once
# the window manager has settled it.
show_letter() {
    LANGUAGE=${english:+en} LC_ALL=C.UTF-8 "$program" "$letter" >"$work/tolvaran.log" 2>&1 &
    pids+=($!)
    main=$(xdotool search --sync --onlyvisible --name '^ Tolvaran 3.0d' | head -n 1)
    sleep 1
}

# Photographs window $1 with its frame into $2 as a user sees it: the part of the screen the
# framed window covers. A capture of the window alone leaves out whatever other window lies on
# top of it, such as a completion list or a menu, and shows a black bar in its place.
photograph() {
    local top=$1 parent screen x y w h
    screen=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
    # Up to the window manager's frame: the ancestor whose parent is the screen itself.
    while parent=$(xwininfo -tree -id "$top" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
        [[ $parent != "$screen" ]]; do
        top=$parent
    done
    read -r x y w h < <(xwininfo -id "$top" | awk -F: '
        /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
        /^ *Width/ { w = $2 } /^ *Height/ { h = $2 } END { print x, y, w, h }')
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2"
}

# Photographs window $1 into docs/$2 (docs/NAME-en.png under --english) and says where the
# picture is.
keep_picture() {
    local name=$2
    [[ -n $english ]] && name=${name%.png}-en.png
    mkdir -p "$root/docs"
    photograph "$1" "$root/docs/$name"
    announce_picture "$name"
}

announce_picture() {
    echo "Bild: $root/docs/$1 ($(identify -format '%wx%h' "$root/docs/$1"))"
}
