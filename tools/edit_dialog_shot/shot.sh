#!/bin/sh
# Takes the pictures of the device edit dialog's reconnect states and of the recording notice
# tip on a real X server (Xvfb):
#   shot.sh <edit_dialog_shot> <folder>
set -eu
if [ $# -ne 2 ]; then
    echo "usage: shot.sh <edit_dialog_shot> <folder>" >&2
    exit 2
fi
mkdir -p "$2"
exec "$(dirname "$0")/../xvfb_run.sh" --screen 1920x1080x24 env QT_QPA_PLATFORM=xcb "$1" --shot "$2"
