#!/usr/bin/env bash
# Instructions one replayed frame costs, per kind of thread, counted by callgrind (no wall-clock noise): the issuing
# thread (the renderer and the driver's vertex shading and binning) and the driver's rasterizer threads together.
#
#   bench/frame/count_instructions.sh BUILD/bench/frame/frame_replay FRAME_FILE
set -euo pipefail
replay=$1
frame=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
xvfb-run -a -s "-screen 0 1920x1080x24" valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes \
  --callgrind-out-file="$out/cg" "$replay" "$frame" "$out/shot.png" --frames 6 >"$out/log" 2>&1 ||
  { cat "$out/log" >&2; exit 1; }
# One file per thread: thread 1 issues; the others are the driver's rasterizer threads (and idle helpers counting
# next to nothing).
awk '/^totals:/ { n = FILENAME; sub(/.*-/, "", n); if (n + 0 == 1) issue += $2; else raster += $2 }
     END { printf "issuing thread %.1f M instructions, rasterizer threads %.1f M instructions\n", issue / 1e6, raster / 1e6 }' \
  "$out"/cg-*
