#!/bin/sh
# Packs the Windows SDK into one zip: the DLL and kymlor.exe (stripped), the
# import libraries for MinGW (.dll.a) and for the Microsoft linker (.lib),
# the module-definition file, the public headers, the examples' sources, the
# guide and the reference, the notices of every library linked into the
# modules (THIRD-PARTY-NOTICES.txt) and a README. The modules' debug
# information goes into a second zip (<name>-debug.zip), one <module>.debug
# file each, which gdb finds through the modules' .gnu_debuglink.
# Builds first with scripts/build-windows.sh (build-windows/, or
# KYMLOR_WINDOWS_BUILD_DIR); the zips land in that folder, or at
# KYMLOR_PACKAGE (a path ending in .zip; the debug zip beside it).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KYMLOR_WINDOWS_BUILD_DIR:-$root/build-windows}
# Doxygen before the build is configured, so that it has the kymlor_docs
# target that renders the reference.
sh "$root/scripts/setup-debian.sh" zip dpkg-dev doxygen
KYMLOR_WINDOWS_BUILD_DIR="$build" sh "$root/scripts/build-windows.sh"
build=$(cd "$build" && pwd)
triple=x86_64-w64-mingw32
library=KymlorSdk_7700QZ_USB3

version=$(sed -n 's/^project(KymlorSdk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=$library-$version-win64
zip=${KYMLOR_PACKAGE:-$build/$name.zip}
case $zip in /*) ;; *) zip=$(pwd)/$zip ;; esac
debug_zip=${zip%.zip}-debug.zip
stage=$build/package/$name
debug_stage=$build/package/$name-debug
rm -rf "$build/package"
mkdir -p "$stage/bin" "$stage/lib" "$stage/include" "$stage/examples" "$stage/docs" "$debug_stage"

# The modules without debug information or symbols; what was there goes to
# <module>.debug, which the module names in its .gnu_debuglink section.
for module in $library.dll kymlor.exe; do
    cp "$build/sdk/$module" "$stage/bin/"
    $triple-objcopy --only-keep-debug "$stage/bin/$module" "$debug_stage/$module.debug"
    $triple-strip --strip-all "$stage/bin/$module"
    (cd "$debug_stage" && $triple-objcopy --add-gnu-debuglink="$module.debug" "$stage/bin/$module")
done
cp "$build/sdk/$library.dll.a" "$build/sdk/$library.lib" "$root/src/api/$library.def" "$stage/lib/"
# Every public header but the Linux one.
for header in "$root"/include/*.h; do
    [ "$(basename "$header")" = KymlorPosix.h ] || cp "$header" "$stage/include/"
done
cp "$root"/examples/*.c "$stage/examples/"

# The guide, and the reference rendered by the kymlor_docs target of this
# build (where Doxygen was found; else the Linux build's or docs/html).
for guide in "$root"/docs/*.md; do
    [ -f "$guide" ] && cp "$guide" "$stage/docs/"
done
if ninja -C "$build/sdk" -t query kymlor_docs >/dev/null 2>&1; then
    ninja -C "$build/sdk" kymlor_docs
fi
reference=""
for html in "$build/sdk/docs/html" "$root/build/docs/html" "$root/docs/html"; do
    if [ -f "$html/index.html" ]; then
        reference=$html
        cp -r "$html" "$stage/docs/html"
        break
    fi
done
[ -n "$reference" ] || echo "package-windows.sh: no rendered reference found (target kymlor_docs); the zip has none" >&2

# THIRD-PARTY-NOTICES.txt: each library's licence as its sources or
# Debian's copyright files give it, so the text follows the versions built.
deps=$build/deps/src
notices=$stage/THIRD-PARTY-NOTICES.txt
need() {
    [ -f "$1" ] || { echo "package-windows.sh: $1 is missing; cannot write the notices" >&2; exit 1; }
}
source_version() {
    dpkg-parsechangelog -l "$deps/$1/debian/changelog" -S Version
}
package_version() {
    dpkg-query -W -f='${Version}' "$1"
}
section() {
    printf '\n%s\n%s\n%s\n\n' "================================================================================" \
        "$1" "================================================================================"
}
# lines_between FILE FIRST LAST: the lines from the one matching FIRST to
# the one matching LAST (extended regular expressions), both included.
lines_between() {
    text=$(awk -v first="$2" -v last="$3" '$0 ~ first { on = 1 } on { print } on && $0 ~ last { exit }' "$1")
    [ -n "$text" ] || { echo "package-windows.sh: no '$2' in $1" >&2; exit 1; }
    printf '%s\n' "$text"
}
gcc_copyright=/usr/share/doc/gcc-mingw-w64-base/copyright
mingw_copyright=/usr/share/doc/mingw-w64-x86-64-dev/copyright
zlib_copyright=/usr/share/doc/libz-mingw-w64-dev/copyright
for file in "$deps/libpng1.6/LICENSE" "$deps/libjpeg-turbo/LICENSE.md" "$deps/libjpeg-turbo/README.ijg" \
    "$deps/tiff/LICENSE.md" "$gcc_copyright" "$mingw_copyright" "$zlib_copyright"; do
    need "$file"
done
{
    echo "Third-party software in $library.dll and kymlor.exe"
    echo
    echo "Both modules contain the libraries below, linked in statically: the image"
    echo "libraries (in the DLL) and the runtime libraries of the MinGW-w64 GCC"
    echo "compiler (in both). Their licence notices follow as the libraries' sources"
    echo "or Debian's copyright files give them."

    section "libpng $(source_version libpng1.6) (PNG files)"
    cat "$deps/libpng1.6/LICENSE"

    section "zlib $(package_version libz-mingw-w64-dev) (compression for libpng; Debian's copyright file)"
    cat "$zlib_copyright"

    section "libjpeg-turbo $(source_version libjpeg-turbo) (JPEG files)"
    echo "This software is based in part on the work of the Independent JPEG Group."
    echo
    cat "$deps/libjpeg-turbo/LICENSE.md"
    echo
    echo "The Independent JPEG Group's notice, from libjpeg-turbo's README.ijg:"
    echo
    lines_between "$deps/libjpeg-turbo/README.ijg" '^LEGAL ISSUES$' '^assumed by the product vendor'

    section "libtiff $(source_version tiff) (TIFF files)"
    cat "$deps/tiff/LICENSE.md"

    section "libgcc and libstdc++ of GCC $(package_version gcc-mingw-w64-base) (MinGW-w64)"
    echo "libgcc and libstdc++ are licensed under the GNU General Public License,"
    echo "version 3 or later, with version 3.1 of the GCC Runtime Library Exception,"
    echo "which permits conveying programs that contain them under terms of one's"
    echo "choice. From Debian's copyright file of gcc-mingw-w64:"
    echo
    lines_between "$gcc_copyright" '^GCC RUNTIME LIBRARY EXCEPTION' 'requirements of the license of GCC\.'

    section "MinGW-w64 runtime and winpthreads $(package_version mingw-w64-x86-64-dev) (Debian's copyright file)"
    cat "$mingw_copyright"
} > "$notices"

examples=""
for example in "$stage"/examples/*.c; do
    base=$(basename "$example" .c)
    examples="$examples
  MinGW-w64:   x86_64-w64-mingw32-gcc -Iinclude examples/$base.c lib/$library.dll.a -o $base.exe
  Visual C++:  cl /Iinclude examples\\$base.c lib\\$library.lib"
done
cat > "$stage/README.txt" <<TEXT
Kymlor 7700QZ USB 3 camera SDK $version for 64-bit Windows

bin/$library.dll   the library (needs no other DLL beside the
                                system's; no MinGW or Visual C++ runtime)
bin/kymlor.exe                  command-line tool: kymlor --help
include/KymlorSdk.h             the C interface (C11 or C++)
lib/$library.lib   import library for the Microsoft linker
lib/$library.dll.a import library for MinGW-w64 (gcc, clang)
lib/$library.def   exports with their ordinals
examples/                       example programs (C)
docs/                           the programming guide (.md) and the reference (html/)
THIRD-PARTY-NOTICES.txt         licences of the libraries inside the DLL and the tool

Linking an application:
  Visual C++:  cl /I include app.c lib\\$library.lib
  MinGW-w64:   x86_64-w64-mingw32-gcc -Iinclude app.c lib/$library.dll.a
Building the examples, from this folder:$examples
Put $library.dll beside the application's .exe (or on PATH).
Without a driver, KYMLOR_SIM=31E0 in the environment gives a simulated
camera: set KYMLOR_SIM=31E0 then kymlor snap picture.bmp

The DLL and kymlor.exe are stripped; their debug information is in
$name-debug.zip (<module>.debug, found by gdb beside the module).
TEXT
# Windows line ends for Notepad.
sed -i 's/$/\r/' "$stage/README.txt" "$notices"
rm -f "$zip" "$debug_zip"
(cd "$build/package" && zip -q -r -X "$zip" "$name")
(cd "$build/package" && zip -q -r -X "$debug_zip" "$name-debug")
echo "package-windows.sh: $zip"
echo "package-windows.sh: $debug_zip"
