#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A build for users: with CAPSHEET_BUILD_TESTS=OFF the tree configures and
# builds where GoogleTest and Google Benchmark cannot be found (CMake is told
# to find neither, so any lookup of them that is required fails).
#
#   build_without_tests.sh <cmake> <source dir> <C compiler> <C++ compiler>
set -euo pipefail
# shellcheck source=../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
capsheet_answer_help "$@"
[ "$#" -eq 4 ] || { capsheet_usage >&2; exit 2; }

cmake="$1" source="$2" cc="$3" cxx="$4"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/capsheet-notests.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

if ! "$cmake" -S "$source" -B "$scratch" -DCAPSHEET_BUILD_TESTS=OFF \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log"
    echo "FAIL: configuring with CAPSHEET_BUILD_TESTS=OFF"
    exit 1
fi
if ! "$cmake" --build "$scratch" -j 2 >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log"
    echo "FAIL: building with CAPSHEET_BUILD_TESTS=OFF"
    exit 1
fi
for built in capsheet/capsheet libtk/libcapsheet-tk.so libaux/libcapsheet-aux.so; do
    [ -e "$scratch/$built" ] || { echo "FAIL: $built was not built"; exit 1; }
done
echo "PASS: configured and built without the test dependencies"
