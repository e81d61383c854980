#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The scripts' settings: each checked once, at the start, by
# capsheet_check_settings (scripts/lib.sh): a whole decimal number in its
# range whatever its leading zeros, a writable TMPDIR, a build directory that
# is neither the source tree nor above it, nor a file, nor below one. A value
# out of range is refused in one line that names the setting, with status 2,
# before a script does anything: stand-ins for the tools they would call
# record any call.
#
#   settings.sh <source dir>
set -uo pipefail
# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
capsheet_answer_help "$@"
[ "$#" -eq 1 ] || { capsheet_usage >&2; exit 2; }
source="$(cd "$1" && pwd -P)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/capsheet-settings.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The function itself: <setting> <value> <its plain form, or "refused">.
mkdir "$scratch/dir" "$scratch/readonly"
: >"$scratch/file"
chmod 555 "$scratch/readonly"
cases=(
    "CAPSHEET_JOBS|4|4" "CAPSHEET_JOBS|08|8" "CAPSHEET_JOBS|0001024|1024"
    "CAPSHEET_JOBS|0|refused" "CAPSHEET_JOBS|-1|refused" "CAPSHEET_JOBS|abc|refused"
    "CAPSHEET_JOBS|1025|refused" "CAPSHEET_JOBS| 3|refused" "CAPSHEET_JOBS|3x|refused"
    "CAPSHEET_FUZZ_SECONDS|010|10" "CAPSHEET_FUZZ_SECONDS|0|refused" "CAPSHEET_FUZZ_SECONDS|-5|refused"
    "CAPSHEET_FUZZ_SECONDS||60"
    "CAPSHEET_XVFB_SECONDS|08|8" "CAPSHEET_XVFB_SECONDS|9223372036854775808|refused"
    "CAPSHEET_XVFB_SECONDS|00000000000000000000000000000005|5" "CAPSHEET_XVFB_SECONDS|1e3|refused"
    "CAPSHEET_LOCK_SECONDS|0|0" "CAPSHEET_LOCK_SECONDS|000|0" "CAPSHEET_LOCK_SECONDS|86401|refused"
    "TMPDIR|$scratch/dir|$scratch/dir" "TMPDIR|$scratch/none|refused" "TMPDIR|$scratch/file|refused"
    "CAPSHEET_BUILD_DIR||$source/build" "CAPSHEET_BUILD_DIR|build/|$source/build"
    "CAPSHEET_BUILD_DIR|$scratch/dir/b|$scratch/dir/b" "CAPSHEET_BUILD_DIR|.|refused"
    "CAPSHEET_BUILD_DIR|..|refused" "CAPSHEET_BUILD_DIR|build/..|refused" "CAPSHEET_BUILD_DIR|/|refused"
    "CAPSHEET_BUILD_DIR|$scratch/file|refused" "CAPSHEET_BUILD_DIR|$scratch/file/b|refused"
)
# Not root, a directory without write permission is refused too.
[ "$(id -u)" -eq 0 ] || cases+=("TMPDIR|$scratch/readonly|refused")
for entry in "${cases[@]}"; do
    IFS='|' read -r name value wanted <<<"$entry"
    status=0
    # shellcheck disable=SC2016 # expanded by the inner shell
    got="$(env "$name=$value" bash -c '. "$1/scripts/lib.sh"; capsheet_check_settings "$2"; printf "%s" "${!2}"' \
        settings "$source" "$name" 2>"$scratch/err")" || status=$?
    if [ "$wanted" = refused ]; then
        if [ "$status" -ne 2 ] || [ -n "$got" ] || [ "$(wc -l <"$scratch/err")" -ne 1 ] ||
            ! grep -q ": $name accepts " "$scratch/err"; then
            fail "$name=\"$value\": status $status, \"$got\", not refused in one line: $(cat "$scratch/err")"
        fi
    elif [ "$status" -ne 0 ] || [ "$got" != "$wanted" ]; then
        fail "$name=\"$value\": status $status, \"$got\", not \"$wanted\": $(cat "$scratch/err")"
    fi
done

# Each script refuses its settings before it does anything.
mkdir "$scratch/bin"
for tool in cmake ctest apt-get npm dpkg-query Xvfb xset sudo; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$scratch" >"$scratch/bin/$tool"
    chmod +x "$scratch/bin/$tool"
done
scripts=(
    "scripts/run|CAPSHEET_XVFB_SECONDS=08x" "scripts/run|CAPSHEET_BUILD_DIR=." "scripts/run|TMPDIR=$scratch/none"
    "scripts/run|CAPSHEET_LOCK_SECONDS=-1"
    "scripts/test|CAPSHEET_JOBS=0" "scripts/test|CAPSHEET_FUZZ_SECONDS=0" "scripts/test|CAPSHEET_BUILD_DIR=$scratch/file"
    "scripts/install-packages|CAPSHEET_LOCK_SECONDS=abc"
    "fuzz/run|CAPSHEET_FUZZ_SECONDS=0"
)
for entry in "${scripts[@]}"; do
    IFS='|' read -r script setting <<<"$entry"
    arguments=()
    case "$script" in
    scripts/install-packages) arguments=(build) ;;
    fuzz/run) arguments=(/bin/true) script=tests/fuzz/run ;;
    esac
    rm -f "$scratch/calls"
    status=0
    # scripts/test reads its passes with the real cmake, before the settings.
    path="$scratch/bin:$PATH"
    [ "$script" != scripts/test ] || path="$(dirname "$(command -v cmake)"):$path"
    env PATH="$path" "$setting" bash "$source/$script" "${arguments[@]}" >"$scratch/out" 2>"$scratch/err" </dev/null ||
        status=$?
    [ "$status" -eq 2 ] || fail "$script with $setting: status $status, not 2"
    if [ "$(wc -l <"$scratch/err")" -ne 1 ] || ! grep -q "^${script#tests/}: ${setting%%=*} accepts " "$scratch/err"; then
        fail "$script with $setting: not one line naming the setting: $(cat "$scratch/err")"
    fi
    [ ! -e "$scratch/calls" ] || fail "$script with $setting: called $(cat "$scratch/calls")"
done

[ "$failures" -eq 0 ] || exit 1
echo "settings: checked at the start, refused in one line with status 2"
