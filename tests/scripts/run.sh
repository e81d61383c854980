#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/run under interruption. A TERM, INT or HUP while the report runs
# reaches the report at once, the script ends with status 128+N, and neither
# the report, nor the private Xvfb, nor a temporary file is left; the same
# signal during the Xvfb's start-up leaves nothing either. A configure
# interrupted after it wrote CMake's cache but before the build system is
# made again by the next run, which builds and runs the report.
#
#   run.sh <source dir>
set -uo pipefail
# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
capsheet_answer_help "$@"
[ "$#" -eq 1 ] || { capsheet_usage >&2; exit 2; }
source="$(cd "$1" && pwd)"
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
capsheet_test_scratch run
real_cmake="$(command -v cmake)"
mkdir -p "$scratch/bin" "$scratch/fake/capsheet" "$scratch/tmp"
# A build that is always up to date, and a report that waits, saying which
# signal it got.
cat >"$scratch/bin/cmake" <<FAKE
#!/bin/sh
case " \$* " in *" -B "*) mkdir -p "$scratch/fake/CMakeFiles" ;; esac
exit 0
FAKE
cat >"$scratch/fake/capsheet/capsheet" <<FAKE
#!/bin/sh
echo \$\$ >"$scratch/report.pid"
for signal in TERM INT HUP; do
    trap "echo \$signal >'$scratch/report.got'; kill \\\$!; exit 1" \$signal
done
sleep 60 &
wait
FAKE
chmod +x "$scratch/bin/cmake" "$scratch/fake/capsheet/capsheet"

# wait_for <file>: true once the file exists, within 60 s.
wait_for() {
    local tries
    for ((tries = 1200; tries > 0; tries--)); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    return 1
}
# lives <pid>: true while that process lives (a zombie waits only for its
# parent to notice its end; an orphan's parent may be slow to).
lives() {
    local fields
    IFS= read -r fields 2>/dev/null </proc/"$1"/stat || return 1
    fields="${fields##*) }"
    [ "${fields%% *}" != Z ]
}
# alive <pid file>: true while the process it names lives.
alive() {
    [ -s "$1" ] && lives "$(cat "$1")"
}

# interrupt <case> <signal> <number> <file to wait for> [extra PATH directory]
interrupt() {
    local name="$1" signal="$2" number="$3" ready="$4" path="$scratch/bin:$PATH" status=0 start
    [ -z "${5:-}" ] || path="$5:$path"
    rm -f "$scratch"/report.* "$scratch"/xvfb.*
    (
        trap - INT QUIT
        exec env -u DISPLAY PATH="$path" TMPDIR="$scratch/tmp" CAPSHEET_BUILD_DIR="$scratch/fake" \
            bash "$source/scripts/run" </dev/null >"$scratch/out" 2>&1
    ) &
    script=$!
    if ! wait_for "$ready"; then
        fail "$name: $(basename "$ready") never came: $(cat "$scratch/out")"
        return
    fi
    # The private server, by its authority file under the private TMPDIR.
    for cmdline in /proc/[0-9]*/cmdline; do
        tr '\0' ' ' 2>/dev/null <"$cmdline" | grep -q "^Xvfb .*-auth $scratch/tmp/" &&
            echo "$cmdline" | cut -d/ -f3
    done | head -n 1 >"$scratch/xvfb.found"
    start=$SECONDS
    kill -s "$signal" "$script"
    wait "$script" || status=$?
    script=""
    [ "$status" -eq $((128 + number)) ] || fail "$name: status $status, not $((128 + number))"
    [ $((SECONDS - start)) -lt 30 ] || fail "$name: it took $((SECONDS - start)) s to end"
    if [ "$ready" = "$scratch/report.pid" ]; then
        [ "$(cat "$scratch/report.got" 2>/dev/null)" = "$signal" ] || fail "$name: the report did not get $signal"
        ! alive "$scratch/report.pid" || fail "$name: the report is still running"
    fi
    ! alive "$scratch/xvfb.pid" || fail "$name: the stand-in Xvfb is still running"
    if [ -s "$scratch/xvfb.found" ]; then
        ! lives "$(cat "$scratch/xvfb.found")" || fail "$name: the private Xvfb is still running"
    elif [ "$ready" = "$scratch/report.pid" ]; then
        fail "$name: no private Xvfb was found"
    fi
    [ -z "$(ls -A "$scratch/tmp")" ] || fail "$name: left $(ls -A "$scratch/tmp") in TMPDIR"
}

interrupt "TERM while the report runs" TERM 15 "$scratch/report.pid"
interrupt "INT while the report runs" INT 2 "$scratch/report.pid"
interrupt "HUP while the report runs" HUP 1 "$scratch/report.pid"
# An Xvfb that never comes up.
mkdir -p "$scratch/xvfb-bin"
cat >"$scratch/xvfb-bin/Xvfb" <<FAKE
#!/bin/sh
echo \$\$ >"$scratch/xvfb.pid"
exec sleep 60
FAKE
chmod +x "$scratch/xvfb-bin/Xvfb"
interrupt "TERM during the Xvfb's start-up" TERM 15 "$scratch/xvfb.pid" "$scratch/xvfb-bin"
interrupt "INT during the Xvfb's start-up" INT 2 "$scratch/xvfb.pid" "$scratch/xvfb-bin"

# A configure cut short after the cache: the build system is not there.
mkdir -p "$scratch/cut-bin"
cat >"$scratch/cut-bin/cmake" <<FAKE
#!/bin/sh
"$real_cmake" "\$@" || exit
case " \$* " in *" -B "*) rm -f "$scratch/real/Makefile"; exit 130 ;; esac
FAKE
chmod +x "$scratch/cut-bin/cmake"
status=0
env -u DISPLAY PATH="$scratch/cut-bin:$PATH" CAPSHEET_BUILD_DIR="$scratch/real" CAPSHEET_JOBS=2 \
    bash "$source/scripts/run" </dev/null >"$scratch/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "cut configure: status $status, not 1"
[ -f "$scratch/real/CMakeCache.txt" ] || fail "cut configure: no cache was left to start from"
status=0
env -u DISPLAY CAPSHEET_BUILD_DIR="$scratch/real" bash "$source/scripts/run" </dev/null \
    >"$scratch/out" 2>"$scratch/err" || status=$?
if [ "$status" -ne 0 ] || [ "$(wc -l <"$scratch/out")" -ne 31 ]; then
    fail "after a cut configure: status $status, $(wc -l <"$scratch/out") lines of report"
    sed 's/^/    /' "$scratch/err"
fi

# The same cut in a configure by another command (scripts/test's, say) of a
# tree that scripts/run had made before.
"$real_cmake" -S "$source" -B "$scratch/real" >/dev/null 2>&1 && rm -f "$scratch/real/Makefile"
status=0
env -u DISPLAY CAPSHEET_BUILD_DIR="$scratch/real" bash "$source/scripts/run" </dev/null \
    >"$scratch/out" 2>"$scratch/err" || status=$?
if [ "$status" -ne 0 ] || [ "$(wc -l <"$scratch/out")" -ne 31 ]; then
    fail "after another command's cut configure: status $status, $(wc -l <"$scratch/out") lines of report"
    sed 's/^/    /' "$scratch/err"
fi

[ "$failures" -eq 0 ] || exit 1
echo "scripts/run: interrupted, it ends at once and leaves nothing; a cut configure is made again"
