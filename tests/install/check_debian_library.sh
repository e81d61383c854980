#!/bin/bash
# SPDX-License-Identifier: MIT
# The Debian packages (package_build.sh) as Debian's own library packages
# are: Multi-Arch: same on the libraries, the development package and their
# -dbgsym packages, with nothing architecture-specific outside the
# architecture's library directory; a symbols file with Build-Depends-Package in each library
# package; every packaged binary hardened (read-only relocations bound at
# start-up, a position-independent program, the stack protector and
# fortified calls) and stripped, its debug information in its -dbgsym
# package under its build id; no link in the HTML manual pages that leads
# outside its own package; and the examples of libcapsheet-dev built with
# the one line their README gives, against the unpacked packages.
#
# check_debian_library.sh <directory of the .deb files> <C compiler> <compiler id> <readelf>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

debs=$1 cc=$2 compiler_id=$3 readelf=$4

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-debian.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

program=("$debs"/capsheet_*.deb)
[ -f "${program[0]}" ] || fail "no capsheet package in $debs"
version=$(dpkg-deb -f "${program[0]}" Version)
architecture=$(dpkg-deb -f "${program[0]}" Architecture)
deb() {
    case "$1" in
    *-dbgsym) echo "$debs/$1_${version}_$architecture.ddeb" ;;
    *) echo "$debs/$1_${version}_$architecture.deb" ;;
    esac
}
# Each package unpacked on its own, so that a link is checked against its
# package alone.
for file in "$debs"/*.deb "$debs"/*.ddeb; do
    package=$(dpkg-deb -f "$file" Package)
    dpkg-deb -x "$file" "$scratch/$package"
    dpkg-deb -e "$file" "$scratch/$package/DEBIAN"
done

# Multi-Arch: the libraries and what is co-installable with them.
while read -r package expected; do
    given=$(sed -n "s/^Multi-Arch: //p" "$scratch/$package/DEBIAN/control")
    [ "$given" = "$expected" ] || fail "$package: Multi-Arch is '$given', not '$expected'"
done <<END
libcapsheet-tk1 same
libcapsheet-aux1 same
libcapsheet-dev same
libcapsheet-tk1-dbgsym same
libcapsheet-aux1-dbgsym same
capsheet
capsheet-dbgsym
END

# What two architectures' copies of a Multi-Arch: same package share must
# be the same bytes: nothing outside the architecture's library directory may
# name the architecture.
triplet=$(find "$scratch/libcapsheet-tk1/usr/lib" -name 'libcapsheet-tk.so.1' -printf '%h\n')
triplet=${triplet##*/}
if [ -z "$triplet" ] || [ "$triplet" = lib ]; then
    fail "libcapsheet-tk1 has no architecture's library directory"
fi
for package in libcapsheet-tk1 libcapsheet-aux1 libcapsheet-dev; do
    named=$(find "$scratch/$package" -path "$scratch/$package/DEBIAN" -prune \
        -o -path "$scratch/$package/usr/lib/$triplet" -prune -o -type f -print0 |
        xargs -0r grep -l -F "$triplet" || true)
    [ -z "$named" ] || fail "$package: shared files name $triplet:"$'\n'"$named"
done

# Symbols files: the library's interface, versioned, for dpkg-shlibdeps.
for layer in tk aux; do
    package=libcapsheet-${layer}1
    symbols=$scratch/$package/DEBIAN/symbols
    [ -f "$symbols" ] || fail "$package has no symbols file"
    head -1 "$symbols" | grep -qx "libcapsheet-$layer.so.1 $package #MINVER#" ||
        fail "$package: symbols starts with: $(head -1 "$symbols")"
    grep -qx '\* Build-Depends-Package: libcapsheet-dev' "$symbols" ||
        fail "$package: symbols has no Build-Depends-Package: libcapsheet-dev"
    grep -q "^ ${layer}InitWindow@CAPSHEET_${layer^^}_1 " "$symbols" ||
        fail "$package: symbols lacks ${layer}InitWindow"
done

# The C library's functions that have a fortified form, as hardening-check
# knows them. glibc fortifies its variadic ones through a GCC builtin that
# clang lacks, so a clang build that calls no others has nothing to fortify.
libc=$("$cc" -print-file-name=libc.so.6)
fortifiable=$("$readelf" --dyn-syms -W "$libc" | sed -n 's/^.* __\([a-z_]*\)_chk@.*$/\1/p' | sort -u)
[ -n "$fortifiable" ] || fail "no fortified functions found in $libc"
variadic=$'printf\nfprintf\nsprintf\nsnprintf\ndprintf\nasprintf\nsyslog\nopen\nopenat\nopen64'
[ "$compiler_id" = Clang ] || variadic=""

# Every ELF file of the packages, hardened and stripped, with its debug
# information in the -dbgsym package of its own package.
binaries=0
for package in capsheet libcapsheet-tk1 libcapsheet-aux1 libcapsheet-dev; do
    while IFS= read -r -d '' file; do
        head -c 4 "$file" | grep -q $'^\x7fELF' || continue
        binaries=$((binaries + 1))
        name=${file#"$scratch/$package"}
        headers=$("$readelf" -hlSdW --dyn-syms "$file")
        grep -q 'GNU_RELRO' <<<"$headers" || fail "$package $name: no read-only relocations (-z relro)"
        grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$headers" ||
            fail "$package $name: not bound at start-up (-z now)"
        grep -q 'Type: *DYN' <<<"$headers" || fail "$package $name: not position-independent"
        imported=$(awk '$7 == "UND" {print $8}' <<<"$headers" | sed 's/@.*//')
        grep -qx '__stack_chk_fail' <<<"$imported" || fail "$package $name: no stack protector"
        if ! grep -Eqx '__[a-z_]+_chk' <<<"$imported"; then
            unprotected=$(grep -xFf <(echo "$fortifiable") <<<"$imported" | grep -vxF "$variadic" || true)
            [ -z "$unprotected" ] || fail "$package $name: no fortified calls, but:"$'\n'"$unprotected"
        fi
        grep -q ' \.debug_info ' <<<"$headers" && fail "$package $name: not stripped"
        id=$("$readelf" -nW "$file" | sed -n 's/^.*Build ID: \([0-9a-f]*\)$/\1/p')
        [ -n "$id" ] || fail "$package $name: no build id"
        debug=$scratch/$package-dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
        [ -f "$debug" ] || fail "$package $name: $package-dbgsym lacks ${debug#"$scratch/$package-dbgsym"}"
        "$readelf" -SW "$debug" 2>/dev/null | grep -q ' \.debug_info ' ||
            fail "$package-dbgsym: ${debug##*/} holds no debug information"
    done < <(find "$scratch/$package" -path "$scratch/$package/DEBIAN" -prune -o -type f -print0)
done
[ "$binaries" -eq 3 ] || fail "$binaries binaries in the packages, not the program and two libraries"
[ "$(dpkg-deb -f "$(deb capsheet-dbgsym)" Depends)" = "capsheet (= $version)" ] ||
    fail "capsheet-dbgsym does not depend on its package's version"

# Links of the HTML pages: a page named must lie beside the page in the
# same package, an anchor must be in the page.
pages=0
while IFS= read -r -d '' page; do
    pages=$((pages + 1))
    while IFS= read -r target; do
        case "$target" in
        \#*)
            grep -q "id=\"${target#\#}\"" "$page" || fail "${page#"$scratch"}: no anchor $target"
            ;;
        *://* | /*) fail "${page#"$scratch"}: a link out of the package: $target" ;;
        *)
            [ -f "$(dirname "$page")/${target%%#*}" ] || fail "${page#"$scratch"}: $target leads nowhere"
            ;;
        esac
    done < <(grep -o 'href="[^"]*"' "$page" | sed 's/^href="\(.*\)"$/\1/' | sort -u)
done < <(find "$scratch" -name '*.html' -print0)
[ "$pages" -eq 3 ] || fail "$pages HTML pages in the packages, not 3"

# The examples, built as their README says, against the packages unpacked
# together.
root=$scratch/root
for package in capsheet libcapsheet-tk1 libcapsheet-aux1 libcapsheet-dev; do
    dpkg-deb -x "$(deb "$package")" "$root"
done
examples=$root/usr/share/doc/libcapsheet-dev/examples
line=$(sed -n 's/^ *\(cc .*spin\.c.*\)$/\1/p' "$examples/README")
[ -n "$line" ] || fail "the examples' README gives no line that builds spin.c"
libdir=$(dirname "$(find "$root/usr/lib" -name capsheet-aux.pc)")
mkdir "$scratch/examples"
for example in "$examples"/*.c; do
    name=$(basename "$example" .c)
    cp "$example" "$scratch/examples/"
    command=${line//spin/$name}
    (cd "$scratch/examples" && PKG_CONFIG_PATH=$libdir CC="$cc" \
        bash -c "${command/#cc /\"\$CC\" -Wall -Wextra -Werror }" >"$name.log" 2>&1) ||
        fail "examples/$name.c does not build with: $command"$'\n'"$(cat "$scratch/examples/$name.log")"
    [ -x "$scratch/examples/$name" ] || fail "examples/$name.c: '$command' made no program"
done

echo "Debian library packages: Multi-Arch, symbols files, $binaries hardened binaries with their debug symbols, $pages HTML pages without a dead link, $(find "$examples" -name '*.c' | wc -l) examples built"
