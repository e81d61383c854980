# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# lib.sh - what the scripts of tests/install share. Sourced first by each,
# with the script's arguments: answers --help and -h with the script's usage,
# its head comment (capsheet_answer_help), and exits 0 before the script
# does anything. Defines fail and capsheet_check_architecture, and brings the
# private Xvfb of scripts/lib.sh.

# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

capsheet_answer_help "$@"

# fail <message...>: reports a failed check on stderr, sets failed=1 and
# returns 1. A script under `set -e` stops there; one without goes on with
# its other checks and ends with `exit "$failed"`.
failed=0
fail() {
    echo "FAIL: $*" >&2
    # shellcheck disable=SC2034 # read by the scripts that source this file
    failed=1
    return 1
}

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
        if [ "$given" != "$architecture" ] || [ "$(basename "$deb")" != "${package}_${version}_$architecture.deb" ]; then
            fail "$(basename "$deb") is labelled $given, not $architecture"
        fi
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
