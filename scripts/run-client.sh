#!/usr/bin/env bash
# Installs what the project needs, builds the client and starts it. It runs in the build's "run" folder, where its
# options.json is kept; its log files go to the "logs" folder beside the program. The asset folder is the game's own
# client/assets when present, else the stand-in folder the build generates. VELKRIN_* developer switches in the
# environment pass through.
#
# Usage: scripts/run-client.sh [--local-server]
#   --local-server  also start the scripted test server on 127.0.0.1:25000, where the join screen's
#                   "Local Server" button connects, and stop it when the client exits. Its events go to
#                   "local-server-<port>.log" in the run folder.
#                   VELKRIN_LOCAL_PORT=<port> starts it on that port instead. "Local Server" still connects to
#                   25000: type 127.0.0.1:<port> into the join screen's address field and press "Connect".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
local_server=0
for arg in "$@"; do
  case "$arg" in
    --local-server) local_server=1 ;;
    -h | --help) sed -n '/^# Usage:/,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "$0: unknown option $arg (see --help)" >&2; exit 2 ;;
  esac
done
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${VELKRIN_BUILD_DIR:-$root/build}"
run="$build/run"
mkdir -p "$run"
if [ ! -e "$run/assets" ] || [ -L "$run/assets" ]; then
  if [ -e "$root/client/assets/models" ]; then
    ln -sfn "$root/client/assets" "$run/assets"
  elif [ -d "$build/standin-assets/models" ]; then
    ln -sfn "$build/standin-assets" "$run/assets"
  fi
fi
cd "$run"
client="$build/client/src/velkringame"
if [ "$local_server" -eq 0 ]; then
  exec "$client"
fi

port="${VELKRIN_LOCAL_PORT:-25000}"
log="$run/local-server-$port.log"
server_pid=""
client_pid=""
stop_all() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

"$build/tools/test_server/velkrin_test_server" --port "$port" >"$log" 2>&1 &
server_pid=$!
# The server prints "listening <address>" once it accepts connections, or its error and ends.
until grep -q '^listening ' "$log" 2>/dev/null; do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    server_pid=""
    echo "$0: the local server could not start on port $port: $(cat "$log")" >&2
    exit 1
  fi
  sleep 0.1
done
echo "local server: $(sed -n 's/^listening //p' "$log") (a scripted stand-in world, not the game; events in $log)"
if [ "$port" != 25000 ]; then
  echo "on the join screen type 127.0.0.1:$port and press \"Connect\" (\"Local Server\" connects to port 25000)"
fi

"$client" &
client_pid=$!
status=0
wait "$client_pid" || status=$?
client_pid=""
exit "$status"
