#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The private Xvfb of capsheet_start_xvfb (scripts/lib.sh) lets in only the
# holders of its cookie: a client with it connects, one without it is
# refused, and so is another local user (a throwaway account made here and
# removed again, as root only), who can neither read the cookie nor connect
# without it. The cookie's directory is its owner's alone and goes with the
# server.
#
#   xvfb.sh <source dir>
set -uo pipefail
# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
capsheet_answer_help "$@"
[ "$#" -eq 1 ] || { capsheet_usage >&2; exit 2; }
# shellcheck source=../../scripts/lib.sh
. "$1/scripts/lib.sh"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/capsheet-xvfb.XXXXXX")"
user=""
cleanup() {
    capsheet_stop_xvfb
    [ -z "$user" ] || userdel "$user" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0 skipped=""
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

capsheet_start_xvfb "$scratch/xvfb.log" 640x480x24 || exit 1
dir="${CAPSHEET_XVFB_DIR:-}"
[ "$(stat -c %a "$dir")" = 700 ] || fail "the cookie's directory has mode $(stat -c %a "$dir")"
[ "$XAUTHORITY" = "$dir/authority" ] || fail "XAUTHORITY is $XAUTHORITY"
[ "$(stat -c %a "$XAUTHORITY")" = 600 ] || fail "the authority file has mode $(stat -c %a "$XAUTHORITY")"
xset q >/dev/null 2>&1 || fail "a client with the cookie is refused"
XAUTHORITY=/dev/null xset q >/dev/null 2>&1 && fail "a client without the cookie connects"
env -u XAUTHORITY HOME="$scratch" xset q >/dev/null 2>&1 && fail "a client without XAUTHORITY connects"

if [ "$(id -u)" -ne 0 ]; then
    skipped="another local user needs root to be made"
elif ! command -v useradd >/dev/null; then
    skipped="useradd is not installed"
else
    user="capsheet-probe-$$"
    if ! useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"; then
        user=""
        fail "the throwaway user could not be made"
    else
        as_other=(setpriv --reuid="$user" --regid="$user" --clear-groups env HOME=/nonexistent)
        "${as_other[@]}" cat "$XAUTHORITY" >/dev/null 2>&1 && fail "another user reads the cookie"
        "${as_other[@]}" xset q >/dev/null 2>&1 && fail "another user connects with XAUTHORITY"
        "${as_other[@]}" env -u XAUTHORITY xset q >/dev/null 2>&1 && fail "another user connects"
        userdel "$user" || fail "the throwaway user could not be removed"
        user=""
    fi
fi
capsheet_stop_xvfb
[ ! -e "$dir" ] || fail "the cookie's directory outlives the server"

[ "$failures" -eq 0 ] || exit 1
if [ -n "$skipped" ]; then
    echo "SKIP: $skipped"
    exit 77
fi
echo "private Xvfb: only the holders of its cookie connect"
