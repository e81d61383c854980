#!/bin/bash
# SPDX-License-Identifier: MIT
# The source archive and reproducible builds, checked as a packager would,
# with whatever SOURCE_DATE_EPOCH the caller has and none in the builds from
# the archive. `cpack --config CPackSourceConfig.cmake` makes an archive
# whose entries all sit under one top directory holding the tree (without
# build trees or the repository) and the file COMMIT with the commit's id
# and date; its names are sorted, every time stamp is the commit's, owner and
# group are 0, and its gzip header has no time. Two archives of one commit,
# made from two clones checked out at other times with another umask, are
# byte-identical. Unpacked in another directory and built there by
# package_build.sh without SOURCE_DATE_EPOCH, the archive gives the same
# bytes in every package as the build made from the checkout.
#
# check_reproducible.sh <cmake> <cpack> <source dir> <build dir> <first packages dir>
#                       <C compiler> <C++ compiler> <jobs>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

cmake=$1 cpack=$2 source=$3 build=$4 first=$5 cc=$6 cxx=$7 jobs=$8
here=$(cd "$(dirname "$0")" && pwd)

commit=$(git -C "$source" log -1 --format=%ct%n%H 2>/dev/null) || {
    echo "not a git checkout: no commit to make archives of"
    exit 77
}
epoch=${commit%$'\n'*} id=${commit#*$'\n'}

configured=$(sed -n 's/^set(CPACK_CAPSHEET_SOURCE_COMMIT "\(.*\)")$/\1/p' "$build/CPackSourceConfig.cmake")
[ "$configured" = "$id" ] ||
    fail "the build tree was configured at commit '$configured', the checkout is at $id: build it again"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# source_archive <build dir> <output dir>: prints the archive's path.
source_archive() {
    "$cpack" --config "$1/CPackSourceConfig.cmake" -B "$2" >"$2.log" 2>&1 ||
        { cat "$2.log" >&2; fail "cpack --config CPackSourceConfig.cmake in $1"; }
    local archives=("$2"/*.tar.gz)
    [ -f "${archives[0]}" ] || fail "no source archive in $2"
    echo "${archives[0]}"
}

archive=$(source_archive "$build" "$scratch/source")
top=$(basename "$archive" .tar.gz)
entries=$(tar -tzf "$archive")
outside=$(grep -v "^$top/" <<<"$entries" || true)
[ -z "$outside" ] || fail "entries outside $top/:"$'\n'"$(head -5 <<<"$outside")"
for file in CMakeLists.txt LICENSE NEWS.md COMMIT libtk/tk.h docs/capsheet.1; do
    grep -qx "$top/$file" <<<"$entries" || fail "the source archive lacks $top/$file"
done
stray=$(grep -E "^$top/(\.git(/|$)|build[^/]*/|usr/)" <<<"$entries" || true)
[ -z "$stray" ] || fail "the source archive holds:"$'\n'"$(head -5 <<<"$stray")"
[ "$(tar -xzOf "$archive" "$top/COMMIT")" = "commit $id"$'\n'"date $epoch" ] ||
    fail "$top/COMMIT is not the commit's id and date:"$'\n'"$(tar -xzOf "$archive" "$top/COMMIT")"
[ "$entries" = "$(LC_ALL=C sort <<<"$entries")" ] || fail "the names in the source archive are not sorted"
listing=$(TZ=UTC tar --numeric-owner --full-time -tvzf "$archive")
when=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
odd=$(awk -v when="$when" '$2 != "0/0" || $4 " " $5 != when' <<<"$listing")
[ -z "$odd" ] || fail "entries not owned by 0/0 or not of the commit's time $when:"$'\n'"$(head -5 <<<"$odd")"
[ "$(od -An -tx1 -j4 -N4 "$archive" | tr -d ' ')" = 00000000 ] || fail "the gzip header of $top.tar.gz has a time"

# Two clones of the commit, checked out at other times, with another umask,
# each configured and packed in its own build tree.
for clone in one two; do
    git clone -q --no-local "$source" "$scratch/$clone/capsheet" 2>"$scratch/$clone.log" ||
        { cat "$scratch/$clone.log" >&2; fail "git clone $source"; }
    git -C "$scratch/$clone/capsheet" checkout -q "$id"
done
find "$scratch/two/capsheet" -path '*/.git' -prune -o -type f -exec touch -d '2001-02-03 04:05:06' {} +
(umask 002 && find "$scratch/two/capsheet" -path '*/.git' -prune -o -type f -perm -u+r -exec chmod g+w {} +)
for clone in one two; do
    "$cmake" -S "$scratch/$clone/capsheet" -B "$scratch/$clone/out" -DCAPSHEET_BUILD_TESTS=OFF \
        -DCAPSHEET_BUILD_EXAMPLES=OFF -DCAPSHEET_BUILD_BENCH=OFF >"$scratch/$clone/configure.log" 2>&1 ||
        { cat "$scratch/$clone/configure.log" >&2; fail "configure the clone $clone"; }
done
one=$(source_archive "$scratch/one/out" "$scratch/one/source")
two=$(source_archive "$scratch/two/out" "$scratch/two/source")
cmp -s "$one" "$two" ||
    fail "two source archives of commit $id differ:"$'\n'"$(diff <(TZ=UTC tar --full-time -tvzf "$one") \
        <(TZ=UTC tar --full-time -tvzf "$two") | head -10)"

# The archive of the checkout, in another directory at another depth than
# the first build, built without SOURCE_DATE_EPOCH.
unpacked=$scratch/another/place/to/build
mkdir -p "$unpacked"
tar -xzf "$archive" -C "$unpacked"
env -u SOURCE_DATE_EPOCH bash "$here/package_build.sh" "$cmake" "$cpack" "$unpacked/$top" \
    "$scratch/second" "$cc" "$cxx" "$jobs" >/dev/null ||
    fail "the unpacked source archive does not build its packages"

differ=0
for deb in "$first"/*.deb "$first"/*.ddeb; do
    name=$(basename "$deb")
    second=$scratch/second/debs/$name
    if [ ! -f "$second" ]; then
        fail "the build from the source archive made no $name" || differ=1
    elif ! cmp -s "$deb" "$second"; then
        fail "$name differs between the builds from git and from the source archive" || differ=1
        for which in first second; do
            mkdir -p "$scratch/diff/$which/$name"
        done
        dpkg-deb -R "$deb" "$scratch/diff/first/$name"
        dpkg-deb -R "$second" "$scratch/diff/second/$name"
        diff -r "$scratch/diff/first/$name" "$scratch/diff/second/$name" | head -20 >&2 || true
    fi
done
[ "$differ" -eq 0 ] || exit 1
count=$(find "$first" -name '*.*deb' | wc -l)
[ "$count" -eq "$(find "$scratch/second/debs" -name '*.*deb' | wc -l)" ] || fail "the builds made different sets of packages"
echo "reproducible: two source archives of the commit byte-identical; $count packages byte-identical from git and from $top.tar.gz"
