#!/bin/bash
# SPDX-License-Identifier: MIT
# The manual pages render without a warning from either formatter, and they
# stay complete: the library pages name every operation, callback kind,
# constant and table of their header, and the pages give every message that
# the libraries write to standard error.
#
# check_manpages.sh <source dir>
set -u
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

source=$1
docs=$source/docs

export LC_ALL=C.UTF-8
for page in "$docs"/capsheet.1 "$docs"/capsheet-tk.3 "$docs"/capsheet-aux.3; do
    name=$(basename "$page")
    # Style notes (such as references to pages not installed here) are not
    # warnings; everything from -W warning up is.
    out=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint $name:"$'\n'"$out"
    out=$(groff -mandoc -ww -z "$page" 2>&1)
    [ -z "$out" ] || fail "groff -ww $name:"$'\n'"$out"
    out=$(man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man -l $name:"$'\n'"$out"
done

# names <header> <prefix>: exported operations and tables, callback typedefs
# and constants; the export and guard macros are the header's own business.
names() {
    {
        sed -n "s/^$2_API .*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\) *[(\[].*$/\1/p" "$1"
        sed -n 's/^typedef .*(\*\([A-Za-z_][A-Za-z0-9_]*\)).*$/\1/p' "$1"
        sed -n 's/^} *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$1"
        sed -n "s/^#define \($2_[A-Z0-9_]*\) .*$/\1/p" "$1" | grep -v -e '_API$' -e '_NORETURN$'
    } | sort -u
}

complete() {
    local header=$1 prefix=$2 page=$3 missing
    missing=$(names "$header" "$prefix" | while read -r n; do
        grep -qw -- "$n" "$page" || echo "$n"
    done)
    [ -z "$missing" ] || fail "$(basename "$page") does not describe:"$'\n'"$missing"
}
complete "$source/libtk/tk.h" TK "$docs/capsheet-tk.3"
complete "$source/libaux/aux.h" AUX "$docs/capsheet-aux.3"

# Rendered text, one long line per paragraph so that no message is broken.
rendered() { mandoc -T ascii -O width=400 "$1" | sed 's/.\x08//g'; }

# messages <sources...>: the texts written to standard error, without the
# line end.
messages() {
    grep -ho 'fprintf(stderr, "[^"]*")' "$@" | sed 's/^fprintf(stderr, "\(.*\)")$/\1/; s/\\n$//'
}

check_messages() {
    local page=$1 text missing
    shift
    text=$(rendered "$page")
    missing=$(messages "$@" | while IFS= read -r message; do
        grep -qF -- "$message" <<<"$text" || echo "$message"
    done)
    [ -z "$missing" ] || fail "$(basename "$page") lacks the messages:"$'\n'"$missing"
}
core=("$source"/libtk/*.cpp)
auxiliary=("$source"/libaux/*.cpp)
[ -n "$(messages "${core[@]}")" ] || fail "no standard error messages found in libtk"
[ -n "$(messages "${auxiliary[@]}")" ] || fail "no standard error messages found in libaux"
check_messages "$docs/capsheet.1" "${core[@]}" "${auxiliary[@]}"
check_messages "$docs/capsheet-tk.3" "${core[@]}"
check_messages "$docs/capsheet-aux.3" "${auxiliary[@]}"
# The X error report goes to standard output; both pages that list the
# diagnostics show it.
for page in "$docs/capsheet.1" "$docs/capsheet-tk.3"; do
    rendered "$page" | grep -qF 'Received X error!' || fail "$(basename "$page") lacks the X error report"
done

[ "$failed" -eq 0 ] && echo "manual pages: lint-clean and complete"
exit "$failed"
