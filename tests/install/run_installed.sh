#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and uses it as a user would: an
# example program is built once from `pkg-config --cflags --libs capsheet-aux`
# and once by a CMake project with find_package(capsheet 1.0 COMPONENTS tk
# aux), a program on the core alone that draws with GL is built both ways
# too, and a small program of the tests' own is built as C++ from the
# auxiliary pkg-config line; each must quit on Escape under a private Xvfb.
# Asking for a component that does not exist fails and names it. The
# installed libraries need no C++ run-time, and the installed report program
# and manual pages work from the prefix too.
#
# run_installed.sh <cmake> <build dir> <C compiler> <C++ compiler> <press_escape>
#                  <libdir> <mandir> <rpath ON|OFF> <example.c> <readelf> <check NEEDED ON|OFF>
#
# NEEDED is checked on shared libraries built without the sanitizers, whose
# run-time libraries they need.
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

cmake=$1 build=$2 cc=$3 cxx=$4 press_escape=$5 libdir=$6 mandir=$7 rpath=$8 example=$9
readelf=${10} check_needed=${11}
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-install.XXXXXX")
cleanup() {
    capsheet_stop_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; fail "cmake --install"; }

# The sources are copied out so that nothing can be found beside them.
cp "$example" "$scratch/example.c"
cp "$here/quit_on_escape.c" "$scratch/quit_on_escape.cpp"
cp "$here/core_only.c" "$scratch/core_only.c"

# The libraries need the X, GL and C libraries, and nothing of C++.
if [ "$check_needed" = ON ]; then
    for library in "$prefix/$libdir"/libcapsheet-tk.so.1 "$prefix/$libdir"/libcapsheet-aux.so.1; do
        needed=$("$readelf" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
        grep -qx 'libc\.so\.6' <<<"$needed" || fail "$(basename "$library") does not need libc.so.6"
        others=$(grep -vx -e 'libc\.so\.6' -e 'libX11\.so\.6' -e 'libGL\.so\.1' -e 'libGLX\.so\.0' \
            -e 'libOpenGL\.so\.0' -e 'libcapsheet-tk\.so\.1' <<<"$needed" || true)
        [ -z "$others" ] || fail "$(basename "$library") needs more than X, GL and libc:"$'\n'"$others"
    done
fi

# One pkg-config line. The modules find the prefix from their own place.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs capsheet-aux) || fail "pkg-config capsheet-aux"
includes=$(for flag in $flags; do
    case "$flag" in -I*) realpath -m "${flag#-I}" ;; esac
done)
grep -qx "$prefix/include/capsheet/libaux" <<<"$includes" ||
    fail "pkg-config flags lack the installed aux headers: $flags"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$scratch/by-pkgconfig" \
    "$scratch/example.c" $flags || fail "build with pkg-config flags: $flags"
# The core alone: its line brings GL, which the program draws with.
core_flags=$(pkg-config --cflags --libs capsheet-tk) || fail "pkg-config capsheet-tk"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$scratch/core-by-pkgconfig" \
    "$scratch/core_only.c" $core_flags || fail "build the core-only program with: $core_flags"
# C++, in the oldest standard the headers promise.
# shellcheck disable=SC2086
"$cxx" -std=c++98 -Wall -Wextra -Wpedantic -Werror -o "$scratch/by-pkgconfig-cxx" \
    "$scratch/quit_on_escape.cpp" $flags || fail "build as C++ with pkg-config flags: $flags"

# Two CMake lines.
cp -r "$here/consumer" "$scratch/consumer"
consumer_options=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc"
    -DPROGRAM_SOURCE="$scratch/example.c" -DCORE_SOURCE="$scratch/core_only.c")
"$cmake" -S "$scratch/consumer" -B "$scratch/consumer-build" "${consumer_options[@]}" \
    >"$scratch/consumer.log" 2>&1 ||
    { cat "$scratch/consumer.log" >&2; fail "configure the CMake consumer"; }
found=$(sed -n 's/^capsheet_DIR:PATH=//p' "$scratch/consumer-build/CMakeCache.txt")
[ "$found" = "$prefix/$libdir/cmake/capsheet" ] || fail "find_package found $found"
"$cmake" --build "$scratch/consumer-build" >>"$scratch/consumer.log" 2>&1 ||
    { cat "$scratch/consumer.log" >&2; fail "build the CMake consumer"; }
# A component the package does not have: configuring fails and says which.
if "$cmake" -S "$scratch/consumer" -B "$scratch/consumer-missing" "${consumer_options[@]}" \
    "-DCAPSHEET_COMPONENTS=tk;nosuch" >"$scratch/missing.log" 2>&1; then
    fail "find_package(capsheet COMPONENTS tk nosuch) succeeded"
fi
grep -q 'no component "nosuch"' "$scratch/missing.log" ||
    { cat "$scratch/missing.log" >&2; fail "find_package does not name the missing component"; }

unset DISPLAY XAUTHORITY
capsheet_start_xvfb "$scratch/xvfb.log" 640x480x24

# run_until_escape <label> <program> [env assignments...]: the program must
# open its window, take Escape and end with status 0.
run_until_escape() {
    local label=$1 program=$2 pid status
    shift 2
    env "$@" timeout 30 "$program" >"$scratch/$label.out" 2>"$scratch/$label.err" &
    pid=$!
    "$press_escape" || { kill "$pid" 2>/dev/null; fail "$label: no window to press Escape on"; }
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$scratch/$label.err" >&2; fail "$label: exit status $status after Escape"; }
}

# Outside the system's directories the installed libraries find each other
# by their run path; a build configured for a system prefix (a Debian
# package build) gives them none, so its copy in the scratch prefix needs
# LD_LIBRARY_PATH for the core that the auxiliary library needs.
env_for_report=()
[ "$rpath" = ON ] || env_for_report=(LD_LIBRARY_PATH="$prefix/$libdir")
run_until_escape by-pkgconfig "$scratch/by-pkgconfig" LD_LIBRARY_PATH="$prefix/$libdir"
run_until_escape by-pkgconfig-cxx "$scratch/by-pkgconfig-cxx" LD_LIBRARY_PATH="$prefix/$libdir"
run_until_escape by-cmake "$scratch/consumer-build/example" "${env_for_report[@]}"
run_until_escape core-by-pkgconfig "$scratch/core-by-pkgconfig" LD_LIBRARY_PATH="$prefix/$libdir"
run_until_escape core-by-cmake "$scratch/consumer-build/core_only"

# The installed report: outside the system's directories it finds its
# libraries by its run path alone.
status=0
env "${env_for_report[@]}" timeout 30 "$prefix/bin/capsheet" >"$scratch/report.out" 2>"$scratch/report.err" ||
    status=$?
[ "$status" -eq 0 ] || { cat "$scratch/report.err" >&2; fail "installed capsheet: exit status $status"; }
lines=$(wc -l <"$scratch/report.out")
[ "$lines" -eq 31 ] || fail "installed capsheet wrote $lines lines, not 31"

# man finds the pages in the prefix, the per-function names included.
for page in capsheet auxInitWindow tkInitWindow; do
    where=$(MANPATH="$prefix/$mandir" man -w "$page" 2>/dev/null) || fail "man -w $page"
    case "$where" in
    "$prefix/$mandir"/*) ;;
    *) fail "man -w $page gave $where" ;;
    esac
done
MANPATH="$prefix/$mandir" man auxInitWindow 2>/dev/null | grep -q 'auxInitWindow' ||
    fail "man auxInitWindow shows no page"

echo "installed tree: $(basename "$example") and a core-only program built with pkg-config and with CMake, and a C++ program, quit on Escape; capsheet and man pages work"
