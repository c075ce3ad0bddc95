#!/bin/sh
# Packs the Windows SDK into one zip: the DLL, its import libraries for MinGW
# (.dll.a) and for the Microsoft linker (.lib), the module-definition file,
# the public header, kymlor.exe and a short README. Builds first with
# scripts/build-windows.sh (build-windows/, or KYMLOR_WINDOWS_BUILD_DIR); the
# zip lands in that folder, or at KYMLOR_PACKAGE (a path ending in .zip).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KYMLOR_WINDOWS_BUILD_DIR:-$root/build-windows}
KYMLOR_WINDOWS_BUILD_DIR="$build" sh "$root/scripts/build-windows.sh"
sh "$root/scripts/setup-debian.sh" zip
build=$(cd "$build" && pwd)

version=$(sed -n 's/^project(KymlorSdk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=KymlorSdk_7700QZ_USB3-$version-win64
zip=${KYMLOR_PACKAGE:-$build/$name.zip}
case $zip in /*) ;; *) zip=$(pwd)/$zip ;; esac
stage=$build/package/$name
rm -rf "$build/package"
mkdir -p "$stage/bin" "$stage/lib" "$stage/include"
cp "$build/sdk/KymlorSdk_7700QZ_USB3.dll" "$build/sdk/kymlor.exe" "$stage/bin/"
cp "$build/sdk/KymlorSdk_7700QZ_USB3.dll.a" "$build/sdk/KymlorSdk_7700QZ_USB3.lib" \
    "$root/src/api/KymlorSdk_7700QZ_USB3.def" "$stage/lib/"
cp "$root/include/KymlorSdk.h" "$stage/include/"
cat > "$stage/README.txt" <<TEXT
Kymlor 7700QZ USB 3 camera SDK $version for 64-bit Windows

bin/KymlorSdk_7700QZ_USB3.dll   the library (needs no other DLL beside the
                                system's; no MinGW or Visual C++ runtime)
bin/kymlor.exe                  command-line tool: kymlor --help
include/KymlorSdk.h             the C interface (C11 or C++)
lib/KymlorSdk_7700QZ_USB3.lib   import library for the Microsoft linker
lib/KymlorSdk_7700QZ_USB3.dll.a import library for MinGW-w64 (gcc, clang)
lib/KymlorSdk_7700QZ_USB3.def   exports with their ordinals

Linking an application:
  Visual C++:  cl /I include app.c lib\\KymlorSdk_7700QZ_USB3.lib
  MinGW-w64:   x86_64-w64-mingw32-gcc -Iinclude app.c lib/KymlorSdk_7700QZ_USB3.dll.a
Put KymlorSdk_7700QZ_USB3.dll beside the application's .exe (or on PATH).
Without a driver, KYMLOR_SIM=31E0 in the environment gives a simulated
camera: set KYMLOR_SIM=31E0 then kymlor snap picture.bmp
TEXT
# Windows line ends for Notepad.
sed -i 's/$/\r/' "$stage/README.txt"
rm -f "$zip"
(cd "$build/package" && zip -q -r -X "$zip" "$name")
echo "package-windows.sh: $zip"
