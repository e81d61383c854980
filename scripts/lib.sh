# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# lib.sh - what the project's scripts share: their usage, installing the
# packages they need and starting a private Xvfb. Sourced by bash, not run; it
# defines functions and variables named capsheet_... and CAPSHEET_..., and
# runs nothing else.

# The name a script goes by in its messages: "scripts/run", "bench/remote".
capsheet_me="$(basename "$(dirname "$0")")/$(basename "$0")"

# capsheet_usage: prints the head comment of the running script (the comment
# lines after the shebang and licence lines), without its "# ": its usage.
capsheet_usage() {
    awk 'NR == 1 && /^#!/ { next }
         /^# SPDX-License-Identifier:/ || /^# shellcheck / { next }
         /^#/ { sub(/^# ?/, ""); print; next }
         { exit }' "$0"
}

# capsheet_answer_help <arguments...>: when the first argument asks for the
# usage (--help or -h), prints it and ends the script with status 0, before
# it does anything.
capsheet_answer_help() {
    if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
        capsheet_usage
        exit 0
    fi
}

# capsheet_packages <mark...>: the packages of scripts/packages that carry any
# of the marks, one a line, in the file's order; fails on a line without one.
capsheet_packages() {
    awk -v wanted=" $* " '
        { sub(/#.*/, "") }
        NF == 1 { print "scripts/packages:" NR ": " $1 " has no mark of what needs it" >"/dev/stderr"; bad = 1 }
        NF >= 2 { for (i = 2; i <= NF; i++) if (index(wanted, " " $i " ")) { print $1; next } }
        END { exit bad }
    ' "$(dirname "${BASH_SOURCE[0]}")/packages"
}

# How long apt may wait for another package manager to let go of its lock.
CAPSHEET_LOCK_SECONDS="${CAPSHEET_LOCK_SECONDS:-300}"

# capsheet_install_packages [-q] <package...>: installs those of the packages
# that are missing: Debian packages, and "npm:name@version" from the npm
# registry for all users (Debian's npm first if there is no npm at all).
# It installs them as root, or through sudo where there is sudo; otherwise
# it says what is missing and the command that installs it, and fails. Says what
# it installs on stderr (not with -q), and once if it waits for the package
# lock; apt's and npm's output reaches stderr only if they fail.
capsheet_install_packages() {
    local quiet=0 package root=""
    local debian=() npm=()
    if [ "${1:-}" = -q ]; then
        quiet=1
        shift
    fi
    for package in "$@"; do
        case "$package" in
        npm:*) npm+=("${package#npm:}") ;;
        *) capsheet_is_installed "$package" || debian+=("$package") ;;
        esac
    done
    if [ "${#npm[@]}" -gt 0 ]; then
        if command -v npm >/dev/null 2>&1; then
            root="$(npm root -g)" || return 1
        else
            debian+=(npm)
        fi
        local wanted missing=()
        for wanted in "${npm[@]}"; do
            [ "$(capsheet_npm_version "$root/${wanted%@*}")" = "${wanted##*@}" ] || missing+=("$wanted")
        done
        npm=("${missing[@]}")
    fi
    [ "${#debian[@]}" -gt 0 ] || [ "${#npm[@]}" -gt 0 ] || return 0
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
        capsheet_say_how_to_install "${debian[@]}" "${npm[@]/#/npm:}"
        return 1
    fi
    if [ "${#debian[@]}" -gt 0 ]; then
        [ "$quiet" -eq 1 ] || echo "installing ${debian[*]}" >&2
        capsheet_apt_install "${debian[@]}" || return 1
    fi
    if [ "${#npm[@]}" -gt 0 ]; then
        [ "$quiet" -eq 1 ] || echo "installing ${npm[*]} (npm)" >&2
        capsheet_quietly_as_root npm install -g --no-audit --no-fund "${npm[@]}"
    fi
}

# capsheet_is_installed <Debian package>: true when dpkg has it installed.
capsheet_is_installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# capsheet_say_how_to_install <package...>: for a user who is not root and has
# no sudo, the missing packages and the one command that installs them.
capsheet_say_how_to_install() {
    local package debian=() npm=() command=""
    for package in "$@"; do
        case "$package" in
        npm:*) npm+=("${package#npm:}") ;;
        *) debian+=("$package") ;;
        esac
    done
    [ "${#debian[@]}" -eq 0 ] || command="apt-get install -y --no-install-recommends ${debian[*]}"
    [ "${#npm[@]}" -eq 0 ] || command="${command:+$command && }npm install -g ${npm[*]}"
    echo "$capsheet_me: missing packages: $*" >&2
    echo "$capsheet_me: as root, install them with: su -c '$command'" >&2
}

# capsheet_apt_install <Debian package...>: apt-get install as root; the
# package lists are refreshed once if the first attempt fails for another
# reason than the lock.
capsheet_apt_install() {
    capsheet_apt_get install -y --no-install-recommends "$@" && return 0
    [ "$capsheet_apt_locked" -eq 0 ] || return 1
    capsheet_apt_get update && capsheet_apt_get install -y --no-install-recommends "$@"
}

# capsheet_apt_get <arguments...>: apt-get as root, its output kept back and
# shown on stderr if it fails. While another package manager holds the lock
# it says so once on stderr and waits, CAPSHEET_LOCK_SECONDS at most; then
# capsheet_apt_locked is 1 if apt gave up for the lock.
capsheet_apt_locked=0
capsheet_apt_get() {
    local log status
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    log="$(mktemp)" || return 1
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout="$CAPSHEET_LOCK_SECONDS" "$@" 2>&1 </dev/null |
        capsheet_note_lock_wait >"$log"
    status="${PIPESTATUS[0]}"
    capsheet_apt_locked=0
    if [ "$status" -ne 0 ]; then
        cat "$log" >&2
        grep -qE '^E: (Could not get lock|Unable to acquire|Unable to lock)' "$log" &&
            capsheet_apt_locked=1
    fi
    rm -f "$log"
    return "$status"
}

# capsheet_note_lock_wait: passes apt's output through but for its lines
# about waiting for the lock, the first of which it says on stderr.
capsheet_note_lock_wait() {
    local line said=0
    while IFS= read -r line; do
        case "$line" in
        "Waiting for cache lock: "*)
            [ "$said" -eq 1 ] ||
                echo "$capsheet_me: waiting up to $CAPSHEET_LOCK_SECONDS s for another package manager: ${line#Waiting for cache lock: }" >&2
            said=1
            ;;
        *) printf '%s\n' "$line" ;;
        esac
    done
}

# capsheet_npm_version <package directory>: the version its package.json
# gives, or nothing.
capsheet_npm_version() {
    [ -f "$1/package.json" ] || return 0
    sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$1/package.json" | head -n 1
}

# capsheet_quietly_as_root <command...>: runs the command as root (through sudo
# when not root), its output kept back and shown on stderr if it fails.
capsheet_quietly_as_root() {
    local log status=0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    log="$(mktemp)" || return 1
    "${sudo[@]}" "$@" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || cat "$log" >&2
    rm -f "$log"
    return "$status"
}

# How long a private Xvfb may take to come up: generous, for a loaded machine;
# the caller's value, where there is one.
CAPSHEET_XVFB_SECONDS="${CAPSHEET_XVFB_SECONDS:-20}"

# capsheet_start_xvfb <log file> <screen> [command...]: starts a private Xvfb
# with screen 0 of that size ("640x480x24") on a display number it picks
# itself, run through the command if one is given (taskset -c 3, say), its
# output in the log file. Once it accepts connections, sets DISPLAY to it and
# CAPSHEET_XVFB_PID to its process id; otherwise says why on stderr and fails.
capsheet_start_xvfb() {
    local log="$1" screen="$2" number="" tries
    shift 2
    local numberfile="$log.display"
    if [[ ! "$CAPSHEET_XVFB_SECONDS" =~ ^[0-9]+$ ]]; then
        echo "CAPSHEET_XVFB_SECONDS is not a number of seconds: $CAPSHEET_XVFB_SECONDS" >&2
        return 1
    fi
    : >"$numberfile" || return 1
    # -displayfd: the number is written, with a newline, once the server is ready.
    "$@" Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$screen" \
        3>"$numberfile" </dev/null >"$log" 2>&1 &
    CAPSHEET_XVFB_PID=$!
    for ((tries = CAPSHEET_XVFB_SECONDS * 20; tries > 0; tries--)); do
        IFS= read -r number <"$numberfile" && break
        number=""
        kill -0 "$CAPSHEET_XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$numberfile"
    case "$number" in
    "" | *[!0-9]*)
        if kill -0 "$CAPSHEET_XVFB_PID" 2>/dev/null; then
            echo "Xvfb did not come up within $CAPSHEET_XVFB_SECONDS s:" >&2
        else
            echo "Xvfb ended at start-up:" >&2
        fi
        cat "$log" >&2
        capsheet_stop_xvfb
        return 1
        ;;
    esac
    export DISPLAY=":$number"
}

# capsheet_stop_xvfb: ends the Xvfb started above, by its process id; harmless
# when there is none.
capsheet_stop_xvfb() {
    if [ -n "${CAPSHEET_XVFB_PID:-}" ]; then
        kill "$CAPSHEET_XVFB_PID" 2>/dev/null || true
        wait "$CAPSHEET_XVFB_PID" 2>/dev/null || true
        CAPSHEET_XVFB_PID=""
    fi
}
