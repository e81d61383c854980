#!/bin/bash
# SPDX-License-Identifier: MIT
# The manual page names: installed, the library pages have one link per
# function of their header (and none for the pages, the tables or anything
# else, so `man 3 capsheet` finds nothing), every link points at its
# layer's page, and the page lists that name in its NAME section.
#
# check_aliases.sh <cmake> <build dir> <source dir> <mandir>
set -u
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

cmake=$1 build=$2 source=$3 mandir=$4

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-aliases.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$cmake" --install "$build" --prefix "$scratch/prefix" --component Development >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install"; exit 1; }
man3=$scratch/prefix/$mandir/man3

# functions <header> <export macro>: the functions it declares.
functions() {
    sed -n "s/^$2 [^(;]*[^A-Za-z0-9_(]\([A-Za-z_][A-Za-z0-9_]*\) *(.*$/\1/p" "$1" | sort
}
# page_names <page>: the names of its NAME section.
page_names() {
    sed -n '/^\.Sh NAME/,/^\.Sh /s/^\.Nm \([A-Za-z_][A-Za-z0-9_-]*\).*$/\1/p' "$1"
}

expected=$({
    functions "$source/libtk/tk.h" TK_API | sed 's/$/ capsheet-tk.3.gz/'
    functions "$source/libaux/aux.h" AUX_API | sed 's/$/ capsheet-aux.3.gz/'
} | sort)
actual=$(for link in "$man3"/*; do
    name=$(basename "$link")
    case "$name" in capsheet-tk.3.gz | capsheet-aux.3.gz) continue ;; esac
    if [ -L "$link" ]; then
        echo "${name%.3.gz} $(readlink "$link")"
    else
        echo "${name} (not a link)"
    fi
done | sort)
[ -n "$expected" ] || fail "no functions found in the headers"
extra=$(comm -13 <(echo "$expected") <(echo "$actual"))
lacking=$(comm -23 <(echo "$expected") <(echo "$actual"))
[ -z "$extra" ] || fail "names that are no function of their page's header:"$'\n'"$extra"
[ -z "$lacking" ] || fail "functions without their name as a link to their page:"$'\n'"$lacking"
for page in capsheet-tk capsheet-aux; do
    if [ ! -f "$man3/$page.3.gz" ] || [ -L "$man3/$page.3.gz" ]; then
        fail "$page.3.gz is not installed as a page"
    fi
    listed=$(page_names "$source/docs/$page.3")
    while read -r name target; do
        [ "$target" = "$page.3.gz" ] || continue
        grep -qx "$name" <<<"$listed" || fail "$page.3 does not list $name in its NAME section"
    done <<<"$expected"
done
if [ -e "$man3/capsheet.3.gz" ] || [ -e "$man3/capsheet.3" ]; then
    fail "a capsheet.3 page is installed"
fi

[ "$failed" -eq 0 ] && echo "manual page names: $(echo "$expected" | wc -l) functions, each a link to its page"
exit "$failed"
