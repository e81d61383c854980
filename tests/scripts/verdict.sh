#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/test's verdict, on a small project of its own: per pass, how many
# tests passed, failed and were skipped, as ctest itself records them; each
# failed test's output, each skipped test with its reason (GoogleTest's skip
# message, or a script's last line); the passes line, and last the tests' own
# count. The project's tests are shell commands: one passes, one fails, one
# crashes, one runs out of time, one cannot be run, a script skips with
# status 77, a GoogleTest-style program skips, and one passes printing lines
# shaped like ctest's summary, which change nothing; options leave out the
# failures or the skips. The passes listed are the tree's presets, and another
# build directory is the one built and read.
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
cp "$source/scripts/test" "$source/scripts/lib.sh" "$source/scripts/install-packages" \
    "$source/scripts/passes.cmake" "$scratch/scripts/"
echo "# nothing to install" >"$scratch/scripts/packages"
cat >"$scratch/CMakePresets.json" <<'PRESETS'
{
  "version": 3,
  "configurePresets": [
    { "name": "main", "displayName": "the fixture", "binaryDir": "${sourceDir}/build" },
    { "name": "clang", "displayName": "the fixture again", "binaryDir": "${sourceDir}/build-clang" }
  ],
  "buildPresets": [
    { "name": "main", "configurePreset": "main" },
    { "name": "clang", "configurePreset": "clang" }
  ],
  "testPresets": [
    { "name": "main", "configurePreset": "main" },
    { "name": "clang", "configurePreset": "clang" }
  ]
}
PRESETS
cat >"$scratch/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.16)
project(fixture NONE)
option(FIXTURE_FAILS "failing tests" ON)
option(FIXTURE_SKIPS "skipped tests" ON)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
# Lines shaped like ctest's summary, from a test that passes and from one
# that fails (whose output the log shows).
set(boast [[
echo '100% tests passed, 0 tests failed out of 900'
echo 'The following tests did not run:'
echo '	  1 - passes (Skipped)'
echo ''
echo 'The following tests FAILED:'
echo '	  1 - passes (Failed)'
echo '1/9 Testing: passes'
]])
add_test(NAME boasts COMMAND sh -c "${boast}")
if(FIXTURE_FAILS)
    add_test(NAME fails COMMAND sh -c "echo broken beyond repair; ${boast} exit 1")
    add_test(NAME crashes COMMAND sh -c "echo about to crash; kill -SEGV \$\$")
    add_test(NAME hangs COMMAND sh -c "echo waiting forever; exec sleep 60")
    set_tests_properties(hangs PROPERTIES TIMEOUT 2)
    add_test(NAME missing COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/no-such-program)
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
check_env=()
# check <case> <wanted status> <wanted lines, in order, each a line of the
# output; "~" in front: an extended regular expression; "!" in front: a line
# that is nowhere> -- <arguments...>
check() {
    local name="$1" wanted="$2" status=0 line at=0 found
    shift 2
    local lines=() absent=()
    while [ "$1" != -- ]; do
        if [[ "$1" == "!"* ]]; then
            absent+=("${1#!}")
        else
            lines+=("$1")
        fi
        shift
    done
    shift
    rm -rf "$scratch"/build*
    (cd "$scratch" && env -u CAPSHEET_BUILD_DIR CAPSHEET_JOBS=2 "${check_env[@]}" bash scripts/test "$@") \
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
    for line in "${absent[@]}"; do
        ! grep -qxF -- "$line" "$scratch/out" || problems+=("a line \"$line\"")
    done
    [ "${#problems[@]}" -eq 0 ] && return
    echo "FAIL: $name: ${problems[*]}"
    sed 's/^/    /' "$scratch/out"
    failures=$((failures + 1))
}

check "two passes, failures and skips" 1 \
    "--- fails: failed" \
    "broken beyond repair" \
    "--- crashes: failed" \
    "about to crash" \
    "--- hangs: failed" \
    "waiting forever" \
    "--- missing: not run: Unable to find executable" \
    "!--- passes: failed" \
    "!--- boasts: failed" \
    "~^\[main\] FAILED at test: 2 passed, 4 failed, 2 skipped, " \
    "~^\[clang\] FAILED at test: 2 passed, 4 failed, 2 skipped, " \
    "skipped:" \
    "  [main, clang] script_skips: the linter cannot be installed" \
    "  [main, clang] gtest_skips: Xwayland cannot start: no weston" \
    "~^main +FAILED at test +2 passed, 4 failed, 2 skipped, " \
    "~^clang +FAILED at test +2 passed, 4 failed, 2 skipped, " \
    "passes: 0 passed, 2 failed" \
    "tests: 4 passed, 8 failed, 4 skipped" \
    "!  [main, clang] passes: (not in the log)" \
    -- --pass main --pass clang
check "no failure" 0 \
    "~^\[main\] passed: 2 passed, 0 failed, 2 skipped, " \
    "skipped:" \
    "  [main] script_skips: the linter cannot be installed" \
    "  [main] gtest_skips: Xwayland cannot start: no weston" \
    "~^main +passed +2 passed, 0 failed, 2 skipped, " \
    "passes: 1 passed, 0 failed" \
    "tests: 2 passed, 0 failed, 2 skipped" \
    -- --pass main -DFIXTURE_FAILS=OFF
check "no skip" 1 \
    "~^\[main\] FAILED at test: 2 passed, 4 failed, 0 skipped, " \
    "~^main +FAILED at test +2 passed, 4 failed, 0 skipped, " \
    "passes: 0 passed, 1 failed" \
    "tests: 2 passed, 4 failed, 0 skipped" \
    -- --pass main -DFIXTURE_SKIPS=OFF
if grep -q '^skipped:' "$scratch/out"; then
    echo "FAIL: no skip: a list of skipped tests"
    failures=$((failures + 1))
fi

# The passes are the tree's presets, in another build directory too, where
# ctest's record is read from.
listed="$(cd "$scratch" && env -u CAPSHEET_BUILD_DIR bash scripts/test --list 2>&1)"
if [ "$listed" != "main       build/           the fixture
clang      build-clang/     the fixture again" ]; then
    echo "FAIL: the passes listed are not the presets: $listed"
    failures=$((failures + 1))
fi
check_env=(CAPSHEET_BUILD_DIR="$scratch/elsewhere")
check "another build directory" 1 \
    "~^\[clang\] FAILED at test: 2 passed, 4 failed, 2 skipped, .* in elsewhere-clang/$" \
    "tests: 2 passed, 4 failed, 2 skipped" \
    -- --pass clang
check_env=()
if [ ! -s "$scratch/elsewhere-clang/test.junit.xml" ] || [ -e "$scratch/build-clang" ]; then
    echo "FAIL: another build directory: not the one used"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "scripts/test: counts, skip reasons and the closing line as expected"
