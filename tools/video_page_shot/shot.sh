#!/bin/sh
# Pictures of the video parameter page with the channel's live preview, taken by Kelvane on
# Xvfb against devsim in the configuration end-to-end test, and of the image colour panel:
#   shot.sh <build folder> <folder>
# saves <folder>/video_page.png, then config_pages_shot's page_*.png and colour_panel.png.
set -eu
if [ $# -ne 2 ]; then
    echo "usage: shot.sh <build folder> <folder>" >&2
    exit 2
fi
mkdir -p "$2"
out=$(cd "$2" && pwd)
KV_VIDEO_PAGE_SHOT="$out/video_page.png" ctest --test-dir "$1" -R 'ConfigEndToEndTest.VideoPage' --output-on-failure
exec "$(dirname "$0")/../config_pages_shot/shot.sh" "$1/bin/config_pages_shot" "$out"
