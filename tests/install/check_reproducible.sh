#!/bin/bash
# SPDX-License-Identifier: MIT
# The source package and reproducible builds. `cpack --config
# CPackSourceConfig.cmake` makes an archive whose entries all sit under one
# top directory holding the tree, without build trees or the repository.
# Unpacked in another directory and built there by package_build.sh, with
# SOURCE_DATE_EPOCH set to the commit's date as a distribution would, it
# gives the same bytes in every .deb as the build made from the checkout,
# which took that date from the commit itself.
#
# check_reproducible.sh <cmake> <cpack> <source dir> <build dir> <first packages dir>
#                       <C compiler> <C++ compiler> <jobs>
set -eu
. "$(dirname "$0")/lib.sh"

cmake=$1 cpack=$2 source=$3 build=$4 first=$5 cc=$6 cxx=$7 jobs=$8
here=$(cd "$(dirname "$0")" && pwd)

epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null) || {
    echo "not a git checkout: no commit date to build from"
    exit 77
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$cpack" --config "$build/CPackSourceConfig.cmake" -B "$scratch/source" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack --config CPackSourceConfig.cmake"; }
archives=("$scratch"/source/*.tar.gz)
[ -f "${archives[0]}" ] || fail "no source archive"
archive=${archives[0]}
top=$(basename "$archive" .tar.gz)
entries=$(tar -tzf "$archive")
outside=$(grep -v "^$top/" <<<"$entries" || true)
[ -z "$outside" ] || fail "entries outside $top/:"$'\n'"$(head -5 <<<"$outside")"
for file in CMakeLists.txt LICENSE NEWS.md libtk/tk.h docs/capsheet.1; do
    grep -qx "$top/$file" <<<"$entries" || fail "the source archive lacks $top/$file"
done
stray=$(grep -E "^$top/(\.git(/|$)|build[^/]*/|usr/)" <<<"$entries" || true)
[ -z "$stray" ] || fail "the source archive holds:"$'\n'"$(head -5 <<<"$stray")"

# Another directory, at another depth than the first build.
unpacked=$scratch/another/place/to/build
mkdir -p "$unpacked"
tar -xzf "$archive" -C "$unpacked"
SOURCE_DATE_EPOCH=$epoch bash "$here/package_build.sh" "$cmake" "$cpack" "$unpacked/$top" \
    "$scratch/second" "$cc" "$cxx" "$jobs" >/dev/null ||
    fail "the unpacked source package does not build its packages"

status=0
for deb in "$first"/*.deb; do
    name=$(basename "$deb")
    second=$scratch/second/debs/$name
    [ -f "$second" ] || { echo "FAIL: the second build made no $name" >&2; status=1; continue; }
    if ! cmp -s "$deb" "$second"; then
        status=1
        echo "FAIL: $name differs between the two builds" >&2
        for which in first second; do
            mkdir -p "$scratch/diff/$which/$name"
        done
        dpkg-deb -R "$deb" "$scratch/diff/first/$name"
        dpkg-deb -R "$second" "$scratch/diff/second/$name"
        diff -r "$scratch/diff/first/$name" "$scratch/diff/second/$name" | head -20 >&2 || true
    fi
done
[ "$status" -eq 0 ] || exit 1
count=$(find "$first" -name '*.deb' | wc -l)
[ "$count" -eq "$(find "$scratch/second/debs" -name '*.deb' | wc -l)" ] || fail "the builds made different sets of packages"
echo "reproducible: $count packages byte-identical, from the checkout and from $top.tar.gz"
