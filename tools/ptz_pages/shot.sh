#!/bin/sh
# Takes the picture of the PTZ, preset, polling and keyboard pages on a real X server (Xvfb):
#   shot.sh <ptz_pages> <out.png>
set -eu
if [ $# -ne 2 ]; then
    echo "usage: shot.sh <ptz_pages> <out.png>" >&2
    exit 2
fi
exec "$(dirname "$0")/../xvfb_run.sh" --screen 1920x400x24 env QT_QPA_PLATFORM=xcb "$1" --shot "$2"
