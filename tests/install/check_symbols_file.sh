#!/bin/bash
# SPDX-License-Identifier: MIT
# The symbols files of the tree (packaging/*.symbols) guard the libraries'
# interface when packaging: in a copy of the tree, a symbol the file lists
# but the library lacks fails the packaging and is named, as does a symbol
# the library exports but the file does not list; once the file lists it
# too, the packaging passes and the package carries the file.
#
# check_symbols_file.sh <cmake> <cpack> <source dir> <build dir> <C compiler> <C++ compiler> <jobs>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

cmake=$1 cpack=$2 source=$3 build=$4 cc=$5 cxx=$6 jobs=$7
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-symbols.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir "$tree"
build_in_tree=$(realpath -m --relative-to="$source" "$build")
tar -C "$source" --exclude=./.git --exclude="./$build_in_tree" --exclude='./build*' -cf - . | tar -C "$tree" -xf -
symbols=$tree/packaging/libcapsheet-tk1.symbols
cp "$symbols" "$scratch/symbols.orig"

# package <label>: builds the copy's packages; the status is package_build.sh's.
package() {
    bash "$here/package_build.sh" "$cmake" "$cpack" "$tree" "$scratch/$1" "$cc" "$cxx" "$jobs" \
        >"$scratch/$1.out" 2>&1
}
# refused <label> <symbol>: packaging fails, and its log names the symbol.
refused() {
    if package "$1"; then
        fail "$1: the packaging passed"
    fi
    grep -q "$2@CAPSHEET_TK_1" "$scratch/$1/cpack.log" ||
        fail "$1: the packaging failed without naming $2:"$'\n'"$(tail -20 "$scratch/$1.out")"
}

# A symbol listed that the library does not export.
sed 's/^ tkQuit@CAPSHEET_TK_1 .*$/&\n tkGone@CAPSHEET_TK_1 1.0.2/' "$scratch/symbols.orig" >"$symbols"
refused removed tkGone

# A symbol the library exports that the file does not list.
cp "$scratch/symbols.orig" "$symbols"
printf '%s\n' 'extern "C" __attribute__((visibility("default"))) void tkUnlisted(void) {}' \
    >"$tree/libtk/unlisted.cpp"
sed -i 's/^\( *SOURCES\)\b/\1 unlisted.cpp/' "$tree/libtk/CMakeLists.txt"
grep -q 'unlisted.cpp' "$tree/libtk/CMakeLists.txt" || fail "no SOURCES line in libtk/CMakeLists.txt"
refused added tkUnlisted

# The file says so: the packaging passes, the package carries it.
sed 's/^ tkSwapBuffers@CAPSHEET_TK_1 .*$/&\n tkUnlisted@CAPSHEET_TK_1 1.0.4/' "$scratch/symbols.orig" >"$symbols"
package listed || fail "listed: the packaging failed:"$'\n'"$(tail -20 "$scratch/listed.out")"
dpkg-deb -I "$scratch"/listed/debs/libcapsheet-tk1_*.deb symbols | grep -q '^ tkUnlisted@CAPSHEET_TK_1 ' ||
    fail "listed: the package's symbols file lacks tkUnlisted"

echo "symbols files: a symbol removed and a symbol added fail the packaging until the file lists them"
