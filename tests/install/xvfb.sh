# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the shell tests: a private Xvfb for one test, never the ambient
# display. Xvfb picks a free display number itself (-displayfd), so tests can
# run side by side.

# start_private_xvfb <scratch dir>: sets DISPLAY and XVFB_PID, or fails.
start_private_xvfb() {
    local numberfile="$1/xvfb.display" number=""
    unset DISPLAY XAUTHORITY
    Xvfb -displayfd 9 -nolisten tcp -noreset -screen 0 640x480x24 \
        9>"$numberfile" >"$1/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 200); do
        if ! kill -0 "$XVFB_PID" 2>/dev/null; then
            echo "Xvfb ended at start-up:" >&2
            cat "$1/xvfb.log" >&2
            XVFB_PID=
            return 1
        fi
        number=$(cat "$numberfile")
        case "$number" in
        *[0-9]) break ;;
        esac
        sleep 0.05
    done
    case "$number" in
    *[0-9]) export DISPLAY=":$number" ;;
    *) echo "Xvfb gave no display number" >&2; return 1 ;;
    esac
}

# stop_private_xvfb: ends the Xvfb started above, by its process id.
stop_private_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}
