#!/bin/bash
# SPDX-License-Identifier: MIT
# Cross-builds the commit's packages for Debian architectures in a build
# chroot, so that the machine's own dpkg never gains a foreign architecture:
# makes <dir>/root with debootstrap (Debian 12, the buildd variant) unless it
# is there, adds the architectures to the chroot's dpkg, installs their cross
# compilers and build dependencies there, unpacks the commit's release archive
# into it and runs check_cross.sh inside. /proc is mounted in the chroot for
# the run only. Needs root and Debian's archive; the chroot stays for the next
# run (remove <dir> to drop it).
#
# cross_chroot.sh <source dir> <dir> <jobs> <architecture...>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

source=$1 dir=$2 jobs=$3
shift 3
[ "$(id -u)" -eq 0 ] || {
    echo "not root: debootstrap and chroot need root"
    exit 77
}
[[ "$dir" == /* ]] || fail "the chroot's directory must be absolute, not '$dir'"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || fail "jobs must be a number, not '$jobs'"
[ "$#" -gt 0 ] || fail "no architecture named"
for arch in "$@"; do
    [[ "$arch" =~ ^[a-z0-9]+$ ]] || fail "'$arch' is not a Debian architecture name"
done
command -v debootstrap >/dev/null || {
    echo "debootstrap is not installed"
    exit 77
}

root=$dir/root
mkdir -p "$dir"
chmod 700 "$dir"
if [ ! -x "$root/usr/bin/apt-get" ]; then
    timeout 1200 debootstrap --variant=buildd bookworm "$root" http://deb.debian.org/debian \
        >"$dir/debootstrap.log" 2>&1 || { tail -20 "$dir/debootstrap.log" >&2; fail "debootstrap"; }
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
packages=(debhelper cmake pkg-config mandoc)
for arch in "$@"; do
    chroot "$root" dpkg --add-architecture "$arch"
    packages+=("crossbuild-essential-$arch" "libx11-dev:$arch" "libgl-dev:$arch" "libglu1-mesa-dev:$arch")
done
timeout 1800 chroot "$root" sh -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "$@"' sh "${packages[@]}" >"$dir/apt.log" 2>&1 ||
    { tail -20 "$dir/apt.log" >&2; fail "installing the cross toolchains in the chroot"; }

rm -rf "$root/src"
mkdir "$root/src"
bash "$source/scripts/package" --archive --out "$root/src" >"$dir/archive.log" 2>&1 ||
    { cat "$dir/archive.log" >&2; fail "scripts/package --archive"; }
tar -xzf "$root"/src/capsheet-*.tar.gz -C "$root/src"
tree=$(cd "$root/src" && echo capsheet-*/)
mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT
chroot "$root" bash "/src/${tree}tests/install/check_cross.sh" "/src/$tree" "$jobs" "$@"
