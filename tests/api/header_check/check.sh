#!/bin/sh
# Compiles the public header the ways Windows applications compile it:
#  - MinGW-w64 as C (C11 and GNU C89) and as C++, from a source that includes
#    KymlorSdk.h before the whole <windows.h> and uses common-dialog and
#    shell declarations, which a header that made <windows.h> lean would hide;
#  - clang for the Microsoft target, in that compiler's default C mode
#    (__STDC_VERSION__ undefined, so no _Static_assert: the layout checks
#    must take their fallback form) and in C11, against stub system headers
#    made here, since the Windows SDK's headers are not installed.
# Each mode is compiled twice: as is, which must succeed, and with a false
# layout check, which must fail.
#   sh tests/api/header_check/check.sh [output folder]
# Needs x86_64-w64-mingw32-gcc-posix, -g++-posix and clang (the windows lane
# installs them).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${1:-$root/build-windows/header-check}
mkdir -p "$out/stubs"

# What KymlorSdk.h takes from the Windows SDK's headers, and no more.
cat > "$out/stubs/windows.h" <<'STUB'
#ifndef KYMLOR_STUB_WINDOWS_H
#define KYMLOR_STUB_WINDOWS_H
struct HWND__ { int unused; };
typedef struct HWND__* HWND;
#endif
STUB
cat > "$out/stubs/wchar.h" <<'STUB'
#include <stddef.h>
STUB

failed=0
# check <name> <source> <compiler and flags...>: compiles source as is (must
# succeed) and with a false layout check (must fail).
check() {
    name=$1
    source=$2
    shift 2
    if ! "$@" -I "$root/include" -c "$source" -o "$out/$name.o" 2> "$out/$name.log"; then
        echo "header check $name: does not compile:" >&2
        cat "$out/$name.log" >&2
        failed=1
        return
    fi
    if "$@" -I "$root/include" -DKYMLOR_CHECK_FALSE_LAYOUT -c "$source" -o "$out/$name-false.o" \
        2> "$out/$name-false.log"; then
        echo "header check $name: a false layout check compiles" >&2
        failed=1
        return
    fi
    echo "header check $name: ok"
}

mingw=x86_64-w64-mingw32
warn="-Wall -Wextra -Werror"
# shellcheck disable=SC2086
check mingw-c11 "$here/windows_app.c" $mingw-gcc-posix -std=c11 -Wpedantic $warn
# shellcheck disable=SC2086
check mingw-gnu89 "$here/windows_app.c" $mingw-gcc-posix -std=gnu89 $warn
# shellcheck disable=SC2086
check mingw-c++ "$here/windows_app.c" $mingw-g++-posix -x c++ -std=c++17 $warn

# The Microsoft compiler's default C mode has no __STDC_VERSION__ (clang
# defines one even for this target, so it is taken away), and a header that
# still used _Static_assert there would meet this poisoned name.
msvc="clang --target=x86_64-pc-windows-msvc -fms-compatibility -fms-compatibility-version=19.29"
# shellcheck disable=SC2086
check msvc-c-default "$here/msvc_app.c" $msvc -U__STDC_VERSION__ -Wno-builtin-macro-redefined \
    -D_Static_assert=no_Static_assert_in_this_mode -isystem "$out/stubs" $warn
# shellcheck disable=SC2086
check msvc-c11 "$here/msvc_app.c" $msvc -std=c11 -isystem "$out/stubs" $warn

exit $failed
