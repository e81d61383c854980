#!/bin/bash
# SPDX-License-Identifier: MIT
# Snapshot versions always rise along the history. In a scratch repository
# holding the packaging command, five commits made in one committer second
# get five versions from scripts/package --version, each greater than the
# one before; all sort after a snapshot of the scheme without the count
# (~git<date>.<id>), after the last release and before the release they
# lead to. The release archive's COMMIT gives the unpacked tree the same
# version, outside any repository and inside another one; a shallow clone,
# which cannot count, is refused.
#
# check_snapshot_versions.sh <source dir>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

source=$1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-versions.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
repo=$scratch/repo
mkdir -p "$repo/scripts" "$repo/cmake"
cp "$source/scripts/package" "$source/scripts/lib.sh" "$source/scripts/packages" "$repo/scripts/"
cp "$source/cmake/CapsheetDebianChangelog.cmake" "$repo/cmake/"
printf '%s\n' '## 2.1.0 (unreleased)' '' '- next' '' '## 2.0.9 (2026-01-02)' '' '- before' >"$repo/NEWS.md"
export GIT_AUTHOR_NAME=capsheet GIT_AUTHOR_EMAIL=nobody@capsheet.invalid
export GIT_COMMITTER_NAME=capsheet GIT_COMMITTER_EMAIL=nobody@capsheet.invalid
export GIT_AUTHOR_DATE='@1766000000 +0000' GIT_COMMITTER_DATE='@1766000000 +0000'
git -C "$repo" init -q
versions=()
for n in 1 2 3 4 5; do
    echo "$n" >"$repo/change"
    git -C "$repo" add -A
    git -C "$repo" commit -q -m "change $n"
    versions+=("$(bash "$repo/scripts/package" --version)")
done
echo "one second, five commits: ${versions[*]}"
previous=2.0.9-1
for version in "${versions[@]}"; do
    [[ "$version" =~ ^2\.1\.0~r[0-9]+\.git20251217193320\.[0-9a-f]{7}-1$ ]] ||
        fail "the snapshot is '$version', not 2.1.0~r<count>.git20251217193320.<id>-1"
    dpkg --compare-versions "$version" gt "$previous" || fail "$version does not sort after $previous"
    previous=$version
done
dpkg --compare-versions "${versions[0]}" gt "2.1.0~git20261231235959.fedcba9" ||
    fail "${versions[0]} sorts before a snapshot without the count"
dpkg --compare-versions "${versions[4]}" lt 2.1.0-1 || fail "${versions[4]} does not sort before the release"

# Without git, and inside another repository: the release archive's COMMIT.
bash "$repo/scripts/package" --archive --out "$scratch/out" >/dev/null
for place in "$scratch/alone" "$repo/inside"; do
    mkdir -p "$place"
    tar -xzf "$scratch"/out/capsheet-*.tar.gz -C "$place"
    unpacked=("$place"/capsheet-*/)
    given=$(bash "${unpacked[0]}scripts/package" --version 2>&1) || true
    [ "$given" = "${versions[4]}" ] ||
        fail "the release archive unpacked in ${place#"$scratch/"} gives '$given', not ${versions[4]}"
done

git clone -q --depth 1 "file://$repo" "$scratch/shallow" 2>/dev/null
if bash "$scratch/shallow/scripts/package" --version >"$scratch/shallow.out" 2>&1; then
    fail "a shallow clone is packaged as $(cat "$scratch/shallow.out")"
fi
grep -q 'shallow' "$scratch/shallow.out" || fail "a shallow clone is refused without saying why: $(cat "$scratch/shallow.out")"
[ "$failed" -eq 0 ] && echo "snapshot versions rise commit by commit"
exit "$failed"
