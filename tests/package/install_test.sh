#!/bin/sh
# The SDK as a user gets it: installed from the build tree into a staging
# prefix and packed as a .deb, then used by a program that lives outside
# this tree and sees only the installed files, built once through
# find_package(KymlorSdk) and once through pkg-config, and run against a
# simulated camera.
#   install_test.sh BUILD_DIR SOURCE_DIR CMAKE CPACK CC
# KYMLOR_PROJECT_VERSION and KYMLOR_INSTALL_LIBDIR come from the build.
set -eu
build=$1
source=$2
cmake=$3
cpack=$4
cc=$5
version=$KYMLOR_PROJECT_VERSION
libdir=$KYMLOR_INSTALL_LIBDIR
major=${version%%.*}
library=lib${KYMLOR_LIBRARY:-KymlorSdk_7700QZ_USB3}.so

for tool in pkg-config dpkg-deb dpkg-shlibdeps readelf; do
    command -v "$tool" >/dev/null 2>&1 ||
        { echo "install_test: $tool is missing (packages pkg-config, dpkg-dev, binutils)" >&2; exit 1; }
done

# Outside the source tree, so that a path of the tree showing up in the
# consumer's build can only have come from the installed files.
work=$(mktemp -d "${TMPDIR:-/tmp}/kymlor-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
    echo "install_test: FAIL: $*" >&2
    failures=$((failures + 1))
}
expect_file() {
    [ -e "$1" ] || fail "missing $1"
}
# logged LOG COMMAND...: runs COMMAND, its output in LOG, shown when it fails.
logged() {
    log=$work/$1
    shift
    "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "install_test: FAIL: $*" >&2; exit 1; }
}
# no_tree_paths FILE WHAT: FILE names neither the source nor the build tree.
no_tree_paths() {
    if grep -qF -e "$source" -e "$build" "$1"; then
        fail "$2 refers to the source or build tree: $(grep -oF -e "$source" -e "$build" "$1" | sort -u | tr '\n' ' ')"
    fi
}

echo "--- cmake --install into $prefix"
logged install.log "$cmake" --install "$build" --prefix "$prefix"

expect_file "$prefix/$libdir/$library.$version"
[ "$(readlink "$prefix/$libdir/$library.$major")" = "$library.$version" ] ||
    fail "$library.$major does not link to $library.$version"
[ "$(readlink "$prefix/$libdir/$library")" = "$library.$major" ] ||
    fail "$library does not link to $library.$major"
soname=$(readelf -d "$prefix/$libdir/$library.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "$library.$major" ] || fail "soname is '$soname', not $library.$major"
for header in "$source"/include/*.h; do
    expect_file "$prefix/include/$(basename "$header")"
done
expect_file "$prefix/bin/kymlor"
expect_file "$prefix/$libdir/pkgconfig/kymlor-sdk.pc"
expect_file "$prefix/$libdir/cmake/KymlorSdk/KymlorSdkConfig.cmake"
expect_file "$prefix/$libdir/cmake/KymlorSdk/KymlorSdkConfigVersion.cmake"
doc=$prefix/share/doc/kymlor-sdk
expect_file "$doc/README.md"
for guide in "$source"/docs/*.md; do
    [ -e "$guide" ] && expect_file "$doc/$(basename "$guide")"
done
for example in "$source"/examples/*.c; do
    expect_file "$doc/examples/$(basename "$example")"
done
if [ -f "$build/docs/html/index.html" ]; then
    expect_file "$doc/html/index.html"
fi
# Only what a user needs: no test or benchmark programs, no static
# libraries of the subsystems, no simulator internals.
unwanted=$(cd "$prefix" && find . \( -name '*.a' -o -name 'test_*' -o -name 'bench_*' -o -name 'kymlor_soak' \
    -o -name 'libkymlor_*' -o -path '*/src/*' \) -print)
[ -z "$unwanted" ] || fail "installed but internal: $unwanted"
for file in "$prefix/$libdir/cmake/KymlorSdk/"*.cmake "$prefix/$libdir/pkgconfig/kymlor-sdk.pc"; do
    no_tree_paths "$file" "installed $(basename "$file")"
done
# The tool finds the library through its own place, never the build tree.
readelf -d "$prefix/bin/kymlor" | grep -E 'RPATH|RUNPATH' >"$work/runpath.txt" || true
grep -qF '$ORIGIN' "$work/runpath.txt" || fail "installed kymlor has no \$ORIGIN run path"
no_tree_paths "$work/runpath.txt" "installed kymlor's run path"

# Every program below runs on a simulated camera of its own.
export KYMLOR_SIM=${KYMLOR_PRODUCT:-31E0} KYMLOR_SIM_TIMING=fast KYMLOR_SIM_SCENE=ramp
export KYMLOR_REGISTRY="$work/settings.reg" KYMLOR_SHM_NAME="kymlor-install-test-$$"
unset LD_LIBRARY_PATH KYMLOR_DEBUG || true

echo "--- the installed tool"
if "$prefix/bin/kymlor" list >"$work/list.txt" 2>&1; then
    grep -q "SIM$KYMLOR_SIM" "$work/list.txt" || fail "kymlor list shows no camera: $(cat "$work/list.txt")"
else
    fail "installed kymlor list: $(cat "$work/list.txt")"
fi

# run_consumer PROGRAM WAY [ENV...]: runs it and checks its picture.
run_consumer() {
    program=$1
    way=$2
    shift 2
    picture=$work/$way.png
    if env "$@" "$program" "$picture" >"$work/$way.out" 2>&1; then
        # The PNG signature: the image libraries came along with the library.
        [ "$(head -c 8 "$picture" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
            fail "$way: $picture is not a PNG file"
    else
        fail "$way consumer: $(cat "$work/$way.out")"
    fi
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(libKymlor.*\)\]/\1/p')
    [ "$needed" = "$library.$major" ] || fail "$way consumer needs '$needed', not $library.$major"
}

echo "--- consumer through find_package(KymlorSdk)"
cp -r "$source/tests/package/consumer" "$work/consumer"
# Only the staging prefix: no package registry that could name the build tree.
logged consumer-configure.log "$cmake" -S "$work/consumer" -B "$work/cmake-build" -G Ninja \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
logged consumer-build.log "$cmake" --build "$work/cmake-build"
found=$(sed -n 's/^KymlorSdk_DIR:PATH=//p' "$work/cmake-build/CMakeCache.txt")
[ "$found" = "$prefix/$libdir/cmake/KymlorSdk" ] || fail "find_package took $found"
no_tree_paths "$work/cmake-build/build.ninja" "the consumer's build"
run_consumer "$work/cmake-build/consumer" cmake

echo "--- consumer through pkg-config"
# Only the staging prefix's .pc files.
flags=$(PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_PATH="" pkg-config --cflags --libs kymlor-sdk)
pc_version=$(PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_PATH="" pkg-config --modversion kymlor-sdk)
[ "$pc_version" = "$version" ] || fail "pkg-config version $pc_version, not $version"
echo "$flags" >"$work/pkg-config.txt"
no_tree_paths "$work/pkg-config.txt" "pkg-config --cflags --libs"
# shellcheck disable=SC2086
logged pc-build.log "$cc" -o "$work/pc-consumer" "$work/consumer/consumer.c" $flags
run_consumer "$work/pc-consumer" pkg-config "LD_LIBRARY_PATH=$prefix/$libdir"

echo "--- Debian package"
logged cpack.log "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb"
deb=$(ls "$work/deb"/*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
    fail "cpack made no .deb"
else
    dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/deb.txt"
    lib=./usr/$libdir
    for entry in "$lib/$library.$version" "$lib/$library.$major" "$lib/$library" ./usr/include/KymlorSdk.h \
        ./usr/include/KymlorPosix.h ./usr/bin/kymlor "$lib/pkgconfig/kymlor-sdk.pc" \
        "$lib/cmake/KymlorSdk/KymlorSdkConfig.cmake" "$lib/cmake/KymlorSdk/KymlorSdkTargets.cmake"; do
        grep -qxF "$entry" "$work/deb.txt" || fail "the .deb lacks $entry"
    done
    ! grep -E '\.a$|/test_|/bench_' "$work/deb.txt" || fail "the .deb holds internal files"
    depends=$(dpkg-deb -f "$deb" Depends)
    for package in libpng16-16 libjpeg62-turbo libtiff6 zlib1g; do
        echo "$depends" | grep -q "$package" || fail "the .deb does not depend on $package: $depends"
    done
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"
    # Shipped binaries are stripped and name no folder of the build machine.
    dpkg-deb -x "$deb" "$work/deb/root"
    for binary in "$work/deb/root/usr/$libdir/$library.$version" "$work/deb/root/usr/bin/kymlor"; do
        no_tree_paths "$binary" "the .deb's $(basename "$binary")"
    done
fi

if [ "$failures" -ne 0 ]; then
    echo "install_test: $failures failures" >&2
    exit 1
fi
echo "install_test: the installed SDK builds and runs programs both ways; $(basename "$deb") is complete"
