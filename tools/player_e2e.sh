#!/bin/sh
# The long form of Player's end-to-end run on recordings Kelvane makes: 16 simulator channels
# recorded for two minutes onto a drive folder on a tmpfs, found on Player's calendar, a day
# search, play-at-time of all 16 on one recorded second, a seek of all 16 from the time line and
# a 30 s cut of four channels exported as four AVI files that ffprobe measures.
# Usage: tools/player_e2e.sh [build folder] [channels] [seconds]
set -eu
build=${1:-build}
channels=${2:-16}
seconds=${3:-120}
drive=$(mktemp -d /dev/shm/kv-player-e2e.XXXXXX)
trap 'rm -rf "$drive"' EXIT
KV_PLAYER_E2E_CHANNELS=$channels KV_PLAYER_E2E_SECONDS=$seconds KV_PLAYER_E2E_DRIVE=$drive/D \
QT_QPA_PLATFORM=offscreen KV_BIN_DIR=$(cd "$build/bin" && pwd) KV_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd) \
  "$build/tests/player_window_test" --gtest_filter='PlayerOnKelvaneRecordings.*'
