#!/usr/bin/env bash
# Wall-clock frame time of two builds' renderers on a frame each, in turns: each round draws FRAME_A with REPLAY_A
# and FRAME_B with REPLAY_B (the order swapped every other round), times the frames after the first five, and
# prints both medians and their ratio; the summary is the median ratio over the rounds. Short turns follow a shared
# machine's load better than whole game scenes do. Frames come from `frame_bench --dump`; for the code before a
# change, dump its own client's frame of the same scene.
#
#   bench/frame/alternate_replays.sh REPLAY_A FRAME_A REPLAY_B FRAME_B [ROUNDS] [FRAMES]
set -euo pipefail
replay_a=$1
frame_a=$2
replay_b=$3
frame_b=$4
rounds=${5:-10}
frames=${6:-40}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
time_one() { # replay frame -> median ms
  "$1" "$2" "$out/shot.png" --frames "$frames" 2>/dev/null | sed -n 's/^timed .*median \([0-9.]*\) ms.*/\1/p'
}
ratios=()
for ((r = 1; r <= rounds; ++r)); do
  if ((r % 2 == 1)); then
    a=$(time_one "$replay_a" "$frame_a")
    b=$(time_one "$replay_b" "$frame_b")
  else
    b=$(time_one "$replay_b" "$frame_b")
    a=$(time_one "$replay_a" "$frame_a")
  fi
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')
  ratios+=("$ratio")
  echo "round $r: A ${a} ms, B ${b} ms, A/B ${ratio}"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "median A/B over %d rounds: %.3f (range %.3f..%.3f)\n", NR, m, v[1], v[NR] }'
