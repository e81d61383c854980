#!/bin/bash
# SPDX-License-Identifier: MIT
# lintian finds no error and no warning in any of the Debian packages, the
# -dbgsym packages (.ddeb) included. Its informational notes are shown, not
# counted.
#
# check_lintian.sh <lintian> <directory of the .deb files>
set -u
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

lintian=$1 debs=$2
packages=("$debs"/*.deb)
[ -f "${packages[0]}" ] || { fail "no packages in $debs"; exit 1; }
# lintian takes a debug package by the name the archive gives it, .deb.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-lintian.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for ddeb in "$debs"/*.ddeb; do
    [ -f "$ddeb" ] || continue
    name=$(basename "$ddeb" .ddeb)
    cp "$ddeb" "$scratch/$name.deb"
    packages+=("$scratch/$name.deb")
done
status=0
output=$("$lintian" --tag-display-limit 0 --fail-on error,warning "${packages[@]}" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$output"
if [ "$status" -ne 0 ]; then
    fail "lintian reports errors or warnings (status $status)"
    exit 1
fi
echo "lintian: ${#packages[@]} packages without errors or warnings"
