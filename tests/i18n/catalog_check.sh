#!/usr/bin/env bash
# Every catalog is complete and sound: each marked text of the sources (Tr, TrN, the forms'
# captions and tooltips) is in it and translated (msgcmp against a template made now), msgfmt's
# checks pass (format, header, one "&" where the German has one), and the plural rule is the
# language's.
# Usage: catalog_check.sh SOURCE_DIR [UIC]
set -euo pipefail
root=$1
uic=${2:-}
pot=$(mktemp --suffix=.pot)
trap 'rm -f "$pot"' EXIT
bash "$root/po/extract.sh" "$pot" "$uic"
# The plural rule each language must state (gettext's manual, "Plural forms").
declare -A plural=([en]='nplurals=2; plural=(n != 1);')
failures=0
while read -r language; do
    [[ -z $language || $language == \#* ]] && continue
    po=$root/po/$language.po
    echo "== $language.po"
    if ! msgfmt --check --check-accelerators='&' --statistics -o /dev/null "$po"; then
        echo "FEHLER: msgfmt --check $language.po" >&2
        failures=$((failures + 1))
    fi
    if ! msgcmp "$po" "$pot"; then
        echo "FEHLER: $language.po fehlen Texte oder Übersetzungen (po/extract.sh, msgmerge)" >&2
        failures=$((failures + 1))
    fi
    rule=${plural[$language]:-}
    if [[ -z $rule ]] || ! grep -qF "\"Plural-Forms: $rule\\n\"" "$po"; then
        echo "FEHLER: $language.po: Plural-Forms ist nicht \"${rule:-(unbekannt)}\"" >&2
        failures=$((failures + 1))
    fi
done <"$root/po/LINGUAS"
((failures == 0)) || exit 1
echo "Kataloge vollständig"
