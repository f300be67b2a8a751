#!/bin/sh
# Takes the gallery's picture on a real X server (Xvfb):
#   shot.sh <brisolt_gallery> <out.png> [gallery options, e.g. --page toolkit --again b.png]
set -eu
if [ $# -lt 2 ]; then
    echo "usage: shot.sh <brisolt_gallery> <out.png> [options]" >&2
    exit 2
fi
gallery=$1
out=$2
shift 2
exec "$(dirname "$0")/../xvfb_run.sh" --screen 1280x1024x24 env QT_QPA_PLATFORM=xcb "$gallery" --shot "$out" "$@"
