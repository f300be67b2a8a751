#!/bin/sh
# Takes a picture of the screen per parameter page of the "front set" window on Xvfb:
#   shot.sh <config_pages_shot> <folder>
set -eu
if [ $# -ne 2 ]; then
    echo "usage: shot.sh <config_pages_shot> <folder>" >&2
    exit 2
fi
mkdir -p "$2"
exec "$(dirname "$0")/../xvfb_run.sh" --screen 1920x1080x24 env QT_QPA_PLATFORM=xcb "$1" --shot "$2"
