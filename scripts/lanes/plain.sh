#!/bin/sh
# The library as shipped: build/ (KYMLOR_BUILD_DIR), tests and benchmarks, and
# the API reference (build/docs/html), whose every Doxygen warning fails the
# lane. ctest's install_package installs build/ into a staging prefix, builds
# and runs programs against it and packs the .deb (pkg-config, dpkg-dev, file).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KYMLOR_BUILD_DIR:-$root/build}
jobs=${KYMLOR_JOBS:-2}
# OpenCV's core and imgproc (a few MB; not the whole of libopencv-dev) for
# the demosaic benchmark's comparison; doxygen for the reference.
sh "$root/scripts/setup-debian.sh" xvfb xauth python3-numpy python3-venv python3-pip doxygen pkg-config dpkg-dev \
    file libopencv-imgproc-dev

cmake -S "$root" -B "$build" -G Ninja -DKYMLOR_BUILD_TESTS=ON -DKYMLOR_BUILD_BENCH=ON
ninja -C "$build" -j "$jobs"
ninja -C "$build" kymlor_docs
# A virtual X server, so that the preview windows are real X windows.
cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j "$jobs" --timeout 120 --output-on-failure
