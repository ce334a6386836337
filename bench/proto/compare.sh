#!/usr/bin/env bash
# Runs the codec benchmark of an older commit beside the current tree's, alternating them on the same machine, and
# prints each benchmark's median and best CPU time per side with the ratios old/new (above 1: the current tree is
# faster). On a busy machine the best-of ratio is the steadier one: load only ever adds time.
# Usage: bench/proto/compare.sh <base-commit> [rounds=10] [min-time-seconds=0.2] [benchmark-filter]
# The base tree is exported with git archive and built once per commit in build-compare/<sha>; the current tree
# is built in build-compare/current. Both are Release builds of the proto_bench target only.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 <base-commit> [rounds] [min-time-seconds] [filter]" >&2
  exit 2
fi
base=$(git -C "$root" rev-parse --verify "$1^{commit}")
rounds="${2:-10}"
min_time="${3:-0.2}"
filter="${4:-.}"
jobs="${JOBS:-4}"
out="$root/build-compare"
mkdir -p "$out"

build_bench() { # source dir, build dir
  if [ ! -f "$2/CMakeCache.txt" ]; then
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKRIN_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$2" -j"$jobs" --target proto_bench >/dev/null
}

base_src="$out/src-${base:0:12}"
if [ ! -d "$base_src" ]; then
  mkdir -p "$base_src.tmp"
  git -C "$root" archive "$base" | tar -x -C "$base_src.tmp"
  mv "$base_src.tmp" "$base_src"
fi
build_bench "$base_src" "$out/build-${base:0:12}"
build_bench "$root" "$out/current"
old_bin="$out/build-${base:0:12}/bench/proto/proto_bench"
new_bin="$out/current/bench/proto/proto_bench"

results="$out/results"
rm -rf "$results"
mkdir -p "$results"
for ((i = 1; i <= rounds; i++)); do
  # Alternate which side goes first so a drift in machine load does not favour one of them.
  if ((i % 2)); then order="old new"; else order="new old"; fi
  for side in $order; do
    bin=$old_bin
    [ "$side" = new ] && bin=$new_bin
    "$bin" --benchmark_filter="$filter" --benchmark_min_time="$min_time" --benchmark_format=json \
      >"$results/$side-$i.json" 2>/dev/null
  done
  echo "round $i/$rounds done" >&2
done

python3 - "$results" "$rounds" "${base:0:12}" <<'EOF'
import json, statistics, sys
results, rounds, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]
times = {"old": {}, "new": {}}
order = []
for side in times:
    for i in range(1, rounds + 1):
        with open(f"{results}/{side}-{i}.json") as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type") == "aggregate" or "cpu_time" not in b:
                    continue
                name = b["name"]
                if name not in order:
                    order.append(name)
                scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
                times[side].setdefault(name, []).append(b["cpu_time"] * scale)
print(f"CPU time per iteration over {rounds} alternating rounds; old = {base}, new = working tree")
print(f"{'benchmark':30} {'old med us':>11} {'new med us':>11} {'med old/new':>11} {'old min us':>11} {'new min us':>11} {'min old/new':>11}")
for name in order:
    if name not in times["old"] or name not in times["new"]:
        continue
    old, new = times["old"][name], times["new"][name]
    om, nm = statistics.median(old), statistics.median(new)
    ob, nb = min(old), min(new)
    print(f"{name:30} {om:11.3f} {nm:11.3f} {om / nm:11.2f} {ob:11.3f} {nb:11.3f} {ob / nb:11.2f}")
EOF
