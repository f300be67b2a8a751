#!/usr/bin/env bash
# Measures a CI run as CI makes it: a fresh clone of the committed HEAD, `.ci/run` in it, the
# time of each phase (packages, each build, each test run) printed by ./kv at the end, and the
# whole run's wall time.
#   tools/ci_timing.sh [--cores 0,1] [--cold] [--keep] [--log FILE]
#     --cores LIST  pin the run to these CPUs (taskset), as on a 2-core CI machine
#     --cold        no compiler cache (CCACHE_DISABLE=1): the figure that counts
#     --keep        keep the clone (its build folders hold .ninja_log for tools/ninja_top.py)
#     --log FILE    where the run's whole output goes (default: a file in the clone's parent)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cores="" cold=0 keep=0 log=""
while [ $# -gt 0 ]; do
    case "$1" in
        --cores) cores=$2; shift 2 ;;
        --cold) cold=1; shift ;;
        --keep) keep=1; shift ;;
        --log) log=$2; shift 2 ;;
        *) echo "usage: $0 [--cores LIST] [--cold] [--keep] [--log FILE]" >&2; exit 2 ;;
    esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-ci.XXXXXX")
clone=$work/repo
git clone -q "$top" "$clone"
[ -n "$log" ] || log=$work/ci.log
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
[ "$cold" -eq 1 ] && export CCACHE_DISABLE=1
echo "clone $(git -C "$clone" rev-parse --short HEAD) in $clone; cores ${cores:-all}; cache $([ "$cold" -eq 1 ] && echo off || echo on); log $log"
start=$SECONDS
set +e
(cd "$clone" && CI=true "${pin[@]}" bash .ci/run) >"$log" 2>&1 </dev/null
rc=$?
set -e
wall=$((SECONDS - start))
sed -n '/^phase  /,/^total /p' "$log"
grep -E '^tests: [0-9]+ passed' "$log" | tail -n 1 || true
grep -E '^[0-9]+% tests passed|The following tests FAILED' -A 30 "$log" | grep -E '^\s+[0-9]+ - ' || true
printf 'wall %d s (%d min %d s), exit %d\n' "$wall" $((wall / 60)) $((wall % 60)) "$rc"
if [ "$keep" -eq 0 ]; then
    rm -rf "$clone"
fi
exit "$rc"
