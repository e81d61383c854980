#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every script of the tree (each file with a sh or bash shebang line, found by
# listing, so that a new one is covered) answers --help and -h with its usage
# on stdout and status 0, and changes nothing: run in a scratch copy of the
# tree, with stand-ins for the installers, the build tools and the X server
# first on PATH that record any call, the copy is the same afterwards and no
# stand-in was called.
#
#   help.sh <source dir>
set -uo pipefail
# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
capsheet_answer_help "$@"
[ "$#" -eq 1 ] || { capsheet_usage >&2; exit 2; }
source="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/capsheet-help.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/tree" fakes="$scratch/bin" calls="$scratch/calls"
mkdir -p "$fakes"

# The repository's files (git's list where there is one, else every file
# outside build trees), copied afresh into $tree.
copy_tree() {
    rm -rf "$tree" && mkdir -p "$tree" || return 1
    if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$source" ls-files --cached --others --exclude-standard
    else
        (cd "$source" && find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||')
    fi | (cd "$source" && while IFS= read -r f; do [ -f "$f" ] && printf '%s\0' "$f"; done) |
        tar -C "$source" --null -T - -cf - | tar -C "$tree" -xf -
}
copy_tree || { echo "FAIL: cannot copy the tree"; exit 1; }

for tool in apt-get apt dpkg sudo su npm cmake ctest make Xvfb xvfb-run; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$calls" >"$fakes/$tool"
    chmod +x "$fakes/$tool"
done

snapshot() {
    (cd "$tree" && find . -printf '%p %y %s %m %T@\n' | sort)
}

scripts=()
while IFS= read -r -d '' file; do
    file="${file#./}"
    first="$(head -c 128 "$tree/$file" | tr -d '\0' | head -n 1)"
    [[ "$first" =~ ^#!.*[/[:space:]](ba)?sh([[:space:]]|$) ]] && scripts+=("$file")
done < <(cd "$tree" && find . -type f -print0 | sort -z)
[ "${#scripts[@]}" -gt 0 ] || { echo "FAIL: no scripts found"; exit 1; }

failures=0 checked=0
for script in "${scripts[@]}"; do
    for option in --help -h; do
        before="$(snapshot)"
        : >"$calls"
        status=0
        (cd "$tree" && env -u DISPLAY PATH="$fakes:$PATH" timeout 60 bash "$script" "$option" \
            >"$scratch/out" 2>"$scratch/err" </dev/null) || status=$?
        problems=()
        [ "$status" -eq 0 ] || problems+=("status $status")
        [ -s "$scratch/out" ] || problems+=("no usage on stdout")
        [ "$(snapshot)" = "$before" ] || problems+=("the tree changed: $(diff <(echo "$before") <(snapshot) | grep '^[<>]' | head -n 3 | tr '\n' ' ')")
        [ ! -s "$calls" ] || problems+=("called $(tr '\n' ';' <"$calls")")
        checked=$((checked + 1))
        [ "${#problems[@]}" -eq 0 ] && continue
        echo "FAIL: $script $option: ${problems[*]}"
        sed 's/^/    stderr: /' "$scratch/err" | head -n 5
        failures=$((failures + 1))
        # A script that changed the copy would mislead the next ones.
        copy_tree
    done
done
echo "--help: ${#scripts[@]} scripts, $checked runs, $failures failed"
[ "$failures" -eq 0 ]
