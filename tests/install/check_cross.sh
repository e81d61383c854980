#!/bin/bash
# SPDX-License-Identifier: MIT
# Cross-building with the packaging command: scripts/package -a <arch> makes
# the source package and the binary packages for each Debian architecture
# named, each package labelled with that architecture, its libraries in that
# architecture's multiarch directory and its binaries for that machine.
# Skipped, with what is missing, where the cross compiler or the build
# dependencies of an architecture are not installed (dpkg-checkbuilddeps);
# installing them needs the architecture added to dpkg (a build chroot is
# the place for that, docs/packaging.md).
#
# check_cross.sh <source dir> <jobs> <architecture...>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

source=$1 jobs=$2
shift 2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-cross.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

built=0 missing=()
for arch in "$@"; do
    unmet=$(cd "$source" && dpkg-checkbuilddeps -a "$arch" -Pcross,nocheck 2>&1) || {
        missing+=("$arch: ${unmet##*: }")
        continue
    }
    out=$scratch/$arch
    DEB_BUILD_PROFILES="cross nocheck" bash "$source/scripts/package" --out "$out" -a "$arch" -j "$jobs" \
        >"$scratch/$arch.log" 2>&1 || { cat "$scratch/$arch.log" >&2; fail "scripts/package -a $arch"; }
    changes=("$out"/*.changes)
    version=$(sed -n 's/^Version: //p' "${changes[0]}")
    capsheet_check_architecture "$out" "$version" "$arch" "$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)"
    echo "$arch: $(cd "$out" && echo *.deb)"
    built=$((built + 1))
done
[ "$failed" -eq 0 ] || exit 1
if [ "$built" -eq 0 ]; then
    echo "no cross toolchain and build dependencies installed for: ${missing[*]}"
    exit 77
fi
for line in "${missing[@]}"; do
    echo "not built, not installed: $line"
done
