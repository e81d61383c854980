#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole suite (the main preset) built for i386 and run there, as a
# distribution's build machine does it: Debian's i386 compiler and libraries
# in a chroot that the pass makes in its build directory (<build
# directory>/root, kept between runs while the package list stays the same),
# run natively by the amd64 kernel; the tests start their own i386 servers
# inside. The host's package configuration is left as it is. The source tree
# is seen inside at its own path, the build tree is the build directory
# itself. The mounts live in a mount and process namespace of the pass's own,
# so they end with it, on every way out, and so does every process the suite
# leaves.
#
#   tests/arch/i386.sh <build directory> <build jobs> <test jobs> [cmake options...]
#
# Each step starts with a "=== <step>" line: chroot, configure, build, test.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
# shellcheck source=lib.sh
. "$here/lib.sh"
capsheet_answer_help "$@"

# The i386 pass runs more slowly than the native one on a loaded machine;
# the harness stretches its time limits by this factor.
time_scale=2

check_jobs() {
    [[ "$1" =~ ^[1-9][0-9]*$ ]] || { echo "$capsheet_me: not a number of jobs: '$1'" >&2; return 1; }
}

# inside <build directory> <build jobs> <test jobs> [cmake options...]: the
# steps, run in the chroot.
inside() {
    local dir="$1" build_jobs="$2" test_jobs="$3"
    shift 3
    # What the suite needs beyond the chroot's packages (npm's, fetched by
    # npm); quiet when everything is there.
    "$source_dir/scripts/install-packages" -q build run nodisplay test || return 1
    echo "=== configure"
    cmake -S "$source_dir" --preset main -B "$dir" "$@" || return 1
    echo "=== build"
    cmake --build "$dir" -j "$build_jobs" || return 1
    echo "=== test"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$test_jobs" \
        --output-junit "$dir/test.junit.xml"
}

# bind <path>: the host's path at the same path in the chroot.
bind() {
    mkdir -p "$tree$1" && mount --bind "$1" "$tree$1"
}

# enter <build directory> <jobs...>: mounts what the suite needs into the
# chroot and runs the steps there; run as the first process of a new mount
# and process namespace.
enter() {
    local dir="$1" common
    # The chroot's / a mount point of its own, as unshare inside expects.
    mount --bind "$tree" "$tree" || return 1
    mount -t proc proc "$tree/proc" || return 1
    mount --rbind /dev "$tree/dev" || return 1
    mount --rbind /sys "$tree/sys" || return 1
    # The host's name service and the certificates it trusts, for npm's registry.
    touch "$tree/etc/resolv.conf" && mount --bind /etc/resolv.conf "$tree/etc/resolv.conf" || return 1
    if [ -d "$tree/etc/ssl/certs" ] && [ -d /etc/ssl/certs ]; then
        mount --bind /etc/ssl/certs "$tree/etc/ssl/certs" &&
            mount -o remount,bind,ro "$tree/etc/ssl/certs" || return 1
    fi
    bind "$source_dir" || return 1
    [[ "$dir/" == "$source_dir/"* ]] || bind "$dir" || return 1
    # A worktree's repository lives elsewhere: the tests read it, read-only.
    common="$(git -C "$source_dir" rev-parse --path-format=absolute --git-common-dir 2>/dev/null)"
    if [ -n "$common" ] && [[ "$common/" != "$source_dir/"* ]]; then
        bind "$common" && mount -o remount,bind,ro "$tree$common" || return 1
    fi
    chroot "$tree" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        npm_config_cafile=/etc/ssl/certs/ca-certificates.crt CAPSHEET_TIME_SCALE="$time_scale" CAPSHEET_LOCK_SECONDS="$CAPSHEET_LOCK_SECONDS" \
        bash "$here/i386.sh" --inside "$@"
}

case "${1:-}" in
--inside)
    shift
    inside "$@"
    exit
    ;;
--enter)
    tree="$2"
    shift 2
    enter "$@"
    exit
    ;;
esac

[ "$#" -ge 3 ] || { capsheet_usage >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$capsheet_me: the i386 chroot needs root" >&2; exit 1; }
if ! unshare --mount --pid --fork --propagation private true 2>/dev/null; then
    echo "$capsheet_me: no mount namespace can be made here (in a container: a privileged one)" >&2
    exit 1
fi
dir="$(arch_build_dir "$1" "$source_dir")" || exit 2
check_jobs "$2" && check_jobs "$3" || exit 2
tree="$dir/root"

echo "=== chroot"
mapfile -t packages < <("$source_dir/scripts/install-packages" --list build run nodisplay test)
debian=()
for package in "${packages[@]}"; do
    case "$package" in
    npm:*) debian+=(npm ca-certificates) ;;
    *) debian+=("$package") ;;
    esac
done
arch_tree "$tree" i386 apt "${debian[@]}" || exit 1
# A /tmp of the chroot's disk, empty at each start: the tests compare what is
# built there with what is built in the build tree, disk usage included.
rm -rf --one-file-system "$tree/tmp" && mkdir -m 1777 "$tree/tmp" || exit 1
unshare --mount --pid --fork --kill-child --propagation private -- \
    bash "$here/i386.sh" --enter "$tree" "$dir" "$2" "$3" "${@:4}"
