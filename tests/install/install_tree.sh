#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with the prefix /usr and checks the tree: every
# file in its place (the catalogs and the shell completion too), the menu entry and the
# AppStream file valid, the manual pages free of warnings and covering every option of the
# companion, every icon size present and of its size.
# Usage: install_tree.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
for tool in desktop-file-validate appstreamcli man od; do
    command -v "$tool" >/dev/null || { echo "fehlt: $tool (scripts/deps.sh installiert es)" >&2; exit 1; }
done
# Inside the build folder: the installed companion runs below, and /tmp may be mounted noexec.
tree=$(mktemp -d "$build/install-tree.XXXXXX")
trap 'rm -rf "$tree"' EXIT
failures=0
fail() { echo "FEHLER: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$tree" cmake --install "$build" --prefix /usr >/dev/null
usr="$tree/usr"
id=org.tolvaran.Tolvaran

# Nothing lands outside the prefix.
outside=$(cd "$tree" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[[ -z $outside ]] || fail "außerhalb von /usr installiert: $outside"

for program in tolvaran tolvaran-cli; do
    [[ -x $usr/bin/$program ]] || fail "Programm fehlt: /usr/bin/$program"
done
for file in share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg share/man/man1/tolvaran.1.gz \
    share/man/man1/tolvaran-cli.1.gz share/man/en/man1/tolvaran-cli.1.gz \
    share/doc/tolvaran/Tolvaran.TXT share/doc/tolvaran/README.md \
    share/doc/tolvaran/copyright share/doc/tolvaran/changelog.gz \
    share/locale/en/LC_MESSAGES/tolvaran.mo share/bash-completion/completions/tolvaran-cli; do
    [[ -s $usr/$file ]] || fail "Datei fehlt oder ist leer: /usr/$file"
done

# Every PNG size of the hicolor theme, each image of its folder's size (PNG header: width and
# height as big-endian numbers at bytes 16 and 20).
for size in 16 22 24 32 48 64 128 256; do
    png="$usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
    if [[ ! -s $png ]]; then
        fail "Symbol fehlt: ${size}x${size}"
        continue
    fi
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
    [[ "$w $h" == "$size $size" ]] || fail "Symbol ${size}x${size} ist ${w}x${h}"
done

desktop="$usr/share/applications/$id.desktop"
if ! out=$(desktop-file-validate "$desktop" 2>&1); then
    fail "desktop-file-validate: $out"
fi
echo "desktop-file-validate: ${out:-ohne Meldung}"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(entry Exec) == "tolvaran %f" ]] || fail "Exec ist '$(entry Exec)'"
[[ -x $usr/bin/$(entry TryExec) ]] || fail "TryExec '$(entry TryExec)' nicht installiert"
[[ $(entry Icon) == "$id" ]] || fail "Icon ist '$(entry Icon)'"
[[ -n $(entry 'Name\[de\]')$(entry Name) && -n $(entry 'Comment\[de\]') ]] ||
    fail "deutscher Name oder Kommentar fehlt"

metainfo="$usr/share/metainfo/$id.metainfo.xml"
if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    fail "appstreamcli validate: $out"
fi
echo "appstreamcli validate --no-net: $(echo "$out" | tail -n 1)"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[[ -f $usr/share/applications/$launchable ]] || fail "launchable $launchable nicht installiert"
for binary in tolvaran tolvaran-cli; do
    grep -q "<binary>$binary</binary>" "$metainfo" || fail "provides nennt $binary nicht"
done

for page in tolvaran tolvaran-cli; do
    warnings=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man --warnings $page(1): $warnings"
done
warnings=$(MANWIDTH=80 man --warnings -l "$usr/share/man/en/man1/tolvaran-cli.1.gz" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "man --warnings tolvaran-cli(1), englisch: $warnings"
echo "man --warnings: geprüft"
# The companion's page names every long option that its help names.
page=$(MANWIDTH=200 man -l "$usr/share/man/man1/tolvaran-cli.1.gz" 2>/dev/null)
for option in $("$usr/bin/tolvaran-cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$page" || fail "tolvaran-cli(1) beschreibt $option nicht"
done

# The English page is the help in English: its usage, and no German word in it.
page=$(MANWIDTH=200 man -l "$usr/share/man/en/man1/tolvaran-cli.1.gz" 2>/dev/null)
grep -q -- "SOURCE TARGET" <<<"$page" || fail "tolvaran-cli(1), englisch: keine Übersicht"
# (grep finds nothing on a good page: that is no failure of the pipeline.)
german=$({ grep -o -i -w -E 'und|oder|nicht|Datei|Dateien|wird|werden|der|die|das' <<<"$page" || :
    grep -o -E '[äöüÄÖÜß]' <<<"$page" || :; } | sort -u | tr '\n' ' ')
[[ -z $german ]] || fail "tolvaran-cli(1), englisch, enthält Deutsches: $german"

((failures == 0)) || { echo "$failures Fehler" >&2; exit 1; }
echo "Installation vollständig: $(cd "$tree" && find . -type f | wc -l) Dateien"
