#!/bin/sh
# Pictures of the screen with motion areas and privacy masks over moving video, on Xvfb:
#   shot.sh <build folder> <folder>
# region_shot.png files come from the pages over a test picture; devsim_masks.png from Kelvane
# against the devsim program, the masks over the simulated camera's live video (the end-to-end
# test saves it).
set -eu
if [ $# -ne 2 ]; then
    echo "usage: shot.sh <build folder> <folder>" >&2
    exit 2
fi
mkdir -p "$2"
out=$(cd "$2" && pwd)
"$(dirname "$0")/../xvfb_run.sh" --screen 1920x1080x24 env QT_QPA_PLATFORM=xcb "$1/bin/region_shot" --shot "$out"
build=$(cd "$1" && pwd)
KV_REGION_SHOT="$out/devsim_masks.png" KV_SOURCE_DIR="$(cd "$(dirname "$0")/../.." && pwd)" KV_BIN_DIR="$build/bin" \
    QT_QPA_PLATFORM=offscreen "$build/tests/kv_deviceconfig_end_to_end_test" \
    --gtest_filter='*AMaskDrawnOverTheLiveVideoReachesTheDevice'
