#!/bin/bash
# SPDX-License-Identifier: MIT
# Install, upgrade and purge, as piuparts checks them, in scratch roots that
# dpkg manages with --root (never the system's own): the packages that
# scripts/package made (package_build.sh) install and purge without a file
# left behind; so do they over the released 1.0.2, its one package built
# from its commit, and over the last snapshot packaged by CPack, each built
# here from its commit with its own packaging. Every dpkg call is bounded in
# time. A scratch root holds what the maintainer scripts of the old packages
# run (a shell, and an ldconfig that does nothing), and in dpkg's status the
# packages of the system that the packages depend on, without their files.
#
# check_upgrade.sh <cmake> <source dir> <directory scripts/package made> <jobs>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

cmake=$1 source=$2 dir=$3 jobs=$4
# The commit of the 1.0.2 release, and the last one packaged by CPack.
release_102=ce43c4640448ddcd44c542d687a989354a7d04d1
snapshot_cpack=109e29891bfc35e0431fbb41389ee926cdfea98d

[ "$(id -u)" -eq 0 ] || {
    echo "not root: dpkg --root runs the old packages' maintainer scripts in a chroot"
    exit 77
}
for commit in $release_102 $snapshot_cpack; do
    git -C "$source" cat-file -e "$commit^{commit}" 2>/dev/null || {
        echo "the commit $commit is not in the history here (a shallow clone, or no git)"
        exit 77
    }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-upgrade.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

changes=("$dir"/*.changes)
version=$(sed -n 's/^Version: //p' "${changes[0]}")
architecture=$(dpkg --print-architecture)
# In the order apt unpacks them, what is depended on first, and as apt
# calls dpkg (--auto-deconfigure): the libraries then take files over from
# the old capsheet while it is still there.
new=()
for package in libcapsheet-tk1 libcapsheet-aux1 libcapsheet-dev capsheet; do
    new+=("$dir/${package}_${version}_$architecture.deb")
done

# old_packages <commit> <name>: builds the commit's Debian packages with its
# own CPack packaging into $scratch/<name>/debs, as that commit's README said.
old_packages() {
    local commit=$1 tree=$scratch/$2
    mkdir -p "$tree/src"
    git -C "$source" archive "$commit" | tar -xf - -C "$tree/src"
    # What its build read from git, for its snapshot version.
    printf 'commit %s\ndate %s\n' "$commit" "$(git -C "$source" log -1 --format=%ct "$commit")" \
        >"$tree/src/COMMIT"
    {
        "$cmake" -S "$tree/src" -B "$tree/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_INSTALL_PREFIX=/usr -DCAPSHEET_BUILD_TESTS=OFF -DCAPSHEET_BUILD_EXAMPLES=OFF \
            -DCAPSHEET_BUILD_BENCH=OFF &&
            "$cmake" --build "$tree/build" -j "$jobs" &&
            (cd "$tree/build" && cpack -G DEB -B "$tree/debs")
    } >"$tree/build.log" 2>&1 || { tail -30 "$tree/build.log" >&2; fail "packaging $commit"; }
    find "$tree/debs" -maxdepth 1 -name '*.deb' | sort
}

# new_root <name>: a scratch root for dpkg; prints its path.
new_root() {
    local root=$scratch/root-$1 name file
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" \
        "$root/usr/sbin" "$root/bin"
    touch "$root/var/lib/dpkg/available"
    # The system's packages that any package here depends on, installed
    # as far as dpkg knows.
    for name in $(for file in "${new[@]}" "${old[@]}"; do dpkg-deb -f "$file" Depends Pre-Depends; done |
        sed 's/^[A-Za-z-]*: //; s/([^)]*)//g; s/[,|]/\n/g' | awk 'NF {print $1}' | sort -u); do
        case "$name" in libcapsheet-* | capsheet) continue ;; esac
        dpkg-query -s "$name:$architecture" 2>/dev/null || dpkg-query -s "$name" 2>/dev/null || continue
        echo
    done >"$root/var/lib/dpkg/status"
    while read -r name; do
        touch "$root/var/lib/dpkg/info/$name.list" "$root/var/lib/dpkg/info/$name.md5sums"
    done < <(awk '/^Package:/ {p = $2} /^Multi-Arch: same/ {p = p ":'"$architecture"'"} /^$/ && p {print p; p = ""}' \
        "$root/var/lib/dpkg/status")
    # The old maintainer scripts' needs: /bin/sh and ldconfig.
    for file in /bin/sh $(ldd "$(readlink -f /bin/sh)" | grep -o '/[^ ]*'); do
        mkdir -p "$root$(dirname "$file")"
        cp -L "$file" "$root$file"
    done
    printf '#!/bin/sh\nexit 0\n' >"$root/usr/sbin/ldconfig"
    chmod 755 "$root/usr/sbin/ldconfig"
    [ -e "$root/sbin" ] || ln -s usr/sbin "$root/sbin"
    echo "$root"
}

# in_root <root> <dpkg options...>: dpkg on the scratch root, bounded in time.
in_root() {
    local root=$1
    shift
    timeout 120 dpkg --root="$root" --log=/dev/null "$@" >>"$root.log" 2>&1 ||
        { tail -20 "$root.log" >&2; return 1; }
}

# snapshot_of <root>: every path in the root, with its type and mode.
snapshot_of() {
    (cd "$1" && find . -path ./var/lib/dpkg -prune -o -printf '%y %m %p\n' | sort)
}

# cycle <name> <old packages...>: a scratch root with the old packages
# installed (none for a fresh install), then the new ones over them, then
# everything purged: nothing may be left that the root did not hold before.
cycle() {
    local name=$1 root before package installed
    shift
    old=("$@")
    root=$(new_root "$name")
    before=$(snapshot_of "$root")
    if [ "$#" -gt 0 ]; then
        in_root "$root" --install "$@" || fail "$name: the old packages do not install"
    fi
    in_root "$root" --auto-deconfigure --install "${new[@]}" || fail "$name: the new packages do not install over the old"
    [ -z "$(dpkg --root="$root" --audit 2>&1)" ] || fail "$name: dpkg --audit: $(dpkg --root="$root" --audit 2>&1)"
    for package in capsheet libcapsheet-tk1 libcapsheet-aux1 libcapsheet-dev; do
        installed=$(dpkg-query --root="$root" -W -f '${Version} ${db:Status-Abbrev}' "$package" 2>/dev/null || true)
        [ "$installed" = "$version ii " ] || fail "$name: $package is '$installed', not $version installed"
    done
    owner=$(dpkg --root="$root" -S "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libcapsheet-tk.so.1" 2>&1)
    [[ "$owner" == "libcapsheet-tk1:$architecture: "* ]] || fail "$name: the core library belongs to $owner"
    in_root "$root" --purge libcapsheet-dev capsheet libcapsheet-aux1 libcapsheet-tk1 ||
        fail "$name: the packages do not purge"
    [ -z "$(dpkg-query --root="$root" -W 'capsheet' 'libcapsheet-*' 2>/dev/null | awk '$2 != ""')" ] ||
        fail "$name: packages left after the purge: $(dpkg-query --root="$root" -W 'capsheet' 'libcapsheet-*')"
    left=$(diff <(echo "$before") <(snapshot_of "$root") || true)
    [ -z "$left" ] || fail "$name: the purge leaves the root changed:"$'\n'"$(head -20 <<<"$left")"
    echo "$name: installed, upgraded and purged cleanly"
}

old=()
cycle fresh
mapfile -t release < <(old_packages $release_102 release-1.0.2)
if [ "${#release[@]}" -ne 1 ] || [ "$(dpkg-deb -f "${release[0]}" Version)" != 1.0.2 ]; then
    fail "1.0.2 packaged as: ${release[*]}"
fi
cycle "from 1.0.2" "${release[@]}"
mapfile -t snapshot < <(old_packages $snapshot_cpack snapshot-cpack)
snapshot_version=$(dpkg-deb -f "${snapshot[0]}" Version)
dpkg --compare-versions "$version" gt "$snapshot_version" ||
    fail "$version does not sort after the CPack snapshot $snapshot_version"
cycle "from $snapshot_version" "${snapshot[@]}"
