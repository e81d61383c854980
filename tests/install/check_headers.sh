#!/bin/bash
# SPDX-License-Identifier: MIT
# Each public header compiles on its own, as the first and only include of a
# translation unit, in every C standard from C99 and every C++ standard from
# C++98, with the project's warnings as errors. The include directories are
# the two that pkg-config and the CMake targets give.
#
# check_headers.sh <C compiler> <C++ compiler> <source dir>
set -u
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

cc=$1 cxx=$2 source=$3
flags=(-Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$source/libaux" -I"$source/libtk")
failures=0 passes=0

compile() {
    local compiler=$1 language=$2 standard=$3 header=$4 output
    if output=$(printf '#include "%s"\n' "$header" |
        "$compiler" -x "$language" -std="$standard" "${flags[@]}" - 2>&1); then
        passes=$((passes + 1))
    else
        fail "$header as $standard:"$'\n'"$output"
        failures=$((failures + 1))
    fi
}

for header in tk.h aux.h; do
    for standard in c99 c11 c17; do
        compile "$cc" c "$standard" "$header"
    done
    for standard in c++98 c++11 c++14 c++17 c++20; do
        compile "$cxx" c++ "$standard" "$header"
    done
done

echo "headers: $passes compiled alone, $failures failed"
[ "$failures" -eq 0 ]
