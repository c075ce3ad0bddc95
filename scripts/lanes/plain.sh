#!/bin/sh
# The library as shipped: build/ (KYMLOR_BUILD_DIR), tests and benchmarks.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KYMLOR_BUILD_DIR:-$root/build}
jobs=${KYMLOR_JOBS:-2}
sh "$root/scripts/setup-debian.sh"

cmake -S "$root" -B "$build" -G Ninja -DKYMLOR_BUILD_TESTS=ON -DKYMLOR_BUILD_BENCH=ON
ninja -C "$build" -j "$jobs"
cd "$build" && ctest -j "$jobs" --timeout 120 --output-on-failure
