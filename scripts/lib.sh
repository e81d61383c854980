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

# The source tree the scripts belong to.
capsheet_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"

# capsheet_check_settings <setting...>: checks each of the settings a script
# reads, once, at its start, and leaves it exported in its plain form (a
# decimal number without leading zeros, a directory's absolute path); an empty
# setting counts as unset. A setting out of its range ends the script with
# one line that names it and what it accepts, status 2. CAPSHEET_BUILD_DIR
# is checked with the other passes' directories, its path followed by each
# of capsheet_build_suffixes ("-clang"), when there are any.
capsheet_build_suffixes=()
capsheet_check_settings() {
    local name
    for name in "$@"; do
        case "$name" in
        CAPSHEET_JOBS) capsheet_check_number "$name" 1 1024 "" ;;
        CAPSHEET_FUZZ_SECONDS) capsheet_check_number "$name" 1 86400 60 ;;
        CAPSHEET_XVFB_SECONDS) capsheet_check_number "$name" 1 3600 20 ;;
        CAPSHEET_LOCK_SECONDS) capsheet_check_number "$name" 0 86400 300 ;;
        TMPDIR) capsheet_check_tmpdir ;;
        CAPSHEET_BUILD_DIR) capsheet_check_build_dir ;;
        *)
            echo "$capsheet_me: no setting named $name is known" >&2
            exit 2
            ;;
        esac
    done
}

# capsheet_refuse <setting> <what it accepts> <value>: the one line that
# refuses a setting; ends the script with status 2.
capsheet_refuse() {
    printf '%s: %s accepts %s, not %q\n' "$capsheet_me" "$1" "$2" "$3" >&2
    exit 2
}

# capsheet_check_number <setting> <least> <most> <default, "" none>
capsheet_check_number() {
    local name="$1" least="$2" most="$3" value="${!1:-}" plain
    [ -n "$value" ] || value="$4"
    [ -n "$value" ] || return 0
    # Decimal whatever its leading zeros; no more digits than the largest
    # value has, so that nothing overflows.
    plain="${value#"${value%%[!0]*}"}"
    if [[ ! "$value" =~ ^[0-9]+$ ]] || [ "${#plain}" -gt "${#most}" ] ||
        [ "${plain:-0}" -lt "$least" ] || [ "${plain:-0}" -gt "$most" ]; then
        capsheet_refuse "$name" "a whole number from $least to $most" "$value"
    fi
    export "$name=${plain:-0}"
}

capsheet_check_tmpdir() {
    [ -n "${TMPDIR:-}" ] || { unset TMPDIR; return 0; }
    if [ ! -d "$TMPDIR" ] || [ ! -w "$TMPDIR" ] || [ ! -x "$TMPDIR" ]; then
        capsheet_refuse TMPDIR "a writable directory" "$TMPDIR"
    fi
    TMPDIR="$(cd "$TMPDIR" && pwd -P)" && export TMPDIR
}

# A build directory, relative to the source tree or absolute: neither the
# source tree nor one above it, not a file nor below one, and no pass's
# directory inside another's.
capsheet_check_build_dir() {
    local given="${CAPSHEET_BUILD_DIR:-build}" dir suffix other up
    local accepts="a directory to build in (absolute, or relative to the source tree): not the source tree or above it, not a file or below one, no pass's inside another's"
    dir="$given"
    [[ "$dir" == /* ]] || dir="$capsheet_root/$dir"
    dir="$(realpath -m -- "$dir")" || capsheet_refuse CAPSHEET_BUILD_DIR "$accepts" "$given"
    [[ "$capsheet_root/" != "${dir%/}/"* ]] || capsheet_refuse CAPSHEET_BUILD_DIR "$accepts" "$given"
    for suffix in "" "${capsheet_build_suffixes[@]}"; do
        up="$dir$suffix"
        while [ ! -e "$up" ] && [ ! -L "$up" ]; do up="$(dirname "$up")"; done
        [ -d "$up" ] || capsheet_refuse CAPSHEET_BUILD_DIR "$accepts" "$given"
        for other in "" "${capsheet_build_suffixes[@]}"; do
            [ "$other" != "$suffix" ] || continue
            [[ "$(realpath -m -- "$dir$suffix")/" != "$(realpath -m -- "$dir$other")/"* ]] ||
                capsheet_refuse CAPSHEET_BUILD_DIR "$accepts" "$given"
        done
    done
    export CAPSHEET_BUILD_DIR="$dir"
}

# What a package of the list may be called: a name of Debian's grammar, with
# an architecture or not, or "npm:name@version" (npm's grammar, with a scope
# or not, and an exact version). Nothing else reaches a package manager.
capsheet_debian_name='^[a-z0-9][a-z0-9+.-]+(:[a-z0-9][a-z0-9-]*)?$'
capsheet_npm_name='^npm:(@[a-z0-9~-][a-z0-9._~-]*/)?[a-z0-9~-][a-z0-9._~-]*@[0-9]+[.][0-9]+[.][0-9]+([-+][0-9A-Za-z.+-]+)?$'

# capsheet_packages <mark...>: the packages of scripts/packages that carry any
# of the marks, one a line, in the file's order; fails, naming the line, on a
# line whose package has no mark, no allowed name (above) or a mark unknown.
capsheet_packages() {
    awk -v wanted=" $* " -v debian="$capsheet_debian_name" -v npm="$capsheet_npm_name" '
        function bad(why) { print "scripts/packages:" NR ": " why >"/dev/stderr"; failed = 1 }
        { sub(/#.*/, "") }
        NF == 0 { next }
        $1 ~ /^npm:/ ? $1 !~ npm : $1 !~ debian { bad("not a Debian package name, nor npm:name@version"); next }
        NF == 1 { bad($1 " has no mark of what needs it"); next }
        {
            for (i = 2; i <= NF; i++)
                if ($i !~ /^(build|run|nodisplay|test|s390x)$/) { bad($1 " has an unknown mark"); next }
            for (i = 2; i <= NF; i++) if (index(wanted, " " $i " ")) { if (!failed) print $1; next }
        }
        END { exit failed }
    ' "$(dirname "${BASH_SOURCE[0]}")/packages"
}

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
    capsheet_check_settings CAPSHEET_LOCK_SECONDS
    for package in "$@"; do
        if { [[ "$package" == npm:* ]] && [[ ! "$package" =~ $capsheet_npm_name ]]; } ||
            { [[ "$package" != npm:* ]] && [[ ! "$package" =~ $capsheet_debian_name ]]; }; then
            printf '%s: not a Debian package name, nor npm:name@version: %q\n' "$capsheet_me" "$package" >&2
            return 1
        fi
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
    [ "$(dpkg-query -W -f='${db:Status-Status}' -- "$1" 2>/dev/null)" = installed ]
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
    [ "${#debian[@]}" -eq 0 ] || command="apt-get install -y --no-install-recommends -- ${debian[*]}"
    [ "${#npm[@]}" -eq 0 ] || command="${command:+$command && }npm install -g ${npm[*]}"
    echo "$capsheet_me: missing packages: $*" >&2
    echo "$capsheet_me: as root, install them with: su -c $(capsheet_quote "$command")" >&2
}

# capsheet_quote <text>: the text in single quotes for a shell, each quote of
# its own closed, escaped and opened again, so that pasting runs the text.
capsheet_quote() {
    local quote="'" escaped="'\\''"
    printf "'%s'" "${1//$quote/$escaped}"
}

# capsheet_apt_install <Debian package...>: apt-get install as root; the
# package lists are refreshed once if the first attempt fails for another
# reason than the lock.
capsheet_apt_install() {
    capsheet_apt_get install -y --no-install-recommends -- "$@" && return 0
    [ "$capsheet_apt_locked" -eq 0 ] || return 1
    capsheet_apt_get update && capsheet_apt_get install -y --no-install-recommends -- "$@"
}

# capsheet_apt_get <arguments...>: apt-get as root, its output kept back and
# shown on stderr if it fails. While another package manager holds the lock
# it says so once on stderr and waits, CAPSHEET_LOCK_SECONDS at most; then
# capsheet_apt_locked is 1 if apt gave up for the lock.
capsheet_apt_locked=0
capsheet_apt_get() {
    local output status
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # Kept in memory, not in a file: the last line is apt's status.
    output="$("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout="$CAPSHEET_LOCK_SECONDS" "$@" 2>&1 </dev/null |
        capsheet_note_lock_wait
        echo "${PIPESTATUS[0]}")"
    status="${output##*$'\n'}"
    output="${output%"$status"}"
    capsheet_apt_locked=0
    if [ "$status" -ne 0 ]; then
        printf '%s' "$output" >&2
        grep -qE '^E: (Could not get lock|Unable to acquire|Unable to lock)' <<<"$output" &&
            capsheet_apt_locked=1
    fi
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
    local output status=0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    output="$("${sudo[@]}" "$@" 2>&1)" || status=$?
    [ "$status" -eq 0 ] || printf '%s\n' "$output" >&2
    return "$status"
}

# capsheet_start_xvfb <log file> <screen> [command...]: starts a private Xvfb
# with screen 0 of that size ("640x480x24") on a display number it picks
# itself, run through the command if one is given (taskset -c 3, say), its
# output in the log file. Only clients that hold its cookie may connect: a
# fresh one, in an authority file in a directory of its own that only its
# owner can enter (CAPSHEET_XVFB_DIR, beside the log file). Once the server
# accepts connections, exports DISPLAY and XAUTHORITY for it and sets
# CAPSHEET_XVFB_PID to its process id; otherwise says why on stderr and fails.
capsheet_start_xvfb() {
    local log="$1" screen="$2" number="" tries cookie
    shift 2
    capsheet_check_settings CAPSHEET_XVFB_SECONDS
    CAPSHEET_XVFB_DIR="$(mktemp -d "$(dirname "$log")/xvfb.XXXXXX")" || return 1
    cookie="$(mcookie)" || { capsheet_stop_xvfb; return 1; }
    # The server takes every cookie of the file, whatever display it names;
    # the clients' entry follows once its number is known.
    if ! xauth -q -f "$CAPSHEET_XVFB_DIR/authority" add :0 . "$cookie" 2>>"$log" ||
        ! : >"$CAPSHEET_XVFB_DIR/display"; then
        cat "$log" >&2
        capsheet_stop_xvfb
        return 1
    fi
    # -displayfd: the number is written, with a newline, once the server is ready.
    "$@" Xvfb -displayfd 3 -auth "$CAPSHEET_XVFB_DIR/authority" -nolisten tcp -noreset \
        -screen 0 "$screen" 3>"$CAPSHEET_XVFB_DIR/display" </dev/null >"$log" 2>&1 &
    CAPSHEET_XVFB_PID=$!
    for ((tries = CAPSHEET_XVFB_SECONDS * 20; tries > 0; tries--)); do
        IFS= read -r number <"$CAPSHEET_XVFB_DIR/display" && break
        number=""
        kill -0 "$CAPSHEET_XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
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
    if ! xauth -q -f "$CAPSHEET_XVFB_DIR/authority" add ":$number" . "$cookie" 2>>"$log"; then
        cat "$log" >&2
        capsheet_stop_xvfb
        return 1
    fi
    export DISPLAY=":$number" XAUTHORITY="$CAPSHEET_XVFB_DIR/authority"
}

# capsheet_stop_xvfb: ends the Xvfb started above, by its process id, and
# removes its directory; harmless when there is none, or only its directory.
capsheet_stop_xvfb() {
    if [ -n "${CAPSHEET_XVFB_PID:-}" ]; then
        kill "$CAPSHEET_XVFB_PID" 2>/dev/null || true
        wait "$CAPSHEET_XVFB_PID" 2>/dev/null || true
        CAPSHEET_XVFB_PID=""
    fi
    if [ -n "${CAPSHEET_XVFB_DIR:-}" ]; then
        rm -rf "$CAPSHEET_XVFB_DIR"
        CAPSHEET_XVFB_DIR=""
    fi
}

# capsheet_run <command...>: runs the command in a session of its own and
# returns its status. A TERM, INT or HUP that reaches the script meanwhile
# (capsheet_end_on_signals) is passed on to the command and to everything it
# started, which a terminal's Ctrl-C alone would not reach in its session.
capsheet_child=""
capsheet_run() {
    local status=0
    # An asynchronous command ignores INT unless told otherwise, and reads
    # /dev/null unless given the script's own input.
    (
        trap - INT QUIT
        exec setsid -- "$@"
    ) <&0 &
    capsheet_child=$!
    wait "$capsheet_child" || status=$?
    capsheet_child=""
    return "$status"
}

# capsheet_end_on_signals: from now on a TERM, INT or HUP ends the script with
# status 128+N: the command capsheet_run is running and every process it
# started (ctest starts its tests in sessions of their own) get the same
# signal, and the script waits for their end, 20 s at most before they are
# killed; then its EXIT trap runs.
capsheet_end_on_signals() {
    trap 'capsheet_end_on 1 HUP' HUP
    trap 'capsheet_end_on 2 INT' INT
    trap 'capsheet_end_on 15 TERM' TERM
}

capsheet_end_on() {
    local number="$1" name="$2" session="$capsheet_child" tries processes=()
    trap '' HUP INT TERM
    if [ -n "$session" ]; then
        # Who is there now: once the command has ended, its orphans are no
        # longer known as its descendants.
        mapfile -t processes < <(capsheet_descendants "$session")
        kill -s "$name" -- "-$session" "${processes[@]}" 2>/dev/null
        for ((tries = 400; tries > 0; tries--)); do
            capsheet_any_lives "$session" "${processes[@]}" || break
            sleep 0.05
        done
        kill -s KILL -- "-$session" "$session" "${processes[@]}" 2>/dev/null
        wait "$session" 2>/dev/null
        capsheet_child=""
    fi
    exit $((128 + number))
}

# capsheet_descendants <pid>: the process ids of its children, theirs, and
# so on, one a line.
capsheet_descendants() {
    local stat fields rest
    for stat in /proc/[0-9]*/stat; do
        IFS= read -r fields 2>/dev/null <"$stat" || continue
        # The process id, then after the command's name: state, parent.
        read -r -a rest <<<"${fields##*) }"
        printf '%s %s\n' "${fields%% *}" "${rest[1]}"
    done | awk -v top="$1" '
        { parent[$1] = $2 }
        END {
            wanted[top] = 1
            do {
                more = 0
                for (pid in parent) if (!(pid in wanted) && parent[pid] in wanted) { wanted[pid] = 1; more = 1 }
            } while (more)
            for (pid in wanted) if (pid != top) print pid
        }'
}

# capsheet_any_lives <pid...>: true while any of them lives (a zombie, which
# only waits for its parent, does not count); the first is also a session,
# whose every process counts.
capsheet_any_lives() {
    local stat fields pid
    for stat in /proc/[0-9]*/stat; do
        IFS= read -r fields 2>/dev/null <"$stat" || continue
        pid="${fields%% *}"
        # After the command's name: state, parent, process group, session.
        read -r -a fields <<<"${fields##*) }"
        [ "${fields[0]}" != Z ] || continue
        [ "${fields[3]}" != "$1" ] || return 0
        [[ " $* " != *" $pid "* ]] || return 0
    done
    return 1
}
