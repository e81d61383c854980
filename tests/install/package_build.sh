#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes the release and the Debian packages as a packager does, with the one
# packaging command (scripts/package) of the tree, into <dir>: the release
# archive of the commit checked out, the source package and the binary
# packages, built without the test suite (nocheck). The build log is
# <dir>/*.build, shown when it fails; it may hold no warning.
#
# package_build.sh <source dir> <dir> <jobs>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

source=$1 dir=$2 jobs=$3

rm -rf "$dir"
mkdir -p "$dir"
DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck \
    bash "$source/scripts/package" --out "$dir" -j "$jobs" >"$dir/package.out" 2>&1 ||
    { cat "$dir/package.out" >&2; fail "scripts/package failed"; }
changes=("$dir"/*.changes)
[ -f "${changes[0]}" ] || fail "scripts/package made no .changes"
warnings=$(grep -h -i -B2 -A2 'warning:' "$dir"/*.build || true)
[ -z "$warnings" ] || fail "the package build warns:"$'\n'"$warnings"
echo "packages: $(cd "$dir" && echo *.deb)"
