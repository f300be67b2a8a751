#!/bin/sh
# A picture of Kelvane's main window with a page of live video windows, on an X server of its own:
#   tools/kelvane_shot/live_grid.sh BUILD OUT.png [WINDOWS]
# devsim plays D1 into every window of a WINDOWS-window page (default 16); once each shows
# video, the screen is saved as OUT.png. The environment passes on to Kelvane
# (KV_VIDEO_SHM=0 paints the CPU path's pictures through Qt's backing store instead of the
# video widgets' own X windows).
set -eu
build=$(cd "$1" && pwd)
out=$2
windows=${3:-16}
exec "$(dirname "$0")/../xvfb_run.sh" --screen 1920x1080x24 "$build/bin/bench_kelvane_live" --windows "$windows" \
    --streams "$windows" --seconds 1 --repeat 1 --screenshot "$out"
