#!/bin/sh
# ThreadSanitizer: the whole suite built again in build-thread/
# (KYMLOR_THREAD_BUILD_DIR); any report fails its test.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KYMLOR_THREAD_BUILD_DIR:-$root/build-thread}
jobs=${KYMLOR_JOBS:-2}
sh "$root/scripts/setup-debian.sh" libtsan2

# -O1 keeps the instrumented tests quick without slowing the build much.
cmake -S "$root" -B "$build" -G Ninja -DKYMLOR_BUILD_TESTS=ON -DKYMLOR_BUILD_BENCH=OFF \
    -DKYMLOR_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1"
ninja -C "$build" -j "$jobs"
# Instrumented threads run several times slower than in build/.
cd "$build" && \
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
    ctest -j "$jobs" --timeout 300 --output-on-failure
