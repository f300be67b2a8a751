#!/bin/sh
# Takes a picture of the screen per parameter page of the "front set" window on Xvfb:
#   shot.sh <config_pages_shot> <folder> [screen, default 1920x1080x24]
set -eu
if [ $# -ne 2 ] && [ $# -ne 3 ]; then
    echo "usage: shot.sh <config_pages_shot> <folder> [WxHxD]" >&2
    exit 2
fi
mkdir -p "$2"
exec "$(dirname "$0")/../xvfb_run.sh" --screen "${3:-1920x1080x24}" env QT_QPA_PLATFORM=xcb "$1" --shot "$2"
