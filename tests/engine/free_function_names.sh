#!/usr/bin/env bash
# Free functions are named in UpperCamelCase, so that a reader tells a free routine from a
# member or a variable at a glance. Lists every free function declared or defined at namespace
# level (column 0, where clang-format puts it) whose name begins lower-case; fails if any.
# Usage: free_function_names.sh SOURCE_ROOT
set -euo pipefail
root=${1:?source root}
cd "$root"
# A line at namespace level: an optional template head and specifiers, a return type, then
# the name and its opening parenthesis. main is the one name the language gives.
pattern='^(template *<[^>]*> *)?((inline|static|constexpr|extern "C"|\[\[[a-z_]+\]\]) +)*[A-Za-z_][A-Za-z0-9_:<>,]*( *[*&]+ *| +)([a-z][A-Za-z0-9_]*)\('
found=$(grep -nE "$pattern" -- app/*.cpp cli/*.h cli/*.cpp dialogs/*.h dialogs/*.cpp \
    engine/*.h engine/*.cpp mainwindow/*.h mainwindow/*.cpp testsupport/*/*.h \
    widgets/*.h widgets/*.cpp | grep -vE '^[^:]+:[0-9]+:(return|using|typedef|int main)\b' || true)
if [[ -n $found ]]; then
    echo "Freie Funktionen beginnen mit einem Großbuchstaben; diese nicht:" >&2
    echo "$found" >&2
    exit 1
fi
