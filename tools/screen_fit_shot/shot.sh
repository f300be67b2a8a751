#!/bin/sh
# Pictures of the "front set" window, the remote playback dialog and the longest notices on the
# screens operators have, on Xvfb:
#   shot.sh <screen_fit_shot> <folder>
set -eu
if [ $# -ne 2 ]; then
    echo "usage: shot.sh <screen_fit_shot> <folder>" >&2
    exit 2
fi
mkdir -p "$2"
for size in 1280x800 1366x768 1920x1080; do
    "$(dirname "$0")/../xvfb_run.sh" --screen ${size}x24 env QT_QPA_PLATFORM=xcb "$1" "$2"
done
