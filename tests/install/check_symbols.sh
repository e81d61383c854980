#!/bin/bash
# SPDX-License-Identifier: MIT
# The shared libraries export their interface and nothing else: the defined
# dynamic symbols of each library must be exactly the names its header marks
# for export (functions as code, the two tables as data), and each library
# carries a versioned SONAME, the auxiliary one depending on the core's.
#
# check_symbols.sh <nm> <readelf> <tk.h> <libcapsheet-tk.so> <aux.h> <libcapsheet-aux.so>
set -u
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

nm=$1 readelf=$2

# interface <header> <export macro>: "name kind" per exported declaration,
# kind "data" for variables and "code" for functions.
interface() {
    sed -n "s/^$2 \(.*\)$/\1/p" "$1" | while read -r declaration; do
        name=$(printf '%s\n' "$declaration" | sed -n 's/^[^(\[]*[^A-Za-z0-9_(\[]\([A-Za-z_][A-Za-z0-9_]*\) *[(\[].*$/\1/p')
        [ -n "$name" ] || { echo "unparsed: $declaration" >&2; continue; }
        case "$declaration" in
        *extern*) echo "$name data" ;;
        *) echo "$name code" ;;
        esac
    done | sort
}

# exported <library>: "name kind" per defined dynamic symbol; the version
# node's own absolute symbol is left out.
exported() {
    "$nm" -D --defined-only "$1" | while read -r _ type name; do
        name=${name%%@*}
        case "$type" in
        T) echo "$name code" ;;
        D | B | R) echo "$name data" ;;
        A) case "$name" in CAPSHEET_*_[0-9]*) ;; *) echo "$name absolute" ;; esac ;;
        *) echo "$name $type" ;;
        esac
    done | sort
}

check() {
    local header=$1 macro=$2 library=$3 label=$4 expected actual
    expected=$(interface "$header" "$macro")
    actual=$(exported "$library")
    [ -n "$expected" ] || fail "$label: no $macro declarations in $header"
    extra=$(comm -13 <(echo "$expected") <(echo "$actual"))
    lacking=$(comm -23 <(echo "$expected") <(echo "$actual"))
    [ -z "$extra" ] || fail "$label exports what is not its interface:"$'\n'"$extra"
    [ -z "$lacking" ] || fail "$label lacks (or mistypes) interface symbols:"$'\n'"$lacking"
    if [ -z "$extra$lacking" ]; then
        echo "$label: $(echo "$expected" | wc -l) interface symbols, nothing else"
    fi
}

check "$3" TK_API "$4" libcapsheet-tk
check "$5" AUX_API "$6" libcapsheet-aux

soname() { "$readelf" -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }
needed() { "$readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

tk_soname=$(soname "$4")
aux_soname=$(soname "$6")
[[ "$tk_soname" =~ ^libcapsheet-tk\.so\.[0-9]+$ ]] || fail "core SONAME is '$tk_soname'"
[[ "$aux_soname" =~ ^libcapsheet-aux\.so\.[0-9]+$ ]] || fail "auxiliary SONAME is '$aux_soname'"
needed "$6" | grep -qx "$tk_soname" || fail "libcapsheet-aux does not depend on $tk_soname"

exit "$failed"
