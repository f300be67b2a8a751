#!/bin/sh
# Takes the picture of the event list and the log viewer on a real X server (Xvfb):
#   shot.sh <alarm_pages> <out.png> [screen, default 1920x1080x24]
set -eu
if [ $# -ne 2 ] && [ $# -ne 3 ]; then
    echo "usage: shot.sh <alarm_pages> <out.png> [WxHxD]" >&2
    exit 2
fi
exec "$(dirname "$0")/../xvfb_run.sh" --screen "${3:-1920x1080x24}" env QT_QPA_PLATFORM=xcb "$1" --shot "$2"
