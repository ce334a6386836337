#!/usr/bin/env bash
# Fuzzes the wire protocol's frame decoder (both message enums) for a bounded time: configures a clang build in
# build-fuzz, writes the seed corpus from the round-trip samples, and runs libFuzzer with ASan and UBSan.
# Usage: scripts/fuzz.sh [seconds]   (default 60). Findings land in build-fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac
build="$root/build-fuzz"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVELKRIN_BUILD_FUZZ=ON -DVELKRIN_BUILD_TESTS=OFF -DVELKRIN_BUILD_BENCH=OFF
fi
cmake --build "$build" --target proto_decode_fuzz proto_fuzz_corpus

seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
rm -rf "$seeds"
mkdir -p "$corpus" "$build/artifacts"
"$build/shared/fuzz/proto_fuzz_corpus" "$seeds"

# New inputs go to the first corpus folder; the seeds folder is only read.
exec "$build/shared/fuzz/proto_decode_fuzz" "$corpus" "$seeds" \
  -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/"
