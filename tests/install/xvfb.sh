# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the shell tests: a private Xvfb for one test, never the ambient
# display. Xvfb picks a free display number itself (-displayfd), so tests can
# run side by side.

# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

# start_private_xvfb <scratch dir>: sets DISPLAY, or fails; the server's
# output goes to <scratch dir>/xvfb.log.
start_private_xvfb() {
    unset DISPLAY XAUTHORITY
    capsheet_start_xvfb "$1/xvfb.log" 640x480x24
}

# stop_private_xvfb: ends the Xvfb started above, by its process id.
stop_private_xvfb() {
    capsheet_stop_xvfb
}
