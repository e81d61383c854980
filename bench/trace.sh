# SPDX-License-Identifier: MIT
# trace.sh - the X protocol record of one run, shared by bench/startup,
# bench/remote and bench/firstframe: a run under xtrace and its summary.
# Sourced after lib.sh, not run.

# A display number that no server, xtrace or proxy uses, on its unix socket
# or on its TCP port.
free_display() {
    local n
    for ((n = 100; n < 400; n++)); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        ss -Hltn "sport = :$((6000 + n))" | grep -q . && continue
        echo "$n"
        return
    done
    die "no free display number"
}

# trace_of FILE COMMAND...: one run of the command under xtrace, recorded in
# FILE. With trace_tcp=1 the command reaches xtrace over TCP, as a client of
# a remote display does; xtrace itself talks to $DISPLAY.
trace_tcp=0
trace_of() {
    local file=$1 n fake
    shift
    n=$(free_display)
    if [ "$trace_tcp" = 1 ]; then fake=127.0.0.1:$n; else fake=:$n; fi
    xtrace -d "$DISPLAY" -D "$fake" -n -o "$file" -- "$@" >/dev/null 2>&1 </dev/null || die "xtrace of $1 failed"
    rm -f "/tmp/.X11-unix/X$n"
}
# Reads a trace; prints "requests N", "replies N", "roundtrips N" and one
# "reply KEY" line per reply, the key naming the request it answers (with the
# atom or extension it names). A round trip is a turn from requests to a reply
# in the trace: requests sent together and answered together count once.
summarise_trace() {
    awk '
    function value(s, pat) { return match(s, pat) ? substr(s, RSTART, RLENGTH) : "" }
    /^[0-9]+:<:[0-9a-f]+: *[0-9]+: / {
        split($0, f, ":")
        requests++
        rest = $0
        sub(/^[^)]*\): /, "", rest)
        name = rest
        sub(/ .*/, "", name)
        if (name == "InternAtom" || name == "QueryExtension") {
            n = value(rest, "name=\047[^\047]*\047")
            gsub(/name=|\047/, "", n)
            name = name " " n
        } else if (name == "GetProperty") {
            p = value(rest, "property=[^ ]*")
            sub(/^[^\"]*\"/, "", p)
            sub(/\".*/, "", p)
            name = name " " p
        }
        # An XSync is named by the request it follows.
        if (name == "GetInputFocus")
            name = name " after " previous[f[1]]
        else
            previous[f[1]] = name
        key[f[1] ":" f[3]] = name
        last = "request"
        next
    }
    /^[0-9]+:>:[0-9a-f]+:[0-9]+: Reply to / {
        split($0, f, ":")
        replies++
        if (last == "request")
            turns++
        last = "reply"
        print "reply " key[f[1] ":" f[3]]
    }
    END { print "requests " requests + 0; print "replies " replies + 0; print "roundtrips " turns + 0 }
    ' "$1"
}
