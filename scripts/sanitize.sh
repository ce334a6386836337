#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer (the project's compiler, optimised with
# debug info) in build-sanitize and runs the whole test suite with them: a memory error, a leak or undefined
# behaviour fails the test it happens in. Leaks that belong to the system's GL driver and bus library, not to us,
# are suppressed by name (scripts/lsan.supp). Tests that draw run under a private X server.
# Usage: scripts/sanitize.sh [ctest arguments]   (e.g. -R RenderExtract)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELKRIN_SANITIZE_DIR:-$root/build-sanitize}"
# The GL driver stays loaded in the tests that draw: unloaded at exit, the memory it keeps for the process's life
# looks leaked and names no library. (Preloaded before ASan's runtime, which then must not insist on coming first; the
# driver defines no allocation function the runtime intercepts.)
preload=$(find /usr/lib -name swrast_dri.so -print -quit 2>/dev/null || true)
# GCC, as the main build (clang 14, the fuzz build's, lacks C++20 features the client uses). Debug info is kept
# compressed (-gz): each test program links the whole client with it, and uncompressed the build took 16 GB of disk
# (8.7 GB compressed); the reports still name files and lines.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -gz" \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -gz" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined -gz" \
  -DVELKRIN_BUILD_TESTS=ON -DVELKRIN_BUILD_BENCH=OFF -DVELKRIN_BUILD_FUZZ=OFF \
  "-DVELKRIN_DISPLAY_TEST_PRELOAD=$preload" >/dev/null
# The stand-in asset generator runs instrumented during the build; its process-lifetime allocations are not findings.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" --parallel "$(nproc)"
cd "$build"
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
# Fatal signals go to the program's own handler (it reports them, and its tests check that report); memory errors are
# caught by the instrumentation before they become signals.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:verify_asan_link_order=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=${VELKRIN_PRINT_SUPPRESSIONS:-0}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Software GL: few threads per test since tests run in parallel; hold the code to OpenGL 3.3.
export LP_NUM_THREADS=2 MESA_GL_VERSION_OVERRIDE=3.3 MESA_GLSL_VERSION_OVERRIDE=330
exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --timeout 600 -j "$jobs" "$@"
