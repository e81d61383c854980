#!/bin/bash
# SPDX-License-Identifier: MIT
# What the project itself owes the Debian packages (package_build.sh), beyond
# what debhelper makes of them: nothing that names the architecture outside
# its library directory in the Multi-Arch: same packages, so that two
# architectures' copies share their files byte for byte; no link in the HTML
# manual pages that leads outside its own package; and the examples of
# libcapsheet-dev built with the one line their README gives, against the
# unpacked packages.
#
# check_debian_library.sh <directory of the packages> <C compiler>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

debs=$1 cc=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-debian.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

program=("$debs"/capsheet_*.deb)
[ -f "${program[0]}" ] || fail "no capsheet package in $debs"
version=$(dpkg-deb -f "${program[0]}" Version)
architecture=$(dpkg-deb -f "${program[0]}" Architecture)
deb() { echo "$debs/$1_${version}_$architecture.deb"; }
# Each package unpacked on its own, so that a link is checked against its
# package alone.
for file in "$debs"/*.deb; do
    package=$(dpkg-deb -f "$file" Package)
    dpkg-deb -x "$file" "$scratch/$package"
    dpkg-deb -e "$file" "$scratch/$package/DEBIAN"
done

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

echo "Debian library packages: shared files without $triplet, $pages HTML pages without a dead link, $(find "$examples" -name '*.c' | wc -l) examples built"
