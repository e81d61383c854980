#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages as a packager does: the tree configured for the
# prefix /usr, only what the packages hold built, then `cpack -G DEB`. The
# packages land in <dir>/debs, the logs beside them. Configuring and
# packaging say nothing that is a warning.
#
# package_build.sh <cmake> <cpack> <source dir> <dir> <C compiler> <C++ compiler> <jobs>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

cmake=$1 cpack=$2 source=$3 dir=$4 cc=$5 cxx=$6 jobs=$7

# run <log> <command...>: the command's output goes to the log, shown when it fails.
run() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "$* (log: $log)"; }
}

rm -rf "$dir/build" "$dir/debs"
mkdir -p "$dir"
run "$dir/configure.log" "$cmake" -S "$source" -B "$dir/build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCAPSHEET_WERROR=ON \
    -DCAPSHEET_BUILD_TESTS=OFF -DCAPSHEET_BUILD_EXAMPLES=OFF -DCAPSHEET_BUILD_BENCH=OFF
run "$dir/build.log" "$cmake" --build "$dir/build" -j "$jobs"
run "$dir/cpack.log" "$cpack" -G DEB --config "$dir/build/CPackConfig.cmake" -B "$dir/debs"
rm -rf "$dir/debs/_CPack_Packages"
ls "$dir"/debs/*.deb >/dev/null 2>&1 || fail "cpack made no package"
for log in configure cpack; do
    warnings=$(grep -i -B2 -A4 'warning' "$dir/$log.log" || true)
    [ -z "$warnings" ] || fail "the $log step warns:"$'\n'"$warnings"
done
echo "packages: $(cd "$dir/debs" && echo *.deb)"
