#!/bin/bash
# The media and recording figures on two cores, one benchmark after another, each beside its
# reference (FFmpeg, dd) in the same run. Run it on an otherwise idle machine:
#   tools/media_figures.sh [BUILD] [OUT] [CORES]
# BUILD defaults to build, OUT to media-figures (one file per step and summary.txt with each
# step's start, load and exit status), CORES to 0,1. Needs xvfb-run for the painted cases.
set -u
B=$(realpath "${1:-build}")/bin
O=$(realpath -m "${2:-media-figures}")
C=${3:-0,1}
mkdir -p "$O"
step() {  # step <name> <seconds> <command...>
    local name=$1 limit=$2
    shift 2
    echo "=== $name $(date +%T) $(uptime)" >>"$O/summary.txt"
    timeout "$limit" "$@" >"$O/$name.txt" 2>&1
    echo "=== $name rc=$? $(date +%T)" >>"$O/summary.txt"
}
: >"$O/summary.txt"
step shrink_d1 600 taskset -c "$C" xvfb-run -a -s "-screen 0 1920x1080x24" "$B/bench_media" --painted-only \
    --clip own --rounds 5 --only d1-480x270
step shrink_1080 600 taskset -c "$C" xvfb-run -a -s "-screen 0 1920x1080x24" "$B/bench_media" --painted-only \
    --clip own --rounds 5 --only 1080p-480x270
step enlarge_cif 600 taskset -c "$C" xvfb-run -a -s "-screen 0 1920x1080x24" "$B/bench_media" --painted-only \
    --clip own --rounds 5 --only cif-1920x1080
step enlarge_720p 600 taskset -c "$C" xvfb-run -a -s "-screen 0 1920x1080x24" "$B/bench_media" --painted-only \
    --clip own --rounds 5 --only 720p-1920x1080
step kelvane_16 600 taskset -c "$C" xvfb-run -a -s "-screen 0 1920x1080x24" "$B/bench_kelvane_live" --streams 16 \
    --windows 16 --seconds 10 --repeat 5
step lone 400 taskset -c "$C" "$B/bench_media" --lone --clip own --rounds 3
step recplay 900 taskset -c "$C" "$B/bench_record_play" --reps 5 --dir "$O/rp"
step steps 600 taskset -c "$C" "$B/bench_record_play" --steps 3 --dir "$O/rp"
rm -rf "$O/rp" "$O/rs"
mkdir -p "$O/rs/H" "$O/rs/D"
step recsim 200 taskset -c "$C" "$B/recsim" --home "$O/rs/H" --folder "D=$O/rs/D" --channels 32 --mbps 4 \
    --seconds 60
rm -rf "$O/rs"
mkdir -p "$O/rs"
step dd 120 bash -c "time taskset -c $C dd if=/dev/zero of=$O/rs/dd.bin bs=2M count=480 oflag=direct conv=fdatasync"
rm -rf "$O/rs"
step pool 2400 taskset -c "$C" "$B/bench_media" --streams-only --clip own --quick --ladder 0.65:0.05
echo "=== all done $(date +%T)" >>"$O/summary.txt"
