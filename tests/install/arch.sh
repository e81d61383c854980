# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# arch.sh - sourced by the package checks, native and cross: defines
# capsheet_check_architecture. Needs lib.sh's fail.

# capsheet_check_architecture <dir> <version> <architecture> <multiarch triplet>:
# every binary package of <dir> is labelled <architecture> (in its name, its
# control file and the .changes), and holds its ELF files, the libraries in
# /usr/lib/<triplet>, for that architecture's machine.
capsheet_check_architecture() {
    local dir=$1 version=$2 architecture=$3 triplet=$4 deb package given machine expected unpacked
    expected=$(dpkg-architecture -a"$architecture" -qDEB_HOST_GNU_CPU 2>/dev/null)
    grep -qx "Architecture: source $architecture" "$dir/capsheet_${version}_$architecture.changes" ||
        fail "capsheet_${version}_$architecture.changes: $(grep '^Architecture:' "$dir"/*.changes)"
    for deb in "$dir"/*_"${version}"_*.deb; do
        package=$(dpkg-deb -f "$deb" Package)
        given=$(dpkg-deb -f "$deb" Architecture)
        [ "$given" = "$architecture" ] && [ "$(basename "$deb")" = "${package}_${version}_$architecture.deb" ] ||
            fail "$(basename "$deb") is labelled $given, not $architecture"
        case "$package" in
        libcapsheet-tk1 | libcapsheet-aux1)
            dpkg-deb -c "$deb" | awk '{print $6}' | grep -q "^\./usr/lib/$triplet/libcapsheet-[a-z]*\.so\.1$" ||
                fail "$package holds no library in /usr/lib/$triplet"
            ;;
        esac
        while read -r machine; do
            # readelf names the machine, dpkg the GNU cpu: compare loosely.
            case "$expected:$machine" in
            x86_64:*X86-64* | i686:*80386* | i?86:*80386* | s390x:*S/390* | aarch64:*AArch64* | arm:*ARM* | \
                powerpc64le:*PowerPC64* | mips64el:*MIPS*) ;;
            *) fail "$package holds a binary for '$machine', not $expected" ;;
            esac
        done < <(unpacked=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-arch.XXXXXX") &&
            dpkg-deb -x "$deb" "$unpacked" &&
            find "$unpacked" -type f -exec sh -c 'head -c4 "$1" | grep -q "^.ELF"' _ {} \; \
                -exec readelf -h {} \; 2>/dev/null | sed -n 's/^ *Machine: *//p' | sort -u &&
            rm -rf "$unpacked")
    done
}
