#!/bin/sh
# Windows: the DLL, the tool and every test program cross-built with
# MinGW-w64 by scripts/build-windows.sh (build-windows/, or
# KYMLOR_WINDOWS_BUILD_DIR), then every test program run under 64-bit Wine
# with a Wine prefix of its own inside the build folder, within a virtual X
# server, since the preview window tests make real windows. The simulated
# cameras stand in for the driver (KYMLOR_SIM).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KYMLOR_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${KYMLOR_JOBS:-2}

KYMLOR_WINDOWS_TESTS=ON KYMLOR_WINDOWS_BUILD_DIR="$build" sh "$root/scripts/build-windows.sh"
build=$(cd "$build" && pwd)

export WINEPREFIX="$build/wine"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export KYMLOR_SIM="${KYMLOR_SIM:-31E0}"

# Inside the X server: the prefix (made once, a minute at most), a wineserver
# kept alive for the whole run, since every program start would otherwise
# start one, then the tests, each program with a time limit so that a hang
# fails the lane instead of stalling it.
xvfb-run -a -s "-screen 0 1280x1024x24" sh -eu -c '
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        timeout 300 wine wineboot --init
    fi
    wineserver --persistent=60
    status=0
    (cd "$1/sdk" && ctest -j "$2" --timeout "${KYMLOR_WINDOWS_TEST_TIMEOUT:-600}" --output-on-failure) || status=$?
    wineserver --kill || true
    exit $status
' windows-lane "$build" "$jobs"
