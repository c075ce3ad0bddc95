#!/bin/sh
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer (clang):
# every target of fuzz/ built in build-fuzz/ (KYMLOR_FUZZ_BUILD_DIR) and run
# for KYMLOR_FUZZ_SECONDS each (default 20) from its seed corpus. New inputs
# go to build-fuzz/corpus/<name>, crashes to build-fuzz/crashes/.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KYMLOR_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${KYMLOR_JOBS:-2}
seconds=${KYMLOR_FUZZ_SECONDS:-20}
sh "$root/scripts/setup-debian.sh" clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKYMLOR_BUILD_TESTS=OFF -DKYMLOR_BUILD_BENCH=OFF \
    -DKYMLOR_BUILD_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1"
targets=""
for seeds in "$root"/fuzz/corpus/*/; do
    targets="$targets fuzz_$(basename "$seeds")"
done
# shellcheck disable=SC2086
ninja -C "$build" -j "$jobs" $targets

failed=""
mkdir -p "$build/crashes"
for target in $targets; do
    name=${target#fuzz_}
    mkdir -p "$build/corpus/$name"
    echo "--- $target: $seconds s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$name-" "$build/corpus/$name" "$root/fuzz/corpus/$name"; then
        failed="$failed $target"
    fi
done
if [ -n "$failed" ]; then
    echo "fuzz: failed:$failed" >&2
    exit 1
fi
