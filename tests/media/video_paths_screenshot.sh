#!/bin/sh
# Screenshots of the two ways the video window shows pictures (CPU converter on the left, the
# GPU shader on the right), on Xvfb with Mesa's software OpenGL: a grid cell, an enlargement
# and a zoom; and an enlargement painted straight into the window around an opaque child and
# under a paint hook's square. Usage: tests/media/video_paths_screenshot.sh BUILD_DIR OUT_DIR
set -eu
build=${1:-build}
out=${2:-/tmp/kv-video-paths}
mkdir -p "$out"
KV_SCREENSHOT_DIR=$(cd "$out" && pwd) "$(dirname "$0")/../../tools/xvfb_run.sh" \
    "$build/tests/media_widget_test" --gtest_filter='*GpuAndCpuPathsShowTheSamePicture*:*CpuPathEnlargesOnlyWhereThePaintMayDraw*'
ls "$out"/video_paths_*.png "$out"/video_enlarged_child_osd.png
