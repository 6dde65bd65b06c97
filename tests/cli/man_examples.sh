#!/usr/bin/env bash
# Every example of the companion's manual pages runs as written: each line "$ ..." under
# BEISPIELE or EXAMPLES as man shows it, with the lines that a "\" at its end carries on, in a
# fresh folder with the files the examples name
# (the code in ~/code.txt, letters plain and coded with it at depth 3, a folder to pack), with
# no terminal. Each must end with status 0 (find-depth adds a note on standard error).
# Usage: man_examples.sh TOLVARAN_CLI MANUAL_PAGE...
set -euo pipefail
cli=$(realpath "$1")
shift
command -v man >/dev/null || { echo "fehlt: man (scripts/deps.sh installiert es)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
ln -s "$cli" "$scratch/bin/tolvaran-cli"

# A fresh home and working folder for one example; prints the working folder.
fixture() {
    local root
    root=$(mktemp -d "$scratch/run.XXXXXX")
    mkdir "$root/home" "$root/work"
    printf 'Geheim\n' >"$root/home/code.txt"
    cd "$root/work"
    local letter
    for letter in brief letter; do
        printf 'Liebe Leserin, lieber Leser,\nhier steht ein Brief mit genug Wörtern, um als Text zu gelten.\n' >"$letter.txt"
        "$cli" encrypt -q -d 3 --code-file "$root/home/code.txt" "$letter.txt" "$letter.tol"
    done
    cp brief.txt notizen.txt
    mkdir ordner folder
    printf 'Inhalt\n' >ordner/datei.txt
    printf 'content\n' >folder/file.txt
    echo "$root"
}

failures=0
for page in "$@"; do
    # The section's lines as man shows them, wide enough that no example wraps.
    # An example carried on over several lines becomes one line for the shell.
    examples=$(MANWIDTH=250 man --no-hyphenation --no-justification -l "$page" 2>/dev/null |
        awk '/^(BEISPIELE|EXAMPLES)$/ { on = 1; next } /^[^ ]/ { on = 0 }
             on && going { sub(/^ +/, ""); line = line $0 }
             on && !going && /^ +\$ / { sub(/^ +\$ /, ""); line = $0 }
             on && line != "" { going = sub(/\\$/, "", line); if (!going) { print line; line = "" } }')
    count=$(grep -c . <<<"$examples" || :)
    if ((count < 5)); then
        echo "FEHLER: $page: nur $count Beispiele gefunden" >&2
        failures=$((failures + 1))
        continue
    fi
    while IFS= read -r example; do
        root=$(fixture)
        status=0
        (cd "$root/work" && HOME="$root/home" PATH="$scratch/bin:$PATH" \
            bash -o pipefail -c "$example" </dev/null >"$root/out" 2>"$root/err") || status=$?
        if ((status != 0)); then
            echo "FEHLER: $page: '$example' endet mit $status: $(cat "$root/err")" >&2
            failures=$((failures + 1))
        fi
    done <<<"$examples"
    echo "$page: $count Beispiele geprüft"
done
((failures == 0)) || exit 1
