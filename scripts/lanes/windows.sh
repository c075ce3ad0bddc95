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

# The import library for the Microsoft linker must link: a small module that
# calls two exports, compiled by clang for the MSVC target and linked by
# lld-link (a link.exe work-alike).
sh "$root/scripts/setup-debian.sh" clang lld
check=$build/implib-check
mkdir -p "$check"
cat > "$check/use.c" <<'CODE'
int Kymlor_Initialize(void* window);
int Kymlor_Release(int handle);
int __stdcall entry(void* module, unsigned long reason, void* reserved)
{
    (void)module; (void)reserved;
    return reason == 1 ? Kymlor_Release(Kymlor_Initialize(0)) : 1;
}
CODE
clang --target=x86_64-pc-windows-msvc -c "$check/use.c" -o "$check/use.obj"
lld-link /nologo /dll /nodefaultlib /entry:entry /out:"$check/use.dll" "$check/use.obj" \
    "$build/sdk/KymlorSdk_7700QZ_USB3.lib"
x86_64-w64-mingw32-objdump -p "$check/use.dll" | grep -q 'DLL Name: KymlorSdk_7700QZ_USB3.dll'
echo "windows lane: KymlorSdk_7700QZ_USB3.lib links with lld-link"

# The public header as applications compile it: MinGW C and C++ with the
# whole <windows.h> after it, and the Microsoft compiler's C modes (clang).
sh "$root/tests/api/header_check/check.sh" "$build/header-check"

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
xvfb-run -a -s "-screen 0 2560x1600x24" sh -eu -c '
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        timeout 300 wine wineboot --init
        # Unmanaged X windows: a window manager-less server makes managed
        # windows wait for events that never come when they are destroyed.
        wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null
    fi
    wineserver --persistent=60 || true
    status=0
    (cd "$1/sdk" && ctest -j "$2" --timeout "${KYMLOR_WINDOWS_TEST_TIMEOUT:-600}" --output-on-failure) || status=$?
    wineserver --kill || true
    exit $status
' windows-lane "$build" "$jobs"
