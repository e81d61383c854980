#!/bin/bash
# SPDX-License-Identifier: MIT
# A program's names are its own: a C program that defines, as variables of
# its own, every name the toolkit's objects define outside the interface
# (tk..., aux..., colorMaps, tkRGBMap) links against the archives and
# against the libraries as built, opens and closes a window through both
# layers on a private Xvfb, and finds its variables as it set them. The
# names come from the objects themselves (their defined external symbols,
# namespaces and argument lists taken off), so new state is covered as it
# comes.
#
# check_own_names.sh <nm> <C compiler> <sanitize ON|OFF> <tk archive> <aux archive>
#                    <tk library> <aux library>
set -eu
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

nm=$1 cc=$2 sanitize=$3 tk_archive=$4 aux_archive=$5 tk_library=$6 aux_library=$7

scratch=$(mktemp -d "${TMPDIR:-/tmp}/capsheet-names.XXXXXX")
cleanup() {
    capsheet_stop_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

# The unqualified name of each defined external symbol, one a line; operators,
# template instances and the compiler's own entries (vtables, guards) have no
# plain name and are left out, and so is the interface.
internal_names() {
    "$nm" -C -g --defined-only "$@" | sed -n 's/^[0-9a-f]* [A-Z] //p' |
        sed 's/(.*$//; s/^.*:://' |
        grep -E '^[A-Za-z_][A-Za-z0-9_]*$' |
        grep -Ev '^(tk|aux)[A-Z]|^(colorMaps|tkRGBMap)$' | sort -u
}
names=$(internal_names "$tk_archive" "$aux_archive")
# Those the fault was found with: a list without them was not read from the objects.
for known in w IdleFunc keyTableCount; do
    grep -qx "$known" <<<"$names" || fail "the objects' names lack $known:"$'\n'"$names"
done

program=$scratch/own_names.c
{
    echo '/* Every internal name of the toolkit, defined by the program. */'
    echo 'void auxInitDisplayMode(unsigned int mode);'
    echo 'void auxInitPosition(int x, int y, int width, int height);'
    echo 'int auxInitWindow(const char *title);'
    echo 'void auxCloseWindow(void);'
    echo 'void tkCloseWindow(void);'
    i=0
    while read -r name; do
        i=$((i + 1))
        echo "int $name = $i;"
    done <<<"$names"
    echo 'static int *const own[] = {'
    while read -r name; do echo "    &$name,"; done <<<"$names"
    echo '};'
    cat <<'EOF'
int main(void)
{
    unsigned int i;
    auxInitDisplayMode(0x20); /* RGB, single-buffered, depth */
    auxInitPosition(0, 0, 64, 48);
    if (!auxInitWindow("names"))
        return 2;
    auxCloseWindow();
    tkCloseWindow();
    for (i = 0; i < sizeof own / sizeof own[0]; ++i)
        if (*own[i] != (int)i + 1)
            return 3;
    return 0;
}
EOF
} >"$program"

# A sanitized program keeps Mesa's driver loaded, as the suite's programs do
# (tests/sanitizers/keep_loaded.c): its one-time allocations are no leaks.
sanitizer_flags=()
[ "$sanitize" = ON ] && sanitizer_flags=("-fsanitize=address,undefined"
    "$(dirname "$0")/../sanitizers/keep_loaded.c" "-Wl,--export-dynamic-symbol=dlclose")
# shellcheck disable=SC2207 # pkg-config's words are flags
system_libraries=($(pkg-config --libs x11 gl))

unset DISPLAY XAUTHORITY
capsheet_start_xvfb "$scratch/xvfb.log" 640x480x24

# check <kind> <aux> <tk> [linker options...]: builds the program against the
# two layers given, then runs it.
check() {
    local kind=$1 aux=$2 tk=$3 status=0
    shift 3
    if ! "$cc" -std=c99 -Wall -Wextra -Wpedantic "${sanitizer_flags[@]}" \
        -o "$scratch/$kind" "$program" "$aux" "$tk" "${system_libraries[@]}" "$@" \
        >"$scratch/$kind.log" 2>&1; then
        fail "$kind: a program defining the toolkit's internal names does not link:"$'\n'"$(grep -m 5 'multiple definition' "$scratch/$kind.log" || cat "$scratch/$kind.log")"
        return
    fi
    timeout 60 "$scratch/$kind" >"$scratch/$kind.out" 2>&1 || status=$?
    case "$status" in
    0) ;;
    3) fail "$kind: a toolkit call changed a variable of the program's own" ;;
    *) fail "$kind: exit status $status:"$'\n'"$(cat "$scratch/$kind.out")" ;;
    esac
}

check archives "$aux_archive" "$tk_archive"
check libraries "$aux_library" "$tk_library" \
    "-Wl,-rpath,$(dirname "$aux_library"):$(dirname "$tk_library")"
[ "$failed" -eq 0 ] || exit 1
echo "a program defining the toolkit's $(wc -l <<<"$names") internal names links and runs against the archives and the libraries"
