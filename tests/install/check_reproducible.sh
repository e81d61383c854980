#!/bin/bash
# SPDX-License-Identifier: MIT
# The release archive and reproducible builds, checked as a packager would.
# The release archive scripts/package made (package_build.sh) is the
# commit's tree under one top directory with the file COMMIT (the commit's
# id, time and count); its names are sorted, every time stamp is the
# commit's, owner and group are 0, and its gzip header has no time. A clone
# of the commit whose working tree differs (a file changed, untracked files
# and directories, a build tree, other times and modes) and which packs
# under the umask 027 makes the same bytes. Unpacked in another directory
# and packaged there without git, under the umask 027, in another time zone
# and locale, the archive gives the same bytes in the source package and in
# every binary package as the build made from git.
#
# check_reproducible.sh <source dir> <directory scripts/package made> <jobs>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

source=$1 first=$2 jobs=$3

commit=$(git -C "$source" log -1 --format=%ct%n%H 2>/dev/null) || {
    echo "not a git checkout: no commit to make archives of"
    exit 77
}
epoch=${commit%$'\n'*} id=${commit#*$'\n'}
count=$(git -C "$source" rev-list --count "$id")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

archives=("$first"/capsheet-*.tar.gz)
archive=${archives[0]}
[ -f "$archive" ] || fail "no release archive in $first"
top=$(basename "$archive" .tar.gz)
entries=$(tar -tzf "$archive")
outside=$(grep -v "^$top/" <<<"$entries" || true)
[ -z "$outside" ] || fail "entries outside $top/:"$'\n'"$(head -5 <<<"$outside")"
tracked=$(git -C "$source" ls-tree -r --name-only "$id" | sed "s|^|$top/|" | sort)
files=$(tar -tzf "$archive" | grep -v '/$' | grep -vx "$top/COMMIT" | sort)
[ "$files" = "$tracked" ] ||
    fail "the release archive is not the commit's tree:"$'\n'"$(diff <(echo "$tracked") <(echo "$files") | head -10)"
[ "$(tar -xzOf "$archive" "$top/COMMIT")" = "commit $id"$'\n'"date $epoch"$'\n'"count $count" ] ||
    fail "$top/COMMIT is not the commit's id, date and count:"$'\n'"$(tar -xzOf "$archive" "$top/COMMIT")"
[ "$entries" = "$(LC_ALL=C sort <<<"$entries")" ] || fail "the names in the release archive are not sorted"
listing=$(TZ=UTC tar --numeric-owner --full-time -tvzf "$archive")
when=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
odd=$(awk -v when="$when" '$2 != "0/0" || $4 " " $5 != when' <<<"$listing")
[ -z "$odd" ] || fail "entries not owned by 0/0 or not of the commit's time $when:"$'\n'"$(head -5 <<<"$odd")"
[ "$(od -An -tx1 -j4 -N4 "$archive" | tr -d ' ')" = 00000000 ] || fail "the gzip header of $top.tar.gz has a time"

# A clone of the commit with a dirty working tree, checked out at another
# time, packed under another umask.
clone=$scratch/clone
git clone -q --no-local "$source" "$clone" 2>"$scratch/clone.log" ||
    { cat "$scratch/clone.log" >&2; fail "git clone $source"; }
git -C "$clone" checkout -q "$id"
find "$clone" -path '*/.git' -prune -o -type f -exec touch -d '2001-02-03 04:05:06' {} +
echo "a change not committed" >>"$clone/README.md"
echo "notes" >"$clone/notes.txt~"
mkdir -p "$clone/.vscode" "$clone/obj-x86_64-linux-gnu" "$clone/debian/tmp"
echo '{}' >"$clone/.vscode/settings.json"
echo "built" >"$clone/obj-x86_64-linux-gnu/CMakeCache.txt"
echo "staged" >"$clone/debian/tmp/file"
chmod g+w "$clone/NEWS.md"
(umask 027 && bash "$clone/scripts/package" --archive --out "$scratch/dirty" >"$scratch/dirty.log" 2>&1) ||
    { cat "$scratch/dirty.log" >&2; fail "scripts/package --archive in a dirty clone"; }
cmp -s "$archive" "$scratch/dirty/$top.tar.gz" ||
    fail "a dirty working tree changes the release archive:"$'\n'"$(diff <(TZ=UTC tar --full-time -tvzf "$archive") \
        <(TZ=UTC tar --full-time -tvzf "$scratch/dirty/$top.tar.gz") | head -10)"

# The release archive, in another directory at another depth, packaged
# there without git, under the umask 027, in another time zone and locale.
unpacked=$scratch/another/place/to/build
mkdir -p "$unpacked"
tar -xzf "$archive" -C "$unpacked"
(umask 027 && cd / && env -u SOURCE_DATE_EPOCH TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
    DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck \
    bash "$unpacked/$top/scripts/package" --out "$scratch/second" -j "$jobs" >"$scratch/second.log" 2>&1) ||
    { tail -40 "$scratch/second.log" >&2; fail "the unpacked release archive does not make its packages"; }

differ=0
for file in "$first"/*.deb "$first"/*.dsc "$first"/*.debian.tar.xz "$first"/*.orig.tar.gz; do
    name=$(basename "$file")
    second=$scratch/second/$name
    if [ ! -f "$second" ]; then
        fail "the build from the release archive made no $name" || differ=1
    elif ! cmp -s "$file" "$second"; then
        fail "$name differs between the builds from git and from the release archive" || differ=1
        case "$name" in
        *.deb)
            mkdir -p "$scratch/diff/first/$name" "$scratch/diff/second/$name"
            dpkg-deb -R "$file" "$scratch/diff/first/$name"
            dpkg-deb -R "$second" "$scratch/diff/second/$name"
            diff -r "$scratch/diff/first/$name" "$scratch/diff/second/$name" | head -20 >&2 || true
            ;;
        esac
    fi
done
[ "$differ" -eq 0 ] || exit 1
count=$(find "$first" -maxdepth 1 -name '*.deb' | wc -l)
[ "$count" -eq "$(find "$scratch/second" -maxdepth 1 -name '*.deb' | wc -l)" ] ||
    fail "the builds made different sets of packages"
echo "reproducible: the release archive is the commit's, also from a dirty tree; the source package and $count packages byte-identical from git and from $top.tar.gz"
