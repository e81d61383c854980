#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and uses it as a user would: an
# example program is built once from `pkg-config --cflags --libs capsheet-aux`
# and once by a CMake project with find_package(capsheet), and a small program
# of the tests' own is built as C++ from the same pkg-config line; each must
# quit on Escape under a private Xvfb. The installed report program and
# manual pages must work from the prefix too.
#
# run_installed.sh <cmake> <build dir> <C compiler> <C++ compiler> <press_escape>
#                  <libdir> <mandir> <rpath ON|OFF> <example.c>
set -eu

cmake=$1 build=$2 cc=$3 cxx=$4 press_escape=$5 libdir=$6 mandir=$7 rpath=$8 example=$9
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-install.XXXXXX")
cleanup() {
    stop_private_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; fail "cmake --install"; }

# The sources are copied out so that nothing can be found beside them.
cp "$example" "$scratch/example.c"
cp "$here/quit_on_escape.c" "$scratch/quit_on_escape.cpp"

# One pkg-config line.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs capsheet-aux) || fail "pkg-config capsheet-aux"
case " $flags " in
*" -I$prefix/include/capsheet/libaux "*) ;;
*) fail "pkg-config flags lack the installed aux headers: $flags" ;;
esac
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$scratch/by-pkgconfig" \
    "$scratch/example.c" $flags || fail "build with pkg-config flags: $flags"
# C++, in the oldest standard the headers promise.
# shellcheck disable=SC2086
"$cxx" -std=c++98 -Wall -Wextra -Wpedantic -Werror -o "$scratch/by-pkgconfig-cxx" \
    "$scratch/quit_on_escape.cpp" $flags || fail "build as C++ with pkg-config flags: $flags"

# Two CMake lines.
cp -r "$here/consumer" "$scratch/consumer"
"$cmake" -S "$scratch/consumer" -B "$scratch/consumer-build" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DPROGRAM_SOURCE="$scratch/example.c" >"$scratch/consumer.log" 2>&1 ||
    { cat "$scratch/consumer.log" >&2; fail "configure the CMake consumer"; }
found=$(sed -n 's/^capsheet_DIR:PATH=//p' "$scratch/consumer-build/CMakeCache.txt")
[ "$found" = "$prefix/$libdir/cmake/capsheet" ] || fail "find_package found $found"
"$cmake" --build "$scratch/consumer-build" >>"$scratch/consumer.log" 2>&1 ||
    { cat "$scratch/consumer.log" >&2; fail "build the CMake consumer"; }

start_private_xvfb "$scratch"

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

run_until_escape by-pkgconfig "$scratch/by-pkgconfig" LD_LIBRARY_PATH="$prefix/$libdir"
run_until_escape by-pkgconfig-cxx "$scratch/by-pkgconfig-cxx" LD_LIBRARY_PATH="$prefix/$libdir"
run_until_escape by-cmake "$scratch/consumer-build/example"

# The installed report: outside the system's directories it finds its
# libraries by its run path alone.
env_for_report=()
[ "$rpath" = ON ] || env_for_report=(LD_LIBRARY_PATH="$prefix/$libdir")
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

echo "installed tree: $(basename "$example") built with pkg-config and with CMake, and a C++ program, quit on Escape; capsheet and man pages work"
