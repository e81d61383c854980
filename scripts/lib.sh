# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# lib.sh - what the project's scripts share: installing the packages they need
# and starting a private Xvfb. Sourced by bash, not run; it defines functions
# and variables named capsheet_... and CAPSHEET_..., and runs nothing.

# capsheet_install_packages [-q] <Debian package...>: installs those of the
# packages that are not installed, through sudo when not root; the package lists
# are refreshed once if the first attempt fails. Says what it installs on
# stderr (not with -q); apt's output reaches stderr only if it fails.
capsheet_install_packages() {
    local quiet=0 package
    local missing=()
    if [ "${1:-}" = -q ]; then
        quiet=1
        shift
    fi
    for package in "$@"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
            missing+=("$package")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    [ "$quiet" -eq 1 ] || echo "installing ${missing[*]}" >&2
    capsheet_quietly_as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}" ||
        capsheet_quietly_as_root env DEBIAN_FRONTEND=noninteractive sh -c \
            'apt-get update && apt-get install -y --no-install-recommends "$@"' sh "${missing[@]}"
}

# capsheet_install_npm_packages [-q] <name@version...>: installs, from the npm
# registry and for all users, those of the packages that are missing or at
# another version; Debian's npm first if there is no npm at all.
capsheet_install_npm_packages() {
    local quiet=() wanted root
    local missing=()
    if [ "${1:-}" = -q ]; then
        quiet=(-q)
        shift
    fi
    command -v npm >/dev/null 2>&1 || capsheet_install_packages "${quiet[@]}" npm || return 1
    root="$(npm root -g)" || return 1
    for wanted in "$@"; do
        [ "$(capsheet_npm_version "$root/${wanted%@*}")" = "${wanted##*@}" ] || missing+=("$wanted")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    [ "${#quiet[@]}" -eq 1 ] || echo "installing ${missing[*]} (npm)" >&2
    capsheet_quietly_as_root npm install -g --no-audit --no-fund "${missing[@]}"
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

# How long a private Xvfb may take to come up: generous, for a loaded machine.
CAPSHEET_XVFB_SECONDS=20

# capsheet_start_xvfb <log file> <screen> [command...]: starts a private Xvfb
# with screen 0 of that size ("640x480x24") on a display number it picks
# itself, run through the command if one is given (taskset -c 3, say), its
# output in the log file. Once it accepts connections, sets DISPLAY to it and
# CAPSHEET_XVFB_PID to its process id; otherwise says why on stderr and fails.
capsheet_start_xvfb() {
    local log="$1" screen="$2" number="" tries
    shift 2
    local numberfile="$log.display"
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
