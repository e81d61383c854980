#!/bin/bash
# SPDX-License-Identifier: MIT
# The symbols files of the tree (debian/*.symbols) guard the libraries'
# interface when packaging: in a copy of the commit's tree, a symbol the file
# lists but the library lacks fails dpkg-buildpackage and is named, as does
# a symbol the library exports but the file does not list; once the file
# lists it too, the packaging passes and the package carries the file. The
# second and third builds reuse the first's build tree.
#
# check_symbols_file.sh <cmake> <source dir> <jobs>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

cmake=$1 source=$2 jobs=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-symbols.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir "$tree"
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$source" archive HEAD | tar -xf - -C "$tree"
else
    tar -C "$source" --exclude='./build*' --exclude=./out --exclude='./obj-*' -cf - . | tar -xf - -C "$tree"
fi
"$cmake" -DNEWS="$tree/NEWS.md" -DOUTPUT="$tree/debian/changelog" -DEPOCH=1766000000 \
    -P "$tree/cmake/CapsheetDebianChangelog.cmake" >/dev/null
symbols=$tree/debian/libcapsheet-tk1.symbols
cp "$symbols" "$scratch/symbols.orig"

# package <label> [<options>...]: builds the copy's binary packages; the
# status is dpkg-buildpackage's, its output in <label>.log. Without dh's
# stamp, a build with -nc builds again what changed.
package() {
    local label=$1
    shift
    rm -f "$tree/debian/debhelper-build-stamp"
    (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck \
        dpkg-buildpackage -b --no-sign "$@") >"$scratch/$label.log" 2>&1
}
# refused <label> <symbol>: packaging fails, and its log names the symbol.
refused() {
    if package "$1" -nc; then
        fail "$1: the packaging passed"
    fi
    grep -q "$2@CAPSHEET_TK_1" "$scratch/$1.log" ||
        fail "$1: the packaging failed without naming $2:"$'\n'"$(tail -20 "$scratch/$1.log")"
}

package first || fail "the copy does not package:"$'\n'"$(tail -20 "$scratch/first.log")"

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
package listed -nc || fail "listed: the packaging failed:"$'\n'"$(tail -20 "$scratch/listed.log")"
dpkg-deb -I "$scratch"/libcapsheet-tk1_*.deb symbols | grep -q '^ tkUnlisted@CAPSHEET_TK_1 ' ||
    fail "listed: the package's symbols file lacks tkUnlisted"

echo "symbols files: a symbol removed and a symbol added fail the packaging until the file lists them"
