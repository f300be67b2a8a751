#!/bin/sh
# Runs a command on a private X server (Xvfb), Qt on its X platform:
#   xvfb_run.sh [--screen WIDTHxHEIGHTxDEPTH] command [args...]
# Widget tests, end-to-end tests and the screenshot scripts all start their X server here.
#
# The server chooses its own free display number (-displayfd) and gets a cookie of its own, so
# tests started side by side never race for one display number (xvfb-run -a can hand two of
# them the same number, and the loser then meets the other's server: "Authorization required").
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; then
    echo "SKIPPED: Xvfb is not installed (apt-get install xvfb xauth)"
    exit 77
fi

screen=1280x1024x24
if [ "${1:-}" = "--screen" ]; then
    screen=$2
    shift 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/kv-xvfb.XXXXXX") || exit 1
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server reads every cookie in its file whatever display it is written for.
: >"$dir/server"
: >"$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie" || exit 1

mkfifo "$dir/displayfd" || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$dir/server" \
    3>"$dir/displayfd" >"$dir/log" 2>&1 &
server=$!
display=
read -r display <"$dir/displayfd"
if [ -z "$display" ]; then
    echo "the X server did not start:" >&2
    cat "$dir/log" >&2
    exit 1
fi

xauth -q -f "$dir/client" add ":$display" . "$cookie" || exit 1
DISPLAY=":$display" XAUTHORITY="$dir/client" QT_QPA_PLATFORM=xcb "$@"
status=$?
exit $status
