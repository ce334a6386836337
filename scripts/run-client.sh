#!/usr/bin/env bash
# Installs what the project needs, builds the client and starts it. It runs in the build's "run" folder, where its
# options.json is kept; its log files go to the "logs" folder beside the program. The asset folder is the game's own
# client/assets when present, else the stand-in folder the build generates. VELKRIN_* developer switches in the
# environment pass through.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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
exec "$build/client/src/velkringame"
