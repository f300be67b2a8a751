#!/bin/sh
# Takes the gallery's picture on a real X server (Xvfb): shot.sh <brisolt_gallery> <out.png>
set -eu
if [ $# -ne 2 ]; then
    echo "usage: shot.sh <brisolt_gallery> <out.png>" >&2
    exit 2
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$1" --shot "$2"
