#!/usr/bin/env bash
# cmake's default generator, Unix Makefiles, builds what Ninja builds. Ninja makes the folder of
# every output; make does not, so each custom command must make its own. Configures the tree for
# make (without the window, the tests and the benchmarks, to stay cheap) and runs the custom
# command that stopped there ("cannot write output files"): the German locale that help2man
# needs for the companion's manual page.
#   make_generator.sh SOURCE_DIR
set -euo pipefail
root=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$root" -B "$build" -G "Unix Makefiles" -DTOLVARAN_BUILD_GUI=OFF \
    -DTOLVARAN_BUILD_TESTS=OFF -DTOLVARAN_BUILD_BENCH=OFF >"$build/configure.log" ||
    { cat "$build/configure.log"; exit 1; }
cd "$build"
locale=share/locales/de_DE.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES
make --no-print-directory -f share/CMakeFiles/tolvaran_share.dir/build.make "$locale"
test -f "$locale"
echo "make: $locale gebaut"
