#!/bin/bash
# SPDX-License-Identifier: MIT
# The project's version, held by the CMake project alone, is the one that
# each public header gives (CAPSHEET_VERSION_MAJOR, _MINOR, _PATCH, seen by
# a program that includes only that header) and the newest section of
# NEWS.md. The newest entry of the Debian changelog made from it (as
# scripts/package makes it) is that version when NEWS.md dates it, and a
# snapshot sorting before it, for UNRELEASED, when NEWS.md calls it
# unreleased. How NEWS.md sections become package versions is checked on a
# table of small NEWS.md files too.
#
# check_version.sh <cmake> <C compiler> <source dir> <version>
set -u
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

cmake=$1 cc=$2 source=$3 version=$4

for header in libtk/tk.h libaux/aux.h; do
    macros=$(printf '#include "%s"\n' "$source/$header" | "$cc" -E -dM -x c - 2>&1) ||
        { fail "$header does not preprocess: $macros"; continue; }
    given=""
    for part in MAJOR MINOR PATCH; do
        value=$(sed -n "s/^#define CAPSHEET_VERSION_$part \([0-9][0-9]*\)$/\1/p" <<<"$macros")
        given=${given:+$given.}${value:-?}
    done
    [ "$given" = "$version" ] || fail "$header gives the version $given, the project $version"
done

newest=$(sed -n 's/^## \([0-9][0-9.]*\) (\(.*\))$/\1 \2/p' "$source/NEWS.md" | head -1)
news=${newest%% *} when=${newest#* }
[ "$news" = "$version" ] || fail "the newest section of NEWS.md is '$news', the project $version"

# first_entry <changelog>: "<version> <distribution>" of its newest entry.
first_entry() {
    sed -n '1s/^capsheet (\([^)]*\)) \([A-Za-z]*\); urgency=medium$/\1 \2/p' "$1"
}

# packaged_as <upstream version> <"unreleased" or date> <entry>: the entry is
# what that NEWS.md section must become.
packaged_as() {
    local upstream=$1 when=$2 entry=$3 package distribution
    package=${entry% *} distribution=${entry#* }
    if [ "$when" = unreleased ]; then
        [[ "$package" =~ ^$upstream~(r[0-9]+\.git[0-9]{14}\.[0-9a-f]{7}|[0-9]{14})-1$ ]] ||
            fail "unreleased $upstream is packaged as '$package', not $upstream~r<count>.git<date>.<commit>-1"
        dpkg --compare-versions "$package" lt "$upstream" ||
            fail "the snapshot $package does not sort before the release $upstream"
        [ "$distribution" = UNRELEASED ] || fail "the snapshot $package is for '$distribution', not UNRELEASED"
    else
        [ "$package" = "$upstream-1" ] || fail "$upstream of $when is packaged as '$package'"
        [ "$distribution" = unstable ] || fail "the release $package is for '$distribution', not unstable"
    fi
}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-version.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# changelog_of <name> <epoch> <commit> <count> <NEWS.md text>: the newest
# entry of the changelog the packaging makes of that NEWS.md.
changelog_of() {
    printf '%s\n' "$5" >"$scratch/$1.md"
    "$cmake" -DNEWS="$scratch/$1.md" -DOUTPUT="$scratch/$1.changelog" -DEPOCH="$2" -DCOMMIT="$3" \
        -DCOUNT="$4" -P "$source/cmake/CapsheetDebianChangelog.cmake" >"$scratch/$1.log" 2>&1 ||
        { fail "$1: no changelog:"$'\n'"$(cat "$scratch/$1.log")"; return; }
    first_entry "$scratch/$1.changelog"
}
packaged_as "$version" "$when" "$(changelog_of tree 1766000000 0123456789abcdef0123456789abcdef01234567 7 \
    "$(cat "$source/NEWS.md")")"

# The table, with a commit's date, id and count as scripts/package has them.
unreleased=$'## 2.1.0 (unreleased)\n\n- next\n\n## 2.0.9 (2026-01-02)\n\n- before'
released=$'## 2.1.0 (2026-03-04)\n\n- next\n\n## 2.0.9 (2026-01-02)\n\n- before'
commit=0123456789abcdef0123456789abcdef01234567
early=$(changelog_of early 1766000000 "$commit" 41 "$unreleased")
later=$(changelog_of later 1766000060 fedcba9876543210fedcba9876543210fedcba98 42 "$unreleased")
no_commit=$(changelog_of no_commit 1766000000 "" "" "$unreleased")
release=$(changelog_of release 1766000000 "$commit" 41 "$released")
packaged_as 2.1.0 unreleased "$early"
[ "${early% *}" = "2.1.0~r41.git20251217193320.0123456-1" ] ||
    fail "the snapshot of commit 41, 2025-12-17 19:33:20 UTC, is '${early% *}'"
packaged_as 2.1.0 unreleased "$later"
dpkg --compare-versions "${later% *}" gt "${early% *}" ||
    fail "the snapshot of a later commit, ${later% *}, does not sort after ${early% *}"
dpkg --compare-versions "${early% *}" gt 2.0.9-1 || fail "the snapshot ${early% *} sorts before the last release"
packaged_as 2.1.0 unreleased "$no_commit"
packaged_as 2.1.0 2026-03-04 "$release"
grep -qx 'capsheet (2.0.9-1) unstable; urgency=medium' "$scratch/early.changelog" ||
    fail "the released 2.0.9 below a snapshot is not packaged as itself"

[ "$failed" -eq 0 ] && echo "version $version: headers and NEWS.md agree; packaged as $(first_entry "$scratch/tree.changelog")"
exit "$failed"
