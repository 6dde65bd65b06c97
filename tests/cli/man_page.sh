#!/usr/bin/env bash
# The companion's manual page says what its --help says: every entry of a list (command,
# option, exit status) with its whole description, every paragraph, every form of the
# synopsis and the version. Read as man shows it, without hyphenation or justification, blanks
# and line ends taken as one blank.
# Usage: man_page.sh TOLVARAN_CLI MANUAL_PAGE
set -euo pipefail
cli=$1
page_file=$2
command -v man >/dev/null || { echo "fehlt: man (scripts/deps.sh installiert es)" >&2; exit 1; }
squeeze() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
page=" $(MANWIDTH=80 man --no-hyphenation --no-justification -l "$page_file" 2>/dev/null | squeeze) "
help=$("$cli" --help)
[[ -n $help && ${#page} -gt 1000 ]] || { echo "FEHLER: Hilfe oder Handbuchseite leer" >&2; exit 1; }

# Pieces of the help: a synopsis form without "Aufruf:"/"oder:"; a list entry, which goes on
# in the lines indented deeper than its start; a paragraph, which ends at an empty line or an
# indented line. A line ending in ':' heads a list: in the page as it is, or as the name of a
# section help2man makes of it ("Optionen:" is OPTIONEN).
pieces=$(awk '
    function flush() { if (piece != "") print piece; piece = "" }
    /^(Aufruf| *oder): / { flush(); sub(/^ *[A-Za-z]+: /, ""); print; next }
    /^$/ { flush(); next }
    /^[^ ]+:$/ { flush(); print; next }
    /^  [^ ]/ { flush(); piece = $0; next }
    /^      +[^ ]/ && piece ~ /^  [^ ]/ { piece = piece " " $0; next }
    /^[^ ]/ && piece != "" && piece !~ /^  / { piece = piece " " $0; next }
    { flush(); piece = $0 }
    END { flush() }' <<<"$help")

failures=0
checked=0
while IFS= read -r piece; do
    piece=$(squeeze <<<"$piece")
    checked=$((checked + 1))
    heading=${piece%:}
    if [[ $page != *" $piece "* && ($piece != *: || $page != *" ${heading^^} "*) ]]; then
        echo "FEHLER: die Handbuchseite sagt nicht: $piece" >&2
        failures=$((failures + 1))
    fi
done <<<"$pieces"$'\n'"$("$cli" --version)"
((failures == 0)) || { echo "$failures von $checked Stücken der Hilfe fehlen" >&2; exit 1; }
echo "Handbuchseite und Hilfe stimmen überein: $checked Stücke"
