#!/bin/bash
# SPDX-License-Identifier: MIT
# Every script of tests/install answers --help and -h, without any other
# argument, with its usage (its head comment, which names the script and
# its arguments) on standard output and status 0, and changes nothing: no
# file appears in its working or temporary directory.
#
# check_help.sh <tests/install directory>
set -u
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

dir=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-help.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/cwd" "$scratch/tmp"

count=0
for script in "$dir"/*.sh; do
    name=$(basename "$script")
    [ "$name" = lib.sh ] && continue
    count=$((count + 1))
    for option in --help -h; do
        status=0
        (cd "$scratch/cwd" && TMPDIR=$scratch/tmp bash "$script" "$option" >"$scratch/out" 2>"$scratch/err") ||
            status=$?
        [ "$status" -eq 0 ] || fail "$name $option: status $status: $(cat "$scratch/err")"
        grep -q "^$name\\( \\|$\\)" "$scratch/out" || fail "$name $option: no usage line '$name ...'"
        [ ! -s "$scratch/err" ] || fail "$name $option writes to standard error: $(cat "$scratch/err")"
        left=$(find "$scratch/cwd" "$scratch/tmp" -mindepth 1)
        [ -z "$left" ] || fail "$name $option leaves:"$'\n'"$left"
        rm -rf "${scratch:?}/cwd/"* "${scratch:?}/tmp/"*
    done
done
[ "$count" -gt 0 ] || fail "no scripts in $dir"
[ "$failed" -eq 0 ] && echo "help: $count scripts answer --help and -h with their usage"
exit "$failed"
