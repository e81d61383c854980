#!/bin/bash
# SPDX-License-Identifier: MIT
# The Debian packages that CPack makes (package_build.sh): four of them and
# a -dbgsym package beside each with binaries, each with the files it should
# hold and no others' files, the version of its changelog, the dependencies
# between them and dpkg-shlibdeps' run-time ones, the Debian documents, an
# ldconfig trigger and no maintainer scripts for the libraries; unpacked
# together into a scratch directory (never installed into the system), the
# pkg-config files find that directory and the program runs.
#
# check_package.sh <directory of the .deb files>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

debs=$1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-package.XXXXXX")
cleanup() {
    capsheet_stop_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

program=("$debs"/capsheet_*.deb)
[ -f "${program[0]}" ] || fail "no capsheet package in $debs"
version=$(dpkg-deb -f "${program[0]}" Version)
architecture=$(dpkg-deb -f "${program[0]}" Architecture)
upstream=${version%%~*}
deb() { echo "$debs/$1_${version}_$architecture.deb"; }
packages=(capsheet libcapsheet-tk1 libcapsheet-aux1 libcapsheet-dev)
found=$(find "$debs" -maxdepth 1 -name '*.deb' -printf '%f\n' | sed 's/_.*//' | sort)
[ "$found" = "$(printf '%s\n' "${packages[@]}" | sort)" ] || fail "packages made: ${found//$'\n'/ }"
found=$(find "$debs" -maxdepth 1 -name '*.ddeb' -printf '%f\n' | sed 's/_.*//' | sort)
[ "$found" = "$(printf '%s-dbgsym\n' capsheet libcapsheet-aux1 libcapsheet-tk1)" ] ||
    fail "debug symbol packages made: ${found//$'\n'/ }"
libdir=$(dpkg-deb -c "$(deb libcapsheet-tk1)" | awk '{print $6}' |
    sed -n 's|^\./usr/\(.*\)/libcapsheet-tk\.so\.1$|\1|p')
[ -n "$libdir" ] || fail "libcapsheet-tk1 holds no libcapsheet-tk.so.1"

# depends_on <package> <dependencies...>: each names a package in Depends.
depends_on() {
    local package=$1 depends
    shift
    depends=$(dpkg-deb -f "$(deb "$package")" Depends)
    for dependency in "$@"; do
        [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "$package: Depends lacks $dependency: $depends"
    done
}
depends_on capsheet "libcapsheet-aux1 (= $version)" "libcapsheet-tk1 (= $version)" libc6 libopengl0
depends_on libcapsheet-tk1 libc6 libx11-6 libglx0 libopengl0
depends_on libcapsheet-aux1 "libcapsheet-tk1 (= $version)" libc6 libopengl0
depends_on libcapsheet-dev "libcapsheet-tk1 (= $version)" "libcapsheet-aux1 (= $version)" libx11-dev libgl-dev
[[ "$(dpkg-deb -f "$(deb capsheet)" Depends)" == *libglu1* ]] || fail "capsheet: Depends lacks GLU"
for package in libcapsheet-tk1 libcapsheet-aux1 libcapsheet-dev; do
    [[ "$(dpkg-deb -f "$(deb "$package")" Depends)" != *libstdc++* ]] ||
        fail "$package depends on the C++ run-time library"
done

# holds <package> <files...>: each path (under /usr) is in the package.
holds() {
    local package=$1 contents
    shift
    contents=$(dpkg-deb -c "$(deb "$package")" | awk '{print $6}')
    for file in "$@"; do
        grep -qx -- "./usr/$file" <<<"$contents" || fail "$package lacks /usr/$file"
    done
    for file in "share/doc/$package/copyright" "share/doc/$package/changelog.gz"; do
        grep -qx -- "./usr/$file" <<<"$contents" || fail "$package lacks /usr/$file"
    done
}
holds capsheet bin/capsheet share/man/man1/capsheet.1.gz share/doc/capsheet/capsheet.1.html
holds libcapsheet-tk1 "$libdir/libcapsheet-tk.so.1" "$libdir/libcapsheet-tk.so.$upstream"
holds libcapsheet-aux1 "$libdir/libcapsheet-aux.so.1" "$libdir/libcapsheet-aux.so.$upstream"
holds libcapsheet-dev include/capsheet/libtk/tk.h include/capsheet/libaux/aux.h \
    "$libdir/libcapsheet-tk.so" "$libdir/libcapsheet-aux.so" \
    "$libdir/pkgconfig/capsheet-tk.pc" "$libdir/pkgconfig/capsheet-aux.pc" \
    "$libdir/cmake/capsheet/capsheetConfig.cmake" "$libdir/cmake/capsheet/capsheetConfigVersion.cmake" \
    "$libdir/cmake/capsheet/capsheetTargets.cmake" \
    share/man/man3/capsheet-tk.3.gz share/man/man3/capsheet-aux.3.gz share/man/man3/auxInitWindow.3.gz \
    share/doc/libcapsheet-dev/capsheet-tk.3.html share/doc/libcapsheet-dev/capsheet-aux.3.html \
    share/doc/libcapsheet-dev/examples/README share/doc/libcapsheet-dev/examples/spin.c \
    share/doc/libcapsheet-dev/examples/ramps.c share/doc/libcapsheet-dev/examples/input.c
# The program's package documents the program only.
program_docs=$(dpkg-deb -c "$(deb capsheet)" | awk '{print $6}' | grep '^\./usr/share/doc/.*\.html$')
[ "$program_docs" = ./usr/share/doc/capsheet/capsheet.1.html ] ||
    fail "capsheet holds the HTML pages:"$'\n'"$program_docs"

# Each package's changelog starts with the package's version.
for package in "${packages[@]}"; do
    entry=$(dpkg-deb --fsys-tarfile "$(deb "$package")" |
        tar -xOf - "./usr/share/doc/$package/changelog.gz" | gzip -dc | head -1)
    [[ "$entry" == "capsheet ($version) "* ]] || fail "$package is $version, its changelog starts: $entry"
done

# Each path is in one package only.
for package in "${packages[@]}"; do
    dpkg-deb -c "$(deb "$package")" | awk '$1 !~ /^d/ {print $6}'
done | sort | uniq -d >"$scratch/shared"
[ ! -s "$scratch/shared" ] || fail "files in more than one package:"$'\n'"$(cat "$scratch/shared")"

# The libraries reach ldconfig through a trigger; no package has scripts.
for package in "${packages[@]}"; do
    mkdir -p "$scratch/control/$package"
    dpkg-deb -e "$(deb "$package")" "$scratch/control/$package"
    for script in preinst postinst prerm postrm; do
        [ ! -e "$scratch/control/$package/$script" ] || fail "$package has a $script script"
    done
done
for package in libcapsheet-tk1 libcapsheet-aux1; do
    grep -qx 'activate-noawait ldconfig' "$scratch/control/$package/triggers" 2>/dev/null ||
        fail "$package has no ldconfig trigger"
    grep -q "^libcapsheet-${package:12:-1}"' 1 '"$package " "$scratch/control/$package/shlibs" ||
        fail "$package: shlibs does not name its library: $(cat "$scratch/control/$package/shlibs")"
done

root=$scratch/root
for package in "${packages[@]}"; do
    dpkg-deb -x "$(deb "$package")" "$root"
done
# Moved out of /usr, the pkg-config files give the place they are in.
for module in capsheet-tk capsheet-aux; do
    includes=$(PKG_CONFIG_PATH="$root/usr/$libdir/pkgconfig" pkg-config --cflags "$module" |
        tr ' ' '\n' | sed -n 's/^-I//p' | xargs -r realpath -m)
    grep -qx "$root/usr/include/capsheet/lib${module#capsheet-}" <<<"$includes" ||
        fail "$module.pc does not find its headers under $root: $includes"
done
where=$(MANPATH="$root/usr/share/man" man -w capsheet 2>/dev/null) || fail "man -w capsheet"
[ "$where" = "$root/usr/share/man/man1/capsheet.1.gz" ] || fail "man -w capsheet gave $where"

unset DISPLAY XAUTHORITY
capsheet_start_xvfb "$scratch/xvfb.log" 640x480x24
status=0
LD_LIBRARY_PATH="$root/usr/$libdir" timeout 30 "$root/usr/bin/capsheet" \
    >"$scratch/report.out" 2>"$scratch/report.err" || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/report.err" >&2; fail "packaged capsheet: exit status $status"; }
lines=$(wc -l <"$scratch/report.out")
[ "$lines" -eq 31 ] || fail "packaged capsheet wrote $lines lines, not 31"

for package in "${packages[@]}"; do
    echo "$package: $(dpkg-deb -f "$(deb "$package")" Depends)"
done
