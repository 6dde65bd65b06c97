#!/usr/bin/env bash
# The README's way out to a modern format, run as written there, only with gpg told to take
# its passphrase from a file: one coded file and a folder of them into gpg files, through a
# pipe, and back to the plain bytes. gpg keeps its keys and agent in a fresh folder of its own.
#   gpg_recipe.sh TOLVARAN-CLI
set -euo pipefail
cli=$1
command -v gpg >/dev/null || { echo "gpg fehlt (scripts/deps.sh installiert gnupg)"; exit 77; }

work=$(mktemp -d)
export GNUPGHOME="$work/gnupg home"
cleanup() {
    gpgconf --kill gpg-agent 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$GNUPGHOME"
fail() { echo "FEHLER: $*" >&2; exit 1; }

# A folder with a blank and an umlaut, as users name them.
dir="$work/Alte Dateien ä"
mkdir "$dir"
printf 'Geheim\n' > "$work/code.txt"
printf 'Passwort für gpg\n' > "$work/passphrase"
gpg_batch=(--batch --pinentry-mode loopback --passphrase-file "$work/passphrase")

head -c 300000 /dev/urandom > "$dir/daten.bin"
printf 'Grüße aus dem Archiv\n' > "$dir/brief 1.txt"
: > "$dir/leer.txt"
for f in "$dir"/*; do
    cp "$f" "$f.orig"
    "$cli" encrypt -q -d 3 --code-file "$work/code.txt" "$f" "$f.tol"
    rm "$f"
done

# One file.
cd "$dir"
"$cli" decrypt -q -d 3 --code-file "$work/code.txt" "brief 1.txt.tol" - |
    gpg "${gpg_batch[@]}" --symmetric --output neu.gpg
gpg "${gpg_batch[@]}" --quiet --decrypt neu.gpg | cmp - "brief 1.txt.orig" ||
    fail "die gpg-Datei gibt nicht den Klartext zurück"
rm neu.gpg

# The whole folder, in a shell loop that stops at the first failure.
set -o pipefail
for f in "$dir"/*.tol; do
    "$cli" decrypt -q -d 3 --code-file "$work/code.txt" "$f" - |
        gpg "${gpg_batch[@]}" --symmetric --output "${f%.tol}.gpg" ||
        { rm -f "${f%.tol}.gpg"; fail "$f"; }
done
for f in "$dir"/*.tol; do
    gpg "${gpg_batch[@]}" --quiet --decrypt "${f%.tol}.gpg" | cmp - "${f%.tol}.orig" ||
        fail "${f%.tol}.gpg gibt nicht den Klartext zurück"
done
[[ $(ls "$dir"/*.gpg | wc -l) == 3 ]] || fail "nicht drei gpg-Dateien"
echo "Umstieg auf gpg: eine Datei und ein Ordner hin und zurück, Byte für Byte."
