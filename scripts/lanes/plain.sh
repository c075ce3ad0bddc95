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

# Beside the 7700QZ's library, one model of each family in build/models
# (each a generated source and a link), checked through the exports on its
# simulated camera by ctest's model_check_<id>: the MT9P001, the ICX274 and
# KAI CCDs, the frame-rate-only camera, ModelE, the small NIR camera, the
# serial-command camera, a line-scan camera, ModelF, the G1467x, the IMX99x
# with cooler, the VODU9701, the 4096-line sibling, an IMX group member,
# IMX675, and the relay models ModelT and ModelR.
models="3030;3050;3090;3130;3140;3150;3180;3190;3200;3220;3270;32C0;32D0;3300;3310;3320;3360"
cmake -S "$root" -B "$build" -G Ninja -DKYMLOR_BUILD_TESTS=ON -DKYMLOR_BUILD_BENCH=ON "-DKYMLOR_EXTRA_PRODUCTS=$models"
ninja -C "$build" -j "$jobs"
ninja -C "$build" kymlor_docs
# A virtual X server, so that the preview windows are real X windows.
cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j "$jobs" --timeout 120 --output-on-failure
