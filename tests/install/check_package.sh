#!/bin/bash
# SPDX-License-Identifier: MIT
# What scripts/package made (package_build.sh): the release archive and the
# .orig.tar.gz with the same bytes, the source package, and seven binary
# packages (four, and a -dbgsym package beside each with binaries), each
# labelled with the architecture it was built for and holding its libraries
# in that architecture's directory; each with the files it should hold and
# no other package's; Depends exactly what the binaries need, each once and
# no tighter than the symbols files' minimum; Breaks and Replaces on the one
# package of 1.0.2 for those that took its files over; an Installed-Size that
# is the files' size; the copyright file with LICENSE's text. Unpacked into
# a scratch directory (never installed into the system), the run-time
# packages alone run the program, and the development package's pkg-config
# files find that directory.
#
# check_package.sh <directory scripts/package made> <source dir>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

dir=$1 source=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-package.XXXXXX")
cleanup() {
    capsheet_stop_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

changes=("$dir"/*.changes)
[ -f "${changes[0]}" ] || fail "no .changes in $dir"
version=$(sed -n 's/^Version: //p' "${changes[0]}")
upstream=${version%-*}
architecture=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb() { echo "$dir/$1_${version}_$architecture.deb"; }

for file in "capsheet-$upstream.tar.gz" "capsheet_$upstream.orig.tar.gz" "capsheet_$version.dsc" \
    "capsheet_$version.debian.tar.xz"; do
    [ -f "$dir/$file" ] || fail "scripts/package made no $file"
done
cmp -s "$dir/capsheet-$upstream.tar.gz" "$dir/capsheet_$upstream.orig.tar.gz" ||
    fail "the .orig.tar.gz is not the release archive"

packages=(capsheet libcapsheet-tk1 libcapsheet-aux1 libcapsheet-dev)
made=$(find "$dir" -maxdepth 1 -name '*.deb' -printf '%f\n' | sort)
expected=$(for package in "${packages[@]}" capsheet-dbgsym libcapsheet-tk1-dbgsym libcapsheet-aux1-dbgsym; do
    basename "$(deb "$package")"
done | sort)
[ "$made" = "$expected" ] || fail "packages made:"$'\n'"$made"

# Each package labelled with its architecture, its libraries in that
# architecture's directory (cross builds are checked the same way).
capsheet_check_architecture "$dir" "$version" "$architecture" "$multiarch"

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
# The symbols files' newest minimum: no dependency on a library may pin more.
minimum=$(sed -n 's/^ [^ ]* \([0-9][^ ]*\)$/\1/p' "$source"/debian/libcapsheet-*1.symbols | sort -V | tail -1)
while read -r package expected; do
    given=$(field "$package" Depends | sed 's/ *([^)]*)//g; s/, */\n/g' | sort)
    [ "$(uniq -d <<<"$given")" = "" ] || fail "$package: Depends names a package twice: $(field "$package" Depends)"
    [ "$(tr '\n' ' ' <<<"$given")" = "$expected " ] ||
        fail "$package: Depends is $(field "$package" Depends), not on $expected"
done <<END
capsheet libc6 libcapsheet-aux1 libglu1-mesa | libglu1 libopengl0
libcapsheet-tk1 libc6 libglx0 libopengl0 libx11-6
libcapsheet-aux1 libc6 libcapsheet-tk1 libopengl0
libcapsheet-dev libcapsheet-aux1 libcapsheet-tk1 libgl-dev libx11-dev
END
for package in capsheet libcapsheet-aux1; do
    pins=$(field "$package" Depends | grep -o 'libcapsheet-[a-z]*1 ([^)]*)' || true)
    [[ "$pins" =~ ^libcapsheet-(tk|aux)1\ \(\>=\ $minimum\)$ ]] ||
        fail "$package: depends on $pins, not on the symbols' minimum (>= $minimum)"
done
for package in libcapsheet-tk1 libcapsheet-aux1 libcapsheet-dev; do
    for relation in Breaks Replaces; do
        [ "$(field "$package" "$relation")" = "capsheet (<< 1.0.3~)" ] ||
            fail "$package: $relation is '$(field "$package" "$relation")', not 'capsheet (<< 1.0.3~)'"
    done
done

# holds <package> <files...>: each path (under /usr) is in the package.
holds() {
    local package=$1 contents
    shift
    contents=$(dpkg-deb -c "$(deb "$package")" | awk '{print $6}')
    for file in "$@" "share/doc/$package/copyright" "share/doc/$package/changelog.Debian.gz"; do
        grep -qx -- "./usr/$file" <<<"$contents" || fail "$package lacks /usr/$file"
    done
}
libdir=lib/$multiarch
holds capsheet bin/capsheet share/man/man1/capsheet.1.gz share/doc/capsheet/capsheet.1.html
holds libcapsheet-tk1 "$libdir/libcapsheet-tk.so.1" "$libdir/libcapsheet-tk.so.${upstream%%~*}"
holds libcapsheet-aux1 "$libdir/libcapsheet-aux.so.1" "$libdir/libcapsheet-aux.so.${upstream%%~*}"
holds libcapsheet-dev include/capsheet/libtk/tk.h include/capsheet/libaux/aux.h \
    "$libdir/libcapsheet-tk.so" "$libdir/libcapsheet-aux.so" \
    "$libdir/pkgconfig/capsheet-tk.pc" "$libdir/pkgconfig/capsheet-aux.pc" \
    "$libdir/cmake/capsheet/capsheetConfig.cmake" "$libdir/cmake/capsheet/capsheetConfigVersion.cmake" \
    "$libdir/cmake/capsheet/capsheetTargets.cmake" \
    share/man/man3/capsheet-tk.3.gz share/man/man3/capsheet-aux.3.gz share/man/man3/auxInitWindow.3.gz \
    share/doc/libcapsheet-dev/capsheet-tk.3.html share/doc/libcapsheet-dev/capsheet-aux.3.html \
    share/doc/libcapsheet-dev/examples/README share/doc/libcapsheet-dev/examples/spin.c \
    share/doc/libcapsheet-dev/examples/ramps.c share/doc/libcapsheet-dev/examples/input.c
program_docs=$(dpkg-deb -c "$(deb capsheet)" | awk '{print $6}' | grep '^\./usr/share/doc/.*\.html$')
[ "$program_docs" = ./usr/share/doc/capsheet/capsheet.1.html ] ||
    fail "capsheet holds the HTML pages:"$'\n'"$program_docs"

# The copyright file carries LICENSE's notice and text, as it stands.
copyright=$(dpkg-deb --fsys-tarfile "$(deb capsheet)" | tar -xOf - ./usr/share/doc/capsheet/copyright)
licence=$(tac <<<"$copyright" | sed '/^License: Expat$/q' | tac | tail -n +2 | sed 's/^ //; s/^\.$//')
[ "$licence" = "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] ||
    fail "debian/copyright's licence text is not LICENSE's"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" <<<"$copyright" ||
    fail "debian/copyright does not name LICENSE's holders"

# Each path is in one package only.
for package in "${packages[@]}"; do
    dpkg-deb -c "$(deb "$package")" | awk '$1 !~ /^d/ {print $6}'
done | sort | uniq -d >"$scratch/shared"
[ ! -s "$scratch/shared" ] || fail "files in more than one package:"$'\n'"$(cat "$scratch/shared")"

# Installed-Size: the files' size in KiB, as dpkg counts it (each file
# rounded up, each entry at least one block, a few for the package's own
# records), not a size from before stripping.
for package in "${packages[@]}"; do
    counted=$(dpkg-deb -c "$(deb "$package")" | awk '{ kib += int(($3 + 1023) / 1024); n++ } END { print kib, n }')
    read -r kib entries <<<"$counted"
    given=$(field "$package" Installed-Size)
    if [ "$given" -lt "$kib" ] || [ "$given" -gt $((kib + entries + 8)) ]; then
        fail "$package: Installed-Size $given for $kib KiB in $entries entries"
    fi
done

# The run-time packages alone run the program.
root=$scratch/root
for package in capsheet libcapsheet-tk1 libcapsheet-aux1; do
    dpkg-deb -x "$(deb "$package")" "$root"
done
unset DISPLAY XAUTHORITY
capsheet_start_xvfb "$scratch/xvfb.log" 640x480x24
status=0
LD_LIBRARY_PATH="$root/usr/$libdir" timeout 30 "$root/usr/bin/capsheet" \
    >"$scratch/report.out" 2>"$scratch/report.err" || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/report.err" >&2; fail "packaged capsheet: exit status $status"; }
lines=$(wc -l <"$scratch/report.out")
[ "$lines" -eq 31 ] || fail "packaged capsheet wrote $lines lines, not 31"

# Moved out of /usr, the pkg-config files give the place they are in.
dpkg-deb -x "$(deb libcapsheet-dev)" "$root"
for module in capsheet-tk capsheet-aux; do
    includes=$(PKG_CONFIG_PATH="$root/usr/$libdir/pkgconfig" pkg-config --cflags "$module" |
        tr ' ' '\n' | sed -n 's/^-I//p' | xargs -r realpath -m)
    grep -qx "$root/usr/include/capsheet/lib${module#capsheet-}" <<<"$includes" ||
        fail "$module.pc does not find its headers under $root: $includes"
done

for package in "${packages[@]}"; do
    echo "$package: $(field "$package" Depends)"
done
