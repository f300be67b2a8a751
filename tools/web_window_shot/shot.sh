#!/usr/bin/env bash
# Pictures of the device web configuration window showing a device's page served on 127.0.0.1,
# and of the remote configuration window without its component.
#   tools/web_window_shot/shot.sh [build dir] [output dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
out=${2:-$build/shots}
mkdir -p "$out"
log=$(mktemp)
python3 "$top/tools/web_window_shot/device_page.py" admin '~~~~~~~' "$log" > "$log.port" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$log" "$log.port"' EXIT
for _ in $(seq 100); do [ -s "$log.port" ] && break; sleep 0.1; done
port=$(head -n 1 "$log.port")
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --no-sandbox}"
"$(dirname "$0")/../xvfb_run.sh" --screen 1280x800x24 "$build/bin/web_window_shot" web "$port" admin '~~~~~~~' "$out/web_window.png"
"$(dirname "$0")/../xvfb_run.sh" --screen 1280x800x24 "$build/bin/web_window_shot" component "$out/remote_config.png"
echo "device requests:"
cat "$log"
