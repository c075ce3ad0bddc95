#!/bin/sh
# AddressSanitizer and UndefinedBehaviorSanitizer: build-sanitize/
# (KYMLOR_SANITIZE_BUILD_DIR).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KYMLOR_SANITIZE_BUILD_DIR:-$root/build-sanitize}
jobs=${KYMLOR_JOBS:-2}
sh "$root/scripts/setup-debian.sh"

# -O1 keeps the instrumented tests quick without slowing the build much.
cmake -S "$root" -B "$build" -G Ninja -DKYMLOR_BUILD_TESTS=ON -DKYMLOR_BUILD_BENCH=OFF \
    -DKYMLOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1"
ninja -C "$build" -j "$jobs"
cd "$build" && \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest -j "$jobs" --timeout 120 --output-on-failure
