#!/usr/bin/env bash
# Extracts every marked text of the sources into a template (.pot): Tr and TrN in the C++
# sources, and the forms' texts as uic makes them (QCoreApplication::translate, the form's class
# as the gettext context).
#   po/extract.sh OUT.pot [UIC]      (without uic: the sources alone)
set -euo pipefail
out=$1
uic=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
forms=$(mktemp -d)
trap 'rm -rf "$forms"' EXIT
cd "$root"
find app cli dialogs engine mainwindow widgets \( -name '*.cpp' -o -name '*.h' \) |
    LC_ALL=C sort >"$forms/files"
if [[ -n $uic ]]; then
    for ui in resources/*.ui; do
        name=ui_$(basename "$ui" .ui).h
        "$uic" "$ui" -o "$forms/$name"
        echo "$name" >>"$forms/files"
    done
fi
xgettext --from-code=UTF-8 --language=C++ --keyword --keyword=Tr --keyword=TrN:1,2 --keyword=TrLater \
    --keyword=translate:1c,2 --add-comments=TRANSLATORS: --add-location=file --sort-by-file \
    --package-name=Tolvaran --package-version=3.0d \
    --msgid-bugs-address=team@tolvaran.example \
    --directory="$root" --directory="$forms" --files-from="$forms/files" --output="$out"
