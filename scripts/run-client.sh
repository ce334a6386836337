#!/usr/bin/env bash
# Installs what the project needs, builds the client and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
echo "run-client: the client program is not built yet; only the shared library and its tests exist so far." >&2
exit 1
