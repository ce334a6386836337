#!/usr/bin/env bash
# The tree's habits, checked: every tracked C++ file as clang-format writes it, a build that turns every compiler
# warning into an error (VELKRIN_WERROR), and clang-tidy's checks from .clang-tidy over every source the build
# compiles. Fails on the first step that finds anything and prints what it found.
# Usage: scripts/lint.sh [format] [warnings] [tidy] [path ...]   (default: all three, in that order, on the whole tree)
# Paths (files or folders) narrow format and tidy to the C++ files under them: clang-tidy then reads the sources
# under them and reports only findings located under them (a header's finding shows through a source under the
# paths that includes it). The warnings step always builds the whole tree.
# VELKRIN_BUILD_DIR picks the build folder (default build/, configured with VELKRIN_WERROR=ON by the warnings step);
# VELKRIN_LINT_JOBS caps the parallel clang-tidy and compile jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELKRIN_BUILD_DIR:-$root/build}"
jobs="${VELKRIN_LINT_JOBS:-$(nproc)}"
steps=()
paths=()
for a in "$@"; do
  case "$a" in
    format | warnings | tidy) steps+=("$a") ;;
    *)
      [ -e "$a" ] || { echo "usage: $0 [format] [warnings] [tidy] [path ...]; no such path: $a" >&2; exit 2; }
      paths+=("$(realpath "$a")")
      ;;
  esac
done
[ ${#steps[@]} -eq 0 ] && steps=(format warnings tidy)
# The paths relative to the tree's root, for git and for the findings' locations.
rel=()
for p in "${paths[@]}"; do
  case "$p" in
    "$root") rel+=(.) ;;
    "$root"/*) rel+=("${p#"$root"/}") ;;
    *) echo "lint: $p is outside the tree" >&2; exit 2 ;;
  esac
done
cd "$root"

step_format() {
  local out
  local files
  files=$(git ls-files -- "${rel[@]}" | grep -E '\.(cpp|hpp|h)$' || true)
  [ -n "$files" ] || { echo "lint: no C++ files to format-check"; return 0; }
  out=$(printf '%s\n' "$files" | tr '\n' '\0' | xargs -0 clang-format --dry-run -Werror 2>&1) || {
    printf '%s\n' "$out"
    echo "lint: clang-format differs in: $(printf '%s\n' "$out" | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u | tr '\n' ' ')" >&2
    echo "lint: fix with clang-format -i on those files" >&2
    return 1
  }
  echo "lint: format clean ($(printf '%s\n' "$files" | wc -l) files)"
}

step_warnings() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKRIN_WERROR=ON
  else
    cmake -S "$root" -B "$build" -DVELKRIN_WERROR=ON >/dev/null
  fi
  cmake --build "$build" --parallel "$jobs"
  echo "lint: build clean under -Werror"
}

# One clang-tidy per source, in parallel; each writes its own file so the findings are not interleaved. A header's
# finding comes once per source that includes it: they are merged by location.
step_tidy() {
  [ -f "$build/compile_commands.json" ] || { echo "lint: no $build/compile_commands.json; run the warnings step" >&2; return 1; }
  local out
  out=$(mktemp -d)
  trap 'rm -rf "$out"' RETURN
  # Generated sources (in the build folder) are not ours to tidy.
  python3 - "$build/compile_commands.json" "$root" "$build" "${paths[@]}" >"$out/files" <<'EOF'
import json, os, sys
entries, root, build = json.load(open(sys.argv[1])), os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
within = [os.path.realpath(p) for p in sys.argv[4:]] or [root]
files = {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in entries}
for f in sorted(files):
    if f.startswith(root + os.sep) and not f.startswith(build + os.sep) and \
            any(f == p or f.startswith(p.rstrip(os.sep) + os.sep) for p in within):
        print(f)
EOF
  [ -s "$out/files" ] || { echo "lint: no compiled sources under the paths"; return 0; }
  local start=$SECONDS
  tr '\n' '\0' <"$out/files" | xargs -0 -n 1 -P "$jobs" sh -c \
    'clang-tidy -p "$1" --quiet "$3" >"$2/$(printf %s "$3" | md5sum | cut -c1-16).txt" 2>/dev/null || true' \
    sh "$build" "$out"
  # Locations relative to the root, with "dir/../" folded, so that one finding has one spelling.
  cat "$out"/*.txt 2>/dev/null | grep -E '^/.+:[0-9]+:[0-9]+: (warning|error): ' |
    python3 -c 'import os, sys
root = sys.argv[1]
for line in sys.stdin:
    path, rest = line.split(":", 1)
    sys.stdout.write(os.path.relpath(os.path.normpath(path), root) + ":" + rest)' "$root" |
    sort -u -t: -k1,1 -k2,2n -k3,3n >"$out/all" || true
  if [ ${#paths[@]} -eq 0 ]; then
    cp "$out/all" "$out/findings"
    # A finding without a location (clang-tidy 14 gives some for names the compiler made up) counts too.
    cat "$out"/*.txt 2>/dev/null | grep -E '^(warning|error): ' | sort -u >>"$out/findings" || true
  else
    # Only the findings located under the paths; one without a location cannot be placed, so it is left to the
    # whole tree's run.
    printf '%s\n' "${rel[@]}" >"$out/paths"
    awk 'NR == FNR { p[NR] = $0; n = NR; next }
         { f = $0; sub(/:.*/, "", f)
           for (i = 1; i <= n; i++) if (p[i] == "." || f == p[i] || index(f, p[i] "/") == 1) { print; next } }' \
      "$out/paths" "$out/all" >"$out/findings"
  fi
  local n
  n=$(wc -l <"$out/findings")
  echo "lint: clang-tidy read $(wc -l <"$out/files") sources in $((SECONDS - start)) s with $jobs jobs"
  if [ "$n" -gt 0 ]; then
    cat "$out/findings"
    echo "lint: $n clang-tidy findings, per file:" >&2
    cut -d: -f1 "$out/findings" | sort | uniq -c | sort -rn >&2
    return 1
  fi
  echo "lint: clang-tidy clean"
}

for s in "${steps[@]}"; do
  "step_$s"
done
