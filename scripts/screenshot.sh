#!/usr/bin/env bash
# Makes docs/screenshot.png again: starts Tolvaran on a private X server (Xvfb) with a small
# window manager for the title bar, opens a sample letter as the source and photographs the
# window with its frame.
#   scripts/screenshot.sh [--english] [PROGRAM]   (default: builds and uses
#   build/release/app/tolvaran; --english makes docs/screenshot-en.png, the window in English)
set -euo pipefail
source "$(dirname "$0")/screenshot-common.sh" "$@"
start_desktop 800x640
show_letter
sleep 1 # let the window paint
keep_picture "$main" screenshot.png
