#!/bin/bash
# SPDX-License-Identifier: MIT
# The project's version, held by the CMake project alone, is the one that
# each public header gives (CAPSHEET_VERSION_MAJOR, _MINOR, _PATCH, seen by
# a program that includes only that header), the newest section of NEWS.md
# and the newest entry of the Debian changelog made from it.
#
# check_version.sh <C compiler> <source dir> <version> <Debian changelog>
set -u

cc=$1 source=$2 version=$3 changelog=$4
status=0

fail() {
    echo "FAIL: $*" >&2
    status=1
}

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

news=$(sed -n 's/^## \([0-9][0-9.]*\) (.*)$/\1/p' "$source/NEWS.md" | head -1)
[ "$news" = "$version" ] || fail "the newest section of NEWS.md is '$news', the project $version"

entry=$(sed -n '1s/^capsheet (\([^)]*\)) .*$/\1/p' "$changelog")
[ "$entry" = "$version" ] || fail "the Debian changelog starts with '$entry', the project $version"

[ "$status" -eq 0 ] && echo "version $version: headers, NEWS.md and Debian changelog agree"
exit $status
