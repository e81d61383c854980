#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/test under interruption: a TERM, INT or HUP while a pass runs its
# tests ends the script with status 128+N, promptly, and with it ctest, the
# running test and the server that test started; no process of the run is
# left. On a small project of its own whose one test starts a stand-in
# server and waits.
#
#   interrupt.sh <source dir>
set -uo pipefail
# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
capsheet_answer_help "$@"
[ "$#" -eq 1 ] || { capsheet_usage >&2; exit 2; }
source="$1"
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
capsheet_test_scratch interrupt
mkdir -p "$scratch/tree/scripts"
cp "$source/scripts/test" "$source/scripts/lib.sh" "$source/scripts/install-packages" \
    "$source/scripts/passes.cmake" "$scratch/tree/scripts/"
echo "# nothing to install" >"$scratch/tree/scripts/packages"
cat >"$scratch/tree/CMakePresets.json" <<'PRESETS'
{
  "version": 3,
  "configurePresets": [{ "name": "main", "displayName": "the fixture", "binaryDir": "${sourceDir}/build" }],
  "buildPresets": [{ "name": "main", "configurePreset": "main" }],
  "testPresets": [{ "name": "main", "configurePreset": "main" }]
}
PRESETS
cat >"$scratch/tree/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.16)
project(fixture NONE)
enable_testing()
add_test(NAME waits COMMAND bash -c "(trap - INT QUIT; exec sleep 300) & echo \\\$! >$scratch/server.pid; echo \\\$\\\$ >$scratch/test.pid; wait")
PROJECT

# lives <pid>: true while that process lives (a zombie waits only for its
# parent to notice its end; an orphan's parent may be slow to).
lives() {
    local fields
    IFS= read -r fields 2>/dev/null </proc/"$1"/stat || return 1
    fields="${fields##*) }"
    [ "${fields%% *}" != Z ]
}

# wait_for <file>: true once the file is there and not empty, within 60 s.
wait_for() {
    local tries
    for ((tries = 1200; tries > 0; tries--)); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

for entry in TERM:15 INT:2 HUP:1; do
    signal="${entry%:*}" number="${entry#*:}"
    rm -rf "$scratch"/*.pid "$scratch/tree/build"
    (
        trap - INT QUIT
        cd "$scratch/tree" && exec env -u CAPSHEET_BUILD_DIR CAPSHEET_JOBS=2 bash scripts/test --pass main
    ) </dev/null >"$scratch/out" 2>&1 &
    script=$!
    if ! wait_for "$scratch/test.pid" || ! wait_for "$scratch/server.pid"; then
        fail "$signal: the test never started: $(cat "$scratch/out")"
        continue
    fi
    start=$SECONDS
    kill -s "$signal" "$script"
    status=0
    wait "$script" || status=$?
    script=""
    [ "$status" -eq $((128 + number)) ] || fail "$signal: status $status, not $((128 + number))"
    [ $((SECONDS - start)) -lt 60 ] || fail "$signal: it took $((SECONDS - start)) s to end"
    for what in test server; do
        ! lives "$(cat "$scratch/$what.pid")" || fail "$signal: the $what is still running"
    done
    for cmdline in /proc/[0-9]*/cmdline; do
        tr '\0' ' ' 2>/dev/null <"$cmdline" | grep -qF "$scratch/tree" &&
            fail "$signal: left running: $(tr '\0' ' ' 2>/dev/null <"$cmdline")"
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "scripts/test: interrupted, it ends with everything it started"
