#!/bin/sh
# Takes the pictures of the remote playback dialog searching, playing and downloading a
# recording of devsim's Hikvision NVR (and, in kly/, of the maker's DVR), on a real X server (Xvfb)
# of the given screen (1920x1080x24 unless said):
#   shot.sh <program folder> <picture folder> [screen]
set -eu
if [ $# -ne 2 ] && [ $# -ne 3 ]; then
    echo "usage: shot.sh <program folder> <picture folder> [screen]" >&2
    exit 2
fi
bin=$1
out=$2
screen=${3:-1920x1080x24}
mkdir -p "$out"
log=$(mktemp)
"$bin/devsim" --free-ports --quiet >"$log" &
sim=$!
trap 'kill $sim 2>/dev/null; rm -f "$log"' EXIT
i=0
until grep -q '^ready ' "$log"; do
    i=$((i + 1))
    [ $i -lt 200 ] || { echo "devsim did not start" >&2; exit 1; }
    sleep 0.05
done
endpoint=$(sed -n 's/^device hik-nvr family [0-9]* \([0-9.]*:[0-9]*\).*/\1/p' "$log")
"$(dirname "$0")/../xvfb_run.sh" --screen "$screen" env QT_QPA_PLATFORM=xcb "$bin/rplay_shot" \
    --type 6 --endpoint "$endpoint" --password 12345 --channel 1 --out "$out"
endpoint=$(sed -n 's/^device kly-dvr family [0-9]* \([0-9.]*:[0-9]*\).*/\1/p' "$log")
mkdir -p "$out/kly"
"$(dirname "$0")/../xvfb_run.sh" --screen "$screen" env QT_QPA_PLATFORM=xcb "$bin/rplay_shot" \
    --type 1 --endpoint "$endpoint" --password 1234 --channel 0 --out "$out/kly"
