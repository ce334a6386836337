#!/usr/bin/env bash
# Runs a bench binary of an older commit beside the current tree's, alternating them on the same machine, and prints
# each figure's median and best per side with the ratios old/new (above 1: the current tree is faster), and the range
# that holds 90% of the median ratios of the rounds drawn again at random (a ratio whose range holds 1 is within
# noise). On a busy machine the best-of ratio is the steadier one: load only ever adds time.
#
# Usage: bench/compare.sh <base-commit> <crowd|frame|engine_core> [rounds=8] [-- bench arguments]
#   bench/compare.sh a48ed66 crowd 10
#   bench/compare.sh a48ed66 frame 4 -- --scenes game --scales 1 --players 500
# The base tree is exported with git archive and built once per commit in build-compare/<sha>; the current tree in
# build-compare/current (Release, no tests). BASE_BUILD / NEW_BUILD name ready build folders instead. The crowd and
# frame benches need a display: the script runs them under xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 <base-commit> <crowd|frame|engine_core> [rounds] [-- bench arguments]" >&2
  exit 2
fi
base=$(git -C "$root" rev-parse --verify "$1^{commit}")
bench="$2"
shift 2
rounds=8
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  rounds="$1"
  shift
fi
[ $# -gt 0 ] && [ "$1" = "--" ] && shift
case "$bench" in
  crowd) target=crowd_bench path=bench/crowd/crowd_bench ;;
  frame) target=frame_bench path=bench/frame/frame_bench ;;
  engine_core) target=engine_core_bench path=bench/engine_core/engine_core_bench ;;
  *) echo "$0: unknown bench $bench (crowd, frame or engine_core)" >&2; exit 2 ;;
esac
jobs="${JOBS:-4}"
out="$root/build-compare"
mkdir -p "$out"

build_bench() { # source dir, build dir
  if [ ! -f "$2/CMakeCache.txt" ]; then
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKRIN_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$2" -j"$jobs" --target "$target" >/dev/null
}

old_build="${BASE_BUILD:-}"
if [ -z "$old_build" ]; then
  base_src="$out/src-${base:0:12}"
  if [ ! -d "$base_src" ]; then
    mkdir -p "$base_src.tmp"
    git -C "$root" archive "$base" | tar -x -C "$base_src.tmp"
    mv "$base_src.tmp" "$base_src"
  fi
  old_build="$out/build-${base:0:12}"
  build_bench "$base_src" "$old_build"
fi
new_build="${NEW_BUILD:-}"
if [ -z "$new_build" ]; then
  new_build="$out/current"
  build_bench "$root" "$new_build"
fi

results="$out/results-$bench"
rm -rf "$results"
mkdir -p "$results"
args=("$@")
regex_quote() { printf '%s' "$1" | sed 's/[][\\.^$*+?(){}|]/\\&/g'; }
names=()
if [ "$bench" = engine_core ]; then
  # The current tree's benchmarks that the arguments select (a later --benchmark_filter overrides theirs per run).
  mapfile -t names < <("$new_build/$path" "${args[@]}" --benchmark_list_tests=true 2>/dev/null)
  if [ ${#names[@]} -eq 0 ]; then
    echo "$0: the arguments select no benchmark" >&2
    exit 2
  fi
fi
for ((i = 1; i <= rounds; i++)); do
  # Alternate which side goes first so a drift in machine load does not favour one of them.
  if ((i % 2)); then order="old new"; else order="new old"; fi
  for side in $order; do
    bin="$old_build/$path"
    [ "$side" = new ] && bin="$new_build/$path"
    if [ "$bench" = engine_core ]; then
      # Each benchmark in a process of its own: the C library's allocator keeps what earlier ones freed (and raises
      # its thresholds after freeing large blocks), which made a later benchmark's figure depend on which ran before
      # it and on how the code before it allocated.
      k=0
      for name in "${names[@]}"; do
        k=$((k + 1))
        out_file="$results/$side-$i.$k.json"
        "$bin" --benchmark_format=json "${args[@]}" --benchmark_filter="^$(regex_quote "$name")\$" \
          >"$out_file" 2>/dev/null || true
        # An older tree may lack a benchmark: its row is left out of the table, and said here once.
        if [ "$i" -eq 1 ] && ! grep -q '"run_type"' "$out_file"; then
          echo "$0: the $side build gives no figure for $name (not in its tree, or it failed)" >&2
        fi
      done
    else
      xvfb-run -a -s "-screen 0 1920x1080x24" "$bin" "${args[@]}" >"$results/$side-$i.out" 2>/dev/null
    fi
  done
  echo "round $i/$rounds done" >&2
done

python3 - "$results" "$rounds" "${base:0:12}" "$bench" <<'EOF'
import glob, json, random, re, statistics, sys
results, rounds, base, bench = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def figures(text):
    """Named figures (ms) of one run's output, in the order they appear."""
    out = {}
    if bench == "engine_core":
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
        for b in json.loads(text)["benchmarks"]:
            if b.get("run_type") != "aggregate" and "cpu_time" in b:
                out[b["name"]] = b["cpu_time"] * scale[b.get("time_unit", "ns")]
        return out
    block = None
    for line in text.splitlines():
        if bench == "crowd":
            m = re.match(r"(\d+) characters, .*engine CPU ([\d.]+) ms/frame = update ([\d.]+) \+ renderer preparation ([\d.]+)", line)
            if m:
                block = m.group(1)
                out[f"{block}: engine CPU"] = float(m.group(2))
                out[f"{block}: update"] = float(m.group(3))
                out[f"{block}: renderer preparation"] = float(m.group(4))
                continue
            m = re.match(r"\s+per frame: median ([\d.]+) ms, best ([\d.]+) ms", line)
            if m and block:
                out[f"{block}: median frame"] = float(m.group(1))
                continue
            m = re.match(r"\s{2}(\w+)\s+([\d.]+) ms$", line)
            if m and block:
                out[f"{block}: {m.group(1)}"] = float(m.group(2))
        else:
            m = re.match(r"(\w[\w ]*?)\s+([\d.]+) ms\s+([\d.]+) ms\s+[\d.]+x\s+([\d.]+) ms", line)
            if m and not line.startswith("floor"):
                out[f"{m.group(1)}: frame median"] = float(m.group(2))
                out[f"{m.group(1)}: render cpu"] = float(m.group(4))
                continue
            m = re.match(r"\s{2}(\w[\w ]*?): median ([\d.]+) ms, p95 ([\d.]+) ms, mean ([\d.]+) ms \(renderer preparation ([\d.]+)\)", line)
            if m:
                block = m.group(1)
                out[f"{block}: engine CPU median"] = float(m.group(2))
                out[f"{block}: engine CPU mean"] = float(m.group(4))
                out[f"{block}: renderer preparation"] = float(m.group(5))
                continue
            m = re.match(r"\s{4}(\w+)\s+([\d.]+) ms", line)
            if m and block and m.group(1) != "render_frame":
                out[f"{block}: {m.group(1)}"] = float(m.group(2))
    return out

def outputs(side, i):
    """The outputs of one side's round: one file, or one per benchmark in the order they ran."""
    if bench != "engine_core":
        return [f"{results}/{side}-{i}.out"]
    return sorted(glob.glob(f"{results}/{side}-{i}.*.json"), key=lambda p: int(p.rsplit(".", 2)[1]))

times = {"old": {}, "new": {}}
order = []
for side in times:
    for i in range(1, rounds + 1):
        for path in outputs(side, i):
            with open(path) as f:
                text = f.read()
            try:
                found = figures(text)
            except ValueError:
                continue  # a benchmark that failed or that the older tree does not have (said as it ran)
            for name, ms in found.items():
                if name not in order:
                    order.append(name)
                times[side].setdefault(name, []).append(ms)
print(f"{bench}: ms over {rounds} alternating rounds; old = {base}, new = working tree")
def spread(old, new):
    """5th and 95th percentile of the median ratio over rounds drawn again with replacement."""
    rng = random.Random(1)
    ratios = sorted(statistics.median(rng.choices(old, k=len(old))) / max(1e-9, statistics.median(rng.choices(new, k=len(new))))
                    for _ in range(1000))
    return ratios[50], ratios[949]

print(f"{'figure':44} {'old med':>9} {'new med':>9} {'old/new':>8} {'90% range':>11} {'old best':>9} {'new best':>9} {'old/new':>8}")
for name in order:
    old, new = times["old"].get(name), times["new"].get(name)
    if not old or not new:
        continue
    om, nm, ob, nb = statistics.median(old), statistics.median(new), min(old), min(new)
    ratio = lambda a, b: f"{a / b:8.2f}" if b > 0 else f"{'-':>8}"
    lo, hi = spread(old, new)
    print(f"{name:44} {om:9.3f} {nm:9.3f} {ratio(om, nm)} {lo:5.2f}-{hi:<5.2f} {ob:9.3f} {nb:9.3f} {ratio(ob, nb)}")
EOF
