#!/bin/sh
# Builds the image libraries and GoogleTest for the Windows cross build, as
# static libraries, into <build>/deps/prefix (the build folder is the first
# argument, default build-windows/). Sources are Debian's: zlib from
# libz-mingw-w64-dev, libpng, libjpeg-turbo and libtiff from their source
# packages (fetched with a private apt configuration, so the system's apt
# setup stays as it is, and unpacked with dpkg-source so Debian's patches
# apply), GoogleTest from /usr/src/googletest. Every library that is built
# leaves a stamp; a second run with the same sources does nothing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${KYMLOR_WINDOWS_BUILD_DIR:-$root/build-windows}}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${KYMLOR_JOBS:-2}
deps=$build/deps
prefix=$deps/prefix
toolchain=$root/cmake/toolchain-mingw64.cmake
triple=x86_64-w64-mingw32
mkdir -p "$deps/src" "$deps/build" "$prefix/lib" "$prefix/include"

# zlib: Debian ships the MinGW build; only the static library and its
# headers are copied, so nothing can pick the DLL by mistake.
if [ ! -f "$prefix/lib/libz.a" ]; then
    cp /usr/$triple/lib/libz.a "$prefix/lib/"
    cp /usr/$triple/include/zlib.h /usr/$triple/include/zconf.h "$prefix/include/"
fi

# A private apt configuration whose only sources are deb-src lines made from
# the machine's Debian sources (one-line and deb822 formats both).
apt_dir=$deps/apt
apt_opts=""
setup_apt() {
    [ -n "$apt_opts" ] && return 0
    mkdir -p "$apt_dir/etc/sources.list.d" "$apt_dir/etc/preferences.d" \
        "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    list=$apt_dir/etc/sources.list
    : > "$list"
    : > "$apt_dir/etc/sources.list.d/debian-src.sources"
    if [ -f /etc/apt/sources.list ]; then
        grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | grep -i debian |
            sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$list" || true
    fi
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # One stanza per paragraph; keep those of Debian's archives and
        # turn their type into deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
                 gsub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" \
            >> "$apt_dir/etc/sources.list.d/debian-src.sources"
    done
    for f in /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        grep -E '^[[:space:]]*deb[[:space:]]' "$f" | grep -i debian |
            sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$list" || true
    done
    apt_opts="-o Dir::Etc=$apt_dir/etc -o Dir::Etc::SourceList=$apt_dir/etc/sources.list
        -o Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d
        -o Dir::Etc::Preferences=$apt_dir/etc/preferences
        -o Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d
        -o Dir::Etc::Trusted=/etc/apt/trusted.gpg -o Dir::Etc::TrustedParts=/etc/apt/trusted.gpg.d
        -o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache
        -o Dir::State::status=/var/lib/dpkg/status -o APT::Sandbox::User=root"
    # shellcheck disable=SC2086
    apt-get $apt_opts -q update
}

# fetch <source package>: unpacked and patched sources in $deps/src/<package>.
fetch() {
    pkg=$1
    dest=$deps/src/$pkg
    [ -f "$dest/.unpacked" ] && return 0
    setup_apt
    rm -rf "$dest" "$deps/src/fetch-$pkg"
    mkdir -p "$deps/src/fetch-$pkg"
    # The newest version first (security updates included); where a mirror
    # lacks its files, the version of the release itself.
    # shellcheck disable=SC2086
    if ! (cd "$deps/src/fetch-$pkg" && apt-get $apt_opts -q --download-only source "$pkg"); then
        release=$(sed -n 's/^Suites:[[:space:]]*\([^[:space:]]*\).*/\1/p' \
            "$apt_dir/etc/sources.list.d/debian-src.sources" | head -n 1)
        [ -n "$release" ] || release=$(awk '{ print $3; exit }' "$apt_dir/etc/sources.list")
        rm -f "$deps/src/fetch-$pkg"/*
        # shellcheck disable=SC2086
        (cd "$deps/src/fetch-$pkg" && apt-get $apt_opts -q --download-only source "$pkg/$release")
    fi
    dsc=$(ls "$deps/src/fetch-$pkg"/*.dsc | head -n 1)
    dpkg-source --no-check -x "$dsc" "$dest"
    rm -rf "$deps/src/fetch-$pkg"
    touch "$dest/.unpacked"
}

# cmake_dep <name> <source dir> <cmake options...>: configure, build and
# install one library with the toolchain file.
cmake_dep() {
    name=$1
    src=$2
    shift 2
    [ -f "$deps/$name.stamp" ] && return 0
    rm -rf "$deps/build/$name"
    cmake -S "$src" -B "$deps/build/$name" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKYMLOR_MINGW_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -DBUILD_SHARED_LIBS=OFF "$@"
    ninja -C "$deps/build/$name" -j "$jobs" install
    touch "$deps/$name.stamp"
}

fetch libpng1.6
cmake_dep libpng "$deps/src/libpng1.6" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_BUILD_ZLIB=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
    -DZLIB_ROOT="$prefix"

fetch libjpeg-turbo
cmake_dep libjpeg-turbo "$deps/src/libjpeg-turbo" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_JPEG8=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DWITH_JAVA=OFF -DCMAKE_ASM_NASM_COMPILER=nasm \
    -DCMAKE_INSTALL_DOCDIR="$deps/build/unused-doc" \
    -DCMAKE_INSTALL_MANDIR="$deps/build/unused-man" \
    -DCMAKE_INSTALL_BINDIR="$deps/build/unused-bin"

# libtiff: uncompressed and deflate only, no tools, tests, docs or contrib.
fetch tiff
cmake_dep tiff "$deps/src/tiff" \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dcxx=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF \
    -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dpixarlog=ON -Dzlib=ON \
    -DZLIB_ROOT="$prefix"

# GoogleTest: the sources Debian's libgtest-dev ships.
cmake_dep googletest /usr/src/googletest \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF

echo "build-deps-windows.sh: libraries in $prefix"
