#!/bin/sh
# AddressSanitizer and UndefinedBehaviorSanitizer: build-sanitize/
# (KYMLOR_SANITIZE_BUILD_DIR).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KYMLOR_SANITIZE_BUILD_DIR:-$root/build-sanitize}
jobs=${KYMLOR_JOBS:-2}
# gdb: the soak's watchdog takes the stacks of a slow call with it.
sh "$root/scripts/setup-debian.sh" gdb

# -O1 keeps the instrumented tests quick without slowing the build much.
cmake -S "$root" -B "$build" -G Ninja -DKYMLOR_BUILD_TESTS=ON -DKYMLOR_BUILD_BENCH=OFF \
    -DKYMLOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1"
ninja -C "$build" -j "$jobs"
cd "$build" && \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest -j "$jobs" --timeout 120 --output-on-failure

# The soak: two handles on two simulated cameras from many threads, with
# unplugs and faults, for KYMLOR_SOAK_SECONDS. It fails on a call over its
# bound, a sanitizer report, a leak (also one found at exit, when the
# sanitizer's report lands in the soak's folder after it ended) or an
# incomplete file; the stacks of calls slower than a second are printed.
soak=$build/soak
rm -rf "$soak"
status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/kymlor_soak" --seconds "${KYMLOR_SOAK_SECONDS:-45}" --out "$soak" || status=$?
for f in "$soak"/stacks-*.txt "$soak"/sanitizer.*; do
    [ -f "$f" ] || continue
    echo "--- $f"
    cat "$f"
    case $f in */sanitizer.*) status=1 ;; esac
done
[ "$status" -eq 0 ] || { echo "sanitize lane: the soak failed" >&2; exit 1; }
