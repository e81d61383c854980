# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# lib.sh - what the scripts of tests/install share. Sourced first by each,
# with the script's arguments: answers --help and -h with the script's usage,
# its head comment (capsheet_answer_help), and exits 0 before the script
# does anything. Defines fail, and brings the private Xvfb of scripts/lib.sh.

# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

capsheet_answer_help "$@"

# fail <message...>: reports a failed check on stderr, sets failed=1 and
# returns 1. A script under `set -e` stops there; one without goes on with
# its other checks and ends with `exit "$failed"`.
failed=0
fail() {
    echo "FAIL: $*" >&2
    # shellcheck disable=SC2034 # read by the scripts that source this file
    failed=1
    return 1
}
