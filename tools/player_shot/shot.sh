#!/bin/sh
# Player with 16 windows playing, the search panel and the clip export dialog, on Xvfb.
#   tools/player_shot/shot.sh [BUILD_DIR] [OUTDIR]
build=${1:-build}
out=${2:-/tmp/player_shot}
exec "$(dirname "$0")/../xvfb_run.sh" --screen 1920x1080x24 "$build/bin/player_shot" "$out"
