#!/usr/bin/env bash
# The bash completion of tolvaran-cli, sourced into a plain bash (without the bash-completion
# package, whose helpers it uses when they are there): commands first, then the options of
# each command, nothing where a number goes (a depth, also in a bundle such as -qd), and file
# names, also after --code-file and after "--".
# Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
file=$(realpath "$1")
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
touch brief.txt brief.tol -- -strich
mkdir briefe
# shellcheck source=/dev/null
source "$file"
[[ $(complete -p tolvaran-cli) == *"-F _tolvaran_cli"* ]] || { echo "FEHLER: nicht registriert"; exit 1; }

failures=0
# expect "WORDS..." "EXPECTED" : the completions for the last word, sorted, blank-separated.
expect() {
    local line=$1 want=$2 got
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tolvaran_cli
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
    if [[ $got != "$want" ]]; then
        echo "FEHLER: '$line<Tab>' ergibt '$got', erwartet '$want'"
        failures=$((failures + 1))
    fi
}
expect 'tolvaran-cli ' '--help --version decrypt encrypt find-depth recover'
expect 'tolvaran-cli de' 'decrypt'
expect 'tolvaran-cli f' 'find-depth'
expect 'tolvaran-cli --v' '--version'
expect 'tolvaran-cli decrypt --de' '--depth'
expect 'tolvaran-cli encrypt --c' '--code-fd --code-file'
expect 'tolvaran-cli encrypt -' '--again --code-fd --code-file --depth --help --in-place --quiet -d -q'
expect 'tolvaran-cli find-depth --' '--code-fd --code-file --help --quiet'
expect 'tolvaran-cli recover --' '--code-fd --code-file --depth --help --quiet'
expect 'tolvaran-cli encrypt br' 'brief.tol brief.txt briefe'
expect 'tolvaran-cli decrypt --code-file brief.t' 'brief.tol brief.txt'
expect 'tolvaran-cli decrypt --code-file = brief.tx' 'brief.txt'
expect 'tolvaran-cli decrypt -d ' ''
expect 'tolvaran-cli encrypt -qd ' ''
expect 'tolvaran-cli encrypt -hqd ' ''
expect 'tolvaran-cli encrypt --depth ' ''
expect 'tolvaran-cli recover --dep ' ''
expect 'tolvaran-cli encrypt --depth = ' ''
expect 'tolvaran-cli encrypt --code-fd ' ''
expect 'tolvaran-cli encrypt -q br' 'brief.tol brief.txt briefe'
expect 'tolvaran-cli encrypt -dq br' 'brief.tol brief.txt briefe'
expect 'tolvaran-cli encrypt --code-file ' '-strich brief.tol brief.txt briefe'
expect 'tolvaran-cli find-depth --code-fi brief.tx' 'brief.txt'
expect 'tolvaran-cli encrypt -- -' '-strich'
expect 'tolvaran-cli --help ' ''
((failures == 0)) || exit 1
echo "Vervollständigung: geprüft"
