#!/usr/bin/env bash
# Fuzzes every reader of outside bytes for a bounded time each, one after another: the wire protocol's frame
# decoder (both message enums), the options file, .glb documents, images through the asset loader and the viewer's
# command line. Configures a clang build in build-fuzz (every source instrumented, ASan and UBSan), writes the seed
# corpora (round-trip samples, the stand-in asset folder's models and textures, the seed files under client/fuzz)
# and runs libFuzzer on each target.
# Usage: scripts/fuzz.sh [seconds per target] [target ...]   (default 60; all targets)
# Targets: proto_decode_fuzz options_parse_fuzz glb_read_fuzz image_decode_fuzz viewer_args_fuzz.
# Corpora grow in build-fuzz/fuzz-corpus/<target>; findings land in build-fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [seconds per target] [target ...]" >&2; exit 2 ;;
esac
shift $(( $# > 0 ? 1 : 0 ))
all=(proto_decode_fuzz options_parse_fuzz glb_read_fuzz image_decode_fuzz viewer_args_fuzz)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
for t in "${targets[@]}"; do
  case " ${all[*]} " in
    *" $t "*) ;;
    *) echo "$0: unknown target $t (one of: ${all[*]})" >&2; exit 2 ;;
  esac
done
build="$root/build-fuzz"
# The stand-in generator runs instrumented too; its deliberate process-lifetime allocations are not findings.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVELKRIN_BUILD_FUZZ=ON -DVELKRIN_BUILD_TESTS=OFF -DVELKRIN_BUILD_BENCH=OFF
fi
needs=("${targets[@]}")
for t in "${targets[@]}"; do
  case "$t" in
    proto_decode_fuzz) needs+=(proto_fuzz_corpus) ;;
    glb_read_fuzz | image_decode_fuzz) needs+=(standin_assets_folder) ;;
  esac
done
cmake --build "$build" --target "${needs[@]}"

program() {
  case "$1" in
    proto_decode_fuzz) echo "$build/shared/fuzz/$1" ;;
    glb_read_fuzz | image_decode_fuzz) echo "$build/engine/fuzz/$1" ;;
    *) echo "$build/client/fuzz/$1" ;;
  esac
}

# Writes the seeds of target $1 into folder $2.
seed() {
  local found
  case "$1" in
    proto_decode_fuzz) "$build/shared/fuzz/proto_fuzz_corpus" "$2" ;;
    options_parse_fuzz) cp "$root"/client/fuzz/seeds/options/* "$2"/ ;;
    viewer_args_fuzz) cp "$root"/client/fuzz/seeds/viewer_args/* "$2"/ ;;
    glb_read_fuzz | image_decode_fuzz)
      local ext=glb
      [ "$1" = image_decode_fuzz ] && ext=png
      found=0
      while IFS= read -r -d '' f; do
        cp "$f" "$2/$(printf '%s' "${f#"$build"/standin-assets/}" | tr '/' '_')"
        found=1
      done < <(find "$build/standin-assets" -name "*.$ext" -print0)
      if [ "$found" -eq 0 ]; then
        echo "$0: no .$ext files in $build/standin-assets to seed $1" >&2
        return 1
      fi
      ;;
  esac
}

max_len() {
  case "$1" in
    proto_decode_fuzz) echo 16384 ;;
    options_parse_fuzz | viewer_args_fuzz) echo 4096 ;;
    image_decode_fuzz) echo 65536 ;;
    glb_read_fuzz) echo 262144 ;;
  esac
}

mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  seeds="$build/fuzz-seeds/$t"
  corpus="$build/fuzz-corpus/$t"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus"
  seed "$t" "$seeds"
  echo "fuzz: $t for ${seconds}s"
  # New inputs go to the first corpus folder; the seeds folder is only read.
  "$(program "$t")" "$corpus" "$seeds" \
    -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-"
done
