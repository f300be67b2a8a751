#!/bin/sh
# Pictures of every page of the local settings window, at 1920x1080 and 1280x720 unless screen
# sizes are given:
#   shot.sh <build folder> <out folder> [WxH ...]
# A fresh home from kvdemohome (the simulator's default world listed, record drive D) is used;
# the devices need not answer for the pages to show their channels.
set -eu
if [ $# -lt 2 ]; then
    echo "usage: shot.sh <build folder> <out folder> [WxH ...]" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)/bin
out=$2
shift 2
sizes=${*:-1920x1080 1280x720}
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
# A runtime folder of its own: a Kelvane already running for this user holds the single-instance
# lock of the usual one.
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$home" "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
"$bin/kvdemohome" --world "$bin/worlds/default.xml" --home "$home" >/dev/null
for size in $sizes; do
    "$(dirname "$0")/../xvfb_run.sh" --screen ${size}x24 /usr/bin/python3 "$here/shot.py" "$bin/Kelvane" "$home" "$out/$size"
done
