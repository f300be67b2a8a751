#!/usr/bin/env bash
# What "./kv run" does after the build: Kelvane with a ready home against the device simulator.
#   run_kelvane.sh <build folder> [Kelvane options...]
# - A display is needed; without one it says what to do and ends.
# - The simulator with the shipped world is started unless one answers already at the world's
#   control address; one started here is stopped when Kelvane ends.
# - The home (KELVANE_HOME, default <build>/home) gets an automatic login, record drive D on its
#   folder record/D (chosen on the system disk) and a group file that fills the grid with the
#   simulator's devices, unless it has its own files already.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
bin=$build/bin
world=$bin/worlds/default.xml

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<'TEXT'
Kelvane shows live video in a window, but this session has no display (neither DISPLAY nor
WAYLAND_DISPLAY is set). Either:
  - run ./kv run from a terminal of a desktop session, or
  - run it on a virtual X server:   xvfb-run -a -s "-screen 0 1920x1080x24" ./kv run
    (a picture of it: KELVANE_CONTROL=1, then send "screenshot FILE" to <home>/control.sock), or
  - run it without any screen:      QT_QPA_PLATFORM=offscreen ./kv run   (nothing is shown;
    Ctrl+C ends it).
TEXT
    exit 1
fi

home=${KELVANE_HOME:-$build/home}
mkdir -p "$home"
control=$(sed -n 's/.*<world[^>]*address="\([^"]*\)"[^>]*controlPort="\([0-9]*\)".*/\1:\2/p' "$world" | head -n 1)

simulator=""
stop_simulator() {
    if [ -n "$simulator" ] && kill -0 "$simulator" 2>/dev/null; then
        kill -TERM "$simulator" 2>/dev/null || true
        wait "$simulator" 2>/dev/null || true
        echo "simulator stopped"
    fi
}
trap stop_simulator EXIT
trap 'exit 130' INT TERM

if "$bin/devsimctl" --control "$control" list >/dev/null 2>&1; then
    echo "using the device simulator that answers at $control"
else
    "$bin/devsim" --world "$world" --quiet >"$home/devsim.log" 2>&1 &
    simulator=$!
    for _ in $(seq 1 100); do
        grep -q '^ready control' "$home/devsim.log" 2>/dev/null && break
        kill -0 "$simulator" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q '^ready control' "$home/devsim.log" 2>/dev/null; then
        echo "the device simulator did not start (see $home/devsim.log):" >&2
        tail -n 5 "$home/devsim.log" >&2 || true
        exit 1
    fi
    echo "device simulator started with $world (stopped with Kelvane)"
fi

"$bin/kvdemohome" --world "$world" --home "$home"
echo "Kelvane: home $home"
status=0
KELVANE_HOME=$home "$bin/Kelvane" "$@" || status=$?
exit "$status"
