#!/bin/bash
# SPDX-License-Identifier: MIT
# The Debian package that CPack makes from the build: its control data names
# the run-time libraries it needs, it holds the program, the versioned shared
# libraries, the development files and the manual pages, its pkg-config files
# point at the packaging prefix, and the program it holds runs (unpacked
# into a scratch directory, never installed into the system).
#
# check_package.sh <cpack> <build dir> <libdir> <mandir> <shared ON|OFF>
set -eu

cpack=$1 build=$2 libdir=$3 mandir=$4 shared=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xvfb.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-package.XXXXXX")
cleanup() {
    stop_private_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$scratch"/out/*.deb)
{ [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "cpack made no single .deb"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = capsheet ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libx11-6 libstdc++6 libglx0 libopengl0; do
    [[ ", $depends," == *", $library"[\ ,]* ]] || fail "Depends lacks $library: $depends"
done
[[ "$depends" == *libglu1* ]] || fail "Depends lacks GLU: $depends"

prefix=$(sed -n 's/^set(CPACK_PACKAGING_INSTALL_PREFIX "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
prefix=${prefix:-/usr}
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(
    "bin/capsheet"
    "include/capsheet/libtk/tk.h"
    "include/capsheet/libaux/aux.h"
    "$libdir/pkgconfig/capsheet-tk.pc"
    "$libdir/pkgconfig/capsheet-aux.pc"
    "$libdir/cmake/capsheet/capsheetConfig.cmake"
    "$libdir/cmake/capsheet/capsheetConfigVersion.cmake"
    "$libdir/cmake/capsheet/capsheetTargets.cmake"
    "$mandir/man1/capsheet.1"
    "$mandir/man3/capsheet-tk.3"
    "$mandir/man3/capsheet-aux.3"
    "$mandir/man3/auxInitWindow.3"
)
if [ "$shared" = ON ]; then
    expected+=("$libdir/libcapsheet-tk.so.1" "$libdir/libcapsheet-aux.so.1"
        "$libdir/libcapsheet-tk.so" "$libdir/libcapsheet-aux.so")
fi
for file in "${expected[@]}"; do
    grep -qx -- ".$prefix/$file" <<<"$contents" || fail "package lacks $prefix/$file"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for module in capsheet-tk capsheet-aux; do
    grep -qx "prefix=$prefix" "$root$prefix/$libdir/pkgconfig/$module.pc" ||
        fail "$module.pc does not name the prefix $prefix"
done
where=$(MANPATH="$root$prefix/$mandir" man -w capsheet 2>/dev/null) || fail "man -w capsheet"
[ "$where" = "$root$prefix/$mandir/man1/capsheet.1" ] || fail "man -w capsheet gave $where"

start_private_xvfb "$scratch"
status=0
LD_LIBRARY_PATH="$root$prefix/$libdir" timeout 30 "$root$prefix/bin/capsheet" \
    >"$scratch/report.out" 2>"$scratch/report.err" || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/report.err" >&2; fail "packaged capsheet: exit status $status"; }
lines=$(wc -l <"$scratch/report.out")
[ "$lines" -eq 31 ] || fail "packaged capsheet wrote $lines lines, not 31"

echo "package: $(basename "$deb"), Depends: $depends"
