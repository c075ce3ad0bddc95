#!/bin/sh
# Builds the Windows DLL (KymlorSdk_7700QZ_USB3.dll), its two import
# libraries (.dll.a for MinGW, .lib for the Microsoft linker), kymlor.exe and
# kymlor_hello.exe with the MinGW-w64 cross compiler, dependencies included:
#   sh scripts/build-windows.sh
# The build folder is build-windows/ (KYMLOR_WINDOWS_BUILD_DIR chooses another);
# the products land in its sdk/ folder. KYMLOR_WINDOWS_TESTS=ON builds the
# test programs too (the windows test lane does; unset keeps the folder's
# last choice); KYMLOR_WINDOWS_BUILD_TYPE
# chooses the CMake build type (Release: no debug information, which keeps
# the statically linked programs small and their links quick).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KYMLOR_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${KYMLOR_JOBS:-2}
tests=${KYMLOR_WINDOWS_TESTS:-}
sh "$root/scripts/setup-debian.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev llvm nasm dpkg-dev \
    wine wine64 xvfb xauth
mkdir -p "$build"
build=$(cd "$build" && pwd)
# Unset: what the folder was last configured with (a packaging run after the
# test lane keeps the test programs), OFF in a new folder.
if [ -z "$tests" ]; then
    tests=$(sed -n 's/^KYMLOR_BUILD_TESTS:BOOL=//p' "$build/sdk/CMakeCache.txt" 2>/dev/null || true)
    tests=${tests:-OFF}
fi

sh "$root/scripts/build-deps-windows.sh" "$build"

launcher=""
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S "$root" -B "$build/sdk" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DKYMLOR_MINGW_PREFIX="$build/deps/prefix" \
    -DCMAKE_BUILD_TYPE="${KYMLOR_WINDOWS_BUILD_TYPE:-Release}" \
    -DKYMLOR_BUILD_TESTS="$tests" -DKYMLOR_BUILD_BENCH=OFF $launcher
if [ "$tests" = ON ]; then
    ninja -C "$build/sdk" -j "$jobs"
else
    ninja -C "$build/sdk" -j "$jobs" KymlorSdk_7700QZ_USB3 KymlorSdk_7700QZ_USB3_msvc_lib kymlor kymlor_hello
fi

# The DLL and the programs must run on a Windows machine without MinGW's
# runtime DLLs.
for module in KymlorSdk_7700QZ_USB3.dll kymlor.exe kymlor_hello.exe; do
    if x86_64-w64-mingw32-objdump -p "$build/sdk/$module" | grep -iE 'DLL Name: *(libgcc|libstdc|libwinpthread)'; then
        echo "build-windows.sh: $module depends on a MinGW runtime DLL" >&2
        exit 1
    fi
done
echo "build-windows.sh: $build/sdk/KymlorSdk_7700QZ_USB3.dll, .dll.a, .lib, kymlor.exe"
