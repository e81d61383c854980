#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/test's verdict, on a small project of its own: per pass, how many
# tests passed, failed and were skipped; each skipped test with its reason
# (GoogleTest's skip message, or a script's last line); the passes line, and
# last the tests' own count. The project's tests are shell commands: one
# passes, one fails, a script skips with status 77 and a GoogleTest-style
# program skips; options leave out the failure or the skips.
#
#   verdict.sh <source dir>
set -uo pipefail
# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
capsheet_answer_help "$@"
[ "$#" -eq 1 ] || { capsheet_usage >&2; exit 2; }
source="$1"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/capsheet-verdict.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts"
cp "$source/scripts/test" "$source/scripts/lib.sh" "$source/scripts/install-packages" "$scratch/scripts/"
echo "# nothing to install" >"$scratch/scripts/packages"
cat >"$scratch/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.16)
project(fixture NONE)
option(FIXTURE_FAILS "a failing test" ON)
option(FIXTURE_SKIPS "skipped tests" ON)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
if(FIXTURE_FAILS)
    add_test(NAME fails COMMAND sh -c "echo broken beyond repair; exit 1")
endif()
if(FIXTURE_SKIPS)
    add_test(NAME script_skips COMMAND sh -c "echo looking for the linter; echo 'SKIP: the linter cannot be installed'; exit 77")
    set_tests_properties(script_skips PROPERTIES SKIP_RETURN_CODE 77)
    add_test(NAME gtest_skips COMMAND sh -c
        "printf '[ RUN      ] Env.Case\\nenv.cpp:12: Skipped\\nXwayland cannot start:\\nno weston\\n\\n[  SKIPPED ] Env.Case (3 ms)\\n'")
    set_tests_properties(gtest_skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
PROJECT

failures=0
# check <case> <wanted status> <wanted lines, in order, each a line of the
# output; "~" in front: an extended regular expression> -- <arguments...>
check() {
    local name="$1" wanted="$2" status=0 line at=0 found
    shift 2
    local lines=()
    while [ "$1" != -- ]; do
        lines+=("$1")
        shift
    done
    shift
    rm -rf "$scratch"/build*
    (cd "$scratch" && env -u CAPSHEET_BUILD_DIR CAPSHEET_JOBS=2 bash scripts/test "$@") \
        >"$scratch/out" 2>&1 </dev/null || status=$?
    local problems=()
    [ "$status" -eq "$wanted" ] || problems+=("status $status, not $wanted")
    mapfile -t output <"$scratch/out"
    # The wanted lines appear in that order; the last of them is the last line.
    for line in "${lines[@]}"; do
        found=""
        while [ "$at" -lt "${#output[@]}" ]; do
            at=$((at + 1))
            if [[ "$line" == "~"* ]]; then
                [[ "${output[at - 1]}" =~ ${line#\~} ]] && found=1
            else
                [ "${output[at - 1]}" = "$line" ] && found=1
            fi
            [ -n "$found" ] && break
        done
        [ -n "$found" ] || { problems+=("no line \"$line\" where wanted"); break; }
    done
    [ "$at" -eq "${#output[@]}" ] || problems+=("the last line is not \"${lines[-1]}\"")
    [ "${#problems[@]}" -eq 0 ] && return
    echo "FAIL: $name: ${problems[*]}"
    sed 's/^/    /' "$scratch/out"
    failures=$((failures + 1))
}

check "two passes, a failure and skips" 1 \
    "broken beyond repair" \
    "~^\[main\] FAILED at test: 1 passed, 1 failed, 2 skipped, " \
    "~^\[clang\] FAILED at test: 1 passed, 1 failed, 2 skipped, " \
    "skipped:" \
    "  [main, clang] script_skips: the linter cannot be installed" \
    "  [main, clang] gtest_skips: Xwayland cannot start: no weston" \
    "~^main +FAILED at test +1 passed, 1 failed, 2 skipped, " \
    "~^clang +FAILED at test +1 passed, 1 failed, 2 skipped, " \
    "passes: 0 passed, 2 failed" \
    "tests: 2 passed, 2 failed, 4 skipped" \
    -- --pass main --pass clang
check "no failure" 0 \
    "~^\[main\] passed: 1 passed, 0 failed, 2 skipped, " \
    "skipped:" \
    "  [main] script_skips: the linter cannot be installed" \
    "  [main] gtest_skips: Xwayland cannot start: no weston" \
    "~^main +passed +1 passed, 0 failed, 2 skipped, " \
    "passes: 1 passed, 0 failed" \
    "tests: 1 passed, 0 failed, 2 skipped" \
    -- --pass main -DFIXTURE_FAILS=OFF
check "no skip" 1 \
    "~^\[main\] FAILED at test: 1 passed, 1 failed, 0 skipped, " \
    "~^main +FAILED at test +1 passed, 1 failed, 0 skipped, " \
    "passes: 0 passed, 1 failed" \
    "tests: 1 passed, 1 failed, 0 skipped" \
    -- --pass main -DFIXTURE_SKIPS=OFF
if grep -q '^skipped:' "$scratch/out"; then
    echo "FAIL: no skip: a list of skipped tests"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "scripts/test: counts, skip reasons and the closing line as expected"
