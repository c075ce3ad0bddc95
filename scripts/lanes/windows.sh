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

# The release zip: packed from this build, its contents checked (every file,
# the notices, version resources equal to the project version, stripped
# modules with their debug files, no path of this machine), and the
# README's MinGW build line used on the zip's own files.
version=$(sed -n 's/^project(KymlorSdk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
package=$build/KymlorSdk_7700QZ_USB3-$version-win64
KYMLOR_WINDOWS_BUILD_DIR="$build" KYMLOR_PACKAGE="$package.zip" sh "$root/scripts/package-windows.sh"
python3 "$root/scripts/check-windows-package.py" "$package.zip" "$package-debug.zip" --version "$version" \
    --source "$root" --forbid "$build" --forbid "$root"
unpacked=$build/package-check
rm -rf "$unpacked"
mkdir -p "$unpacked"
python3 -m zipfile -e "$package.zip" "$unpacked"
sdk=$unpacked/KymlorSdk_7700QZ_USB3-$version-win64
# The examples built by the README's own MinGW lines, in the zip's folder,
# with the DLL beside them as the README says.
tr -d '\r' < "$sdk/README.txt" | sed -n 's/^  MinGW-w64: *\(x86_64-w64-mingw32-gcc .*examples\/.*\)$/\1/p' \
    > "$unpacked/build-examples.sh"
(cd "$sdk" && sh -eux "$unpacked/build-examples.sh" && cp bin/KymlorSdk_7700QZ_USB3.dll .)
echo "windows lane: the zip is complete and its examples build from it"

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
    # The shipped, stripped modules run: the tool reports the version its
    # file carries, and the example works the camera.
    reported=$(timeout 120 wine "$3/bin/kymlor.exe" --version | tr -d "\r")
    if [ "$reported" != "kymlor, Kymlor SDK $4" ]; then
        echo "windows lane: the packed kymlor.exe reports \"$reported\", not $4" >&2
        status=1
    fi
    if ! KYMLOR_REGISTRY="Software\\KymlorTests\\Package" timeout 120 wine "$3/hello.exe" \
        >"$1/package-check/hello.txt" 2>&1; then
        cat "$1/package-check/hello.txt" >&2
        echo "windows lane: the example built from the zip failed" >&2
        status=1
    fi
    [ $status -ne 0 ] || echo "windows lane: the packed kymlor.exe reports $4; the example built from the zip ran"
    wineserver --kill || true
    exit $status
' windows-lane "$build" "$jobs" "$sdk" "$version"
