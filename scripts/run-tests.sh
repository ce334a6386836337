#!/usr/bin/env bash
# Installs what the project needs, builds everything and runs every test. Tests that draw run under a private
# X server (Xvfb) with Mesa's software OpenGL.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${VELKRIN_BUILD_DIR:-$root/build}"
cd "$build"
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
# Software GL: few threads per test since tests run in parallel; hold the code to OpenGL 3.3.
export LP_NUM_THREADS=2 MESA_GL_VERSION_OVERRIDE=3.3 MESA_GLSL_VERSION_OVERRIDE=330
exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --timeout 600 -j "$jobs" "$@"
