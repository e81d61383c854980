# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# lib.sh - what the architecture passes share: a Debian tree of another
# architecture made once and kept in the pass's build directory, and a
# command run inside such a tree. Sourced by bash, not run; it defines
# functions named arch_... and runs nothing else.

# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

# The release the trees are made of, and where from.
arch_suite=bookworm
arch_mirrors=(
    "deb http://deb.debian.org/debian bookworm main"
    "deb http://deb.debian.org/debian bookworm-updates main"
    "deb http://deb.debian.org/debian-security bookworm-security main"
)

# arch_check_name <what> <value>: fails, saying so, unless the value is a
# plain name (letters, digits, dot, plus, minus, underscore), as every name
# these scripts hand to mmdebstrap or mount must be.
arch_check_name() {
    if [[ ! "$2" =~ ^[A-Za-z0-9][A-Za-z0-9.+_-]*$ ]]; then
        echo "$capsheet_me: not a valid $1: '$2'" >&2
        return 1
    fi
}

# arch_build_dir <build directory> <source tree>: prints the directory's
# absolute path, made if missing; fails, saying so, on a file, on / and on
# the source tree or a directory above it, where the pass's trees and their
# removal do not belong.
arch_build_dir() {
    local dir source
    dir="$(realpath -m -- "$1")" && source="$(realpath -- "$2")" || return 1
    if [ "$dir" = / ] || [ "$dir" = "$source" ] || [[ "$source/" == "$dir/"* ]] ||
        { [ -e "$dir" ] && [ ! -d "$dir" ]; }; then
        echo "$capsheet_me: not a build directory for this pass: '$1'" >&2
        return 1
    fi
    mkdir -p -- "$dir" && printf '%s\n' "$dir"
}

# arch_tree <tree directory> <architecture> <variant> <package...>: makes the
# tree with mmdebstrap, unless it is there already and was made from the
# same architecture, variant, release, mirrors and packages (its key, kept
# beside it in <tree directory>.key). A tree that is not up to date is
# removed first, and a failed one is removed; nothing is left mounted by it.
arch_tree() {
    local tree="$1" arch="$2" variant="$3"
    shift 3
    local package key
    arch_check_name architecture "$arch" || return 1
    arch_check_name variant "$variant" || return 1
    for package in "$@"; do
        arch_check_name package "$package" || return 1
    done
    key="$( (printf '%s\n' "$arch" "$variant" "$arch_suite" "${arch_mirrors[@]}"
        printf '%s\n' "$@" | LC_ALL=C sort -u) | sha256sum | cut -d ' ' -f 1)"
    if [ -d "$tree" ] && [ "$(cat "$tree.key" 2>/dev/null)" = "$key" ]; then
        echo "$tree: kept from an earlier run (key $key)"
        return 0
    fi
    arch_remove_tree "$tree" && arch_remove_tree "$tree.new" || return 1
    echo "making $tree: Debian $arch_suite $arch, $variant, $# packages"
    local list
    list="$(IFS=,; echo "$*")"
    # mmdebstrap works in a private directory of its own and leaves nothing
    # mounted; the tree becomes the pass's only once it is complete.
    if ! mmdebstrap --quiet --mode=root --arch="$arch" --variant="$variant" \
        --aptopt='APT::Install-Recommends "false"' --skip=cleanup/apt/lists \
        ${list:+--include="$list"} \
        "$arch_suite" "$tree.new" "${arch_mirrors[@]}"; then
        arch_remove_tree "$tree.new"
        return 1
    fi
    mv "$tree.new" "$tree" || return 1
    echo "$key" >"$tree.key"
}

# arch_remove_tree <tree directory>: removes the tree and its key; refuses a
# tree without a key (not one of these scripts made, or a half-made one
# other than <tree>.new) and one with anything mounted inside it (the source
# tree may be, in a pass that is still running); never crosses into another
# file system.
arch_remove_tree() {
    local tree="$1"
    [ -e "$tree" ] || { rm -f "$tree.key"; return 0; }
    if [ ! -e "$tree.key" ] && [[ "$tree" != *.new ]]; then
        echo "$capsheet_me: $tree was not made by this pass (no $tree.key); not removed" >&2
        return 1
    fi
    if findmnt -rn -o TARGET | awk -v t="$tree" '$0 == t || index($0, t "/") == 1 { f = 1 } END { exit !f }'; then
        echo "$capsheet_me: $tree has file systems mounted in it; not removed" >&2
        return 1
    fi
    rm -rf --one-file-system "$tree" && rm -f "$tree.key"
}
