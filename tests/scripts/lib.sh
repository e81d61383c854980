# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# lib.sh - what the interruption tests of tests/scripts share. Sourced after
# scripts/lib.sh: capsheet_test_scratch NAME makes the private scratch
# directory $scratch, removed on exit with every process whose pid file lies
# in it and the script under test ($script); fail counts a failure.

capsheet_test_scratch() {
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/capsheet-$1.XXXXXX")" || exit 1
    script=""
    failures=0
    trap capsheet_test_cleanup EXIT
}

capsheet_test_cleanup() {
    [ -z "$script" ] || { kill -KILL "$script" 2>/dev/null; wait "$script" 2>/dev/null; }
    local pidfile
    for pidfile in "$scratch"/*.pid; do
        [ -f "$pidfile" ] && kill -KILL "$(cat "$pidfile")" 2>/dev/null
    done
    rm -rf "$scratch"
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
