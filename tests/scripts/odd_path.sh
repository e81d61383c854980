#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A checkout whose path holds a "$", a quote and spaces: scripts/run
# configures it, builds and links the report and its libraries (each
# library's version script is given to the linker by its path) and runs it
# on a private Xvfb, with the report's 31 lines on stdout.
#
#   odd_path.sh <source dir>
set -uo pipefail
# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
capsheet_answer_help "$@"
[ "$#" -eq 1 ] || { capsheet_usage >&2; exit 2; }
source="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/capsheet-path.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# shellcheck disable=SC2016 # the "$" is the point
tree="$scratch/a \$HOME d\$\$ollar it's/src"
mkdir -p "$tree"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source" ls-files -z --cached --others --exclude-standard
else
    (cd "$source" && find . -path ./.git -prune -o -path './build*' -prune -o -type f -print0)
fi | (cd "$source" && while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done) |
    tar -C "$source" --null -T - -cf - | tar -C "$tree" -xf - || { echo "FAIL: copying the tree"; exit 1; }

status=0
env -u DISPLAY -u CAPSHEET_BUILD_DIR CAPSHEET_JOBS=2 bash "$tree/scripts/run" \
    >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
if [ "$status" -ne 0 ] || [ "$(wc -l <"$scratch/out")" -ne 31 ]; then
    echo "FAIL: scripts/run in $tree: status $status, $(wc -l <"$scratch/out") lines"
    sed 's/^/    /' "$scratch/err"
    exit 1
fi
echo "scripts/run: built, linked and ran the report in a path with \$, a quote and spaces"
