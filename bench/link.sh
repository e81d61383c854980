# SPDX-License-Identifier: MIT
# link.sh - a slow link, shared by bench/remote and bench/firstframe: their
# options and skeleton (the latency proxy in front of the private Xvfb, quiet
# CPUs to pin to, the alternating runs of several contenders at each delay,
# and their summary); the scripts differ only in the contenders. Sourced
# after lib.sh and trace.sh, not run.
#
# A script sets label (the default prefix of its data files), calls
# link_options "$@", builds its programs in $build, then sets names (the
# contenders, in running order), a function run_one NAME that runs one and
# sets $elapsed (us), and ratios (the "A/B" ratios to report), and calls in
# turn link_setup, its traces (one $work/NAME.sum per contender),
# link_measure, link_header, link_results and its targets.
#
# Those are the caller's, and the variables set here are read back by it:
# shellcheck disable=SC2154,SC2034

# link_options <arguments...>: the options of both scripts (see their usage);
# sets pairs, warmup, delays, build, out and label.
link_options() {
    pairs=21 warmup=3 delays="0 1 5 25" build=$repo/build-bench out=''
    while [ $# -gt 0 ]; do
        case $1 in
        --pairs) pairs=$2; shift 2 ;;
        --warmup) warmup=$2; shift 2 ;;
        --delays) delays=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --label) label=$2; shift 2 ;;
        -h | --help) capsheet_usage; exit 0 ;;
        *) die "unknown option $1 (try --help)" ;;
        esac
    done
    out=${out:-$build/bench-results}
}

# link_setup: the data and scratch directories, the machine's line, three
# quiet CPUs, and the private Xvfb on the third of them; sets work, proxy,
# machine, cpus, pin_proxy and server_display.
link_setup() {
    mkdir -p "$out"
    work=$(mktemp -d)
    trap 'stop_proxy; capsheet_stop_xvfb; rm -rf "$work"' EXIT
    proxy=$build/bench/bench_latency_proxy
    machine=$(machine_line)
    mapfile -t cpus < <(quiet_cpus 3)
    [ ${#cpus[@]} -eq 3 ] || die "fewer than three CPUs to pin to"
    pin_proxy=(taskset -c "${cpus[1]}")
    capsheet_start_xvfb "$work/xvfb.log" 640x480x24 taskset -c "${cpus[2]}" || die "Xvfb did not start"
    server_display=$DISPLAY
}

# link_measure: the contenders, on the first CPU, locally and then through
# the proxy at each delay; the rounds go to $data, the labels to labels.
link_measure() {
    local d n
    taskset -pc "${cpus[0]}" $$ >/dev/null
    data=$out/$label.tsv
    {
        printf 'delay\tround'
        for n in "${names[@]}"; do printf '\t%s_us' "$n"; done
        echo
    } >"$data"
    labels=(local)
    run_series local "$server_display"
    for d in $delays; do
        start_proxy "$(awk -v d="$d" 'BEGIN { printf "%d", d * 1000 }')"
        run_series "$d" "$link_display"
        stop_proxy
        labels+=("$d")
    done
}

# link_header <what was measured> <what the contenders are called>: the
# report's first lines.
link_header() {
    echo "$1: $pairs rounds per delay after $warmup warm-up rounds"
    echo "server Xvfb on CPU ${cpus[2]}, proxy on CPU ${cpus[1]}, $2 on CPU ${cpus[0]}; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "$machine"
}

# link_results: the table of medians and ratios, the traces' counts and the
# slopes, then where the rounds are.
link_results() {
    report_series "$out/$label-medians.tsv"
    echo "per-round data: $data"
}

# The N least busy CPUs (over a quarter of a second) of those this script may
# run on, most idle first.
quiet_cpus() {
    local want=$1 allowed
    allowed=$(taskset -pc $$ | sed 's/.*: *//')
    {
        grep '^cpu[0-9]' /proc/stat
        sleep 0.25
        grep '^cpu[0-9]' /proc/stat
    } | awk -v want="$want" -v allowed="$allowed" '
        BEGIN {
            n = split(allowed, parts, ",")
            for (i = 1; i <= n; i++) {
                if (split(parts[i], r, "-") == 2) { for (c = r[1]; c <= r[2]; c++) ok[c] = 1 }
                else ok[parts[i]] = 1
            }
        }
        {
            c = substr($1, 4) + 0
            total = 0
            for (i = 2; i <= NF; i++) total += $i
            idle = $5 + $6
            if (c in t0) { dt[c] = total - t0[c]; di[c] = idle - i0[c] }
            else { t0[c] = total; i0[c] = idle }
        }
        END {
            for (c in dt) if (c in ok) printf "%.6f %d\n", dt[c] ? 1 - di[c] / dt[c] : 0, c
        }' | sort -g | head -n "$want" | awk '{ print $2 }'
}

# Starts the proxy with a one-way delay of $1 microseconds between TCP and
# the unix socket of the server at $server_display; sets $link_display.
proxy_pid='' link_display=''
start_proxy() {
    local delay=$1 n i
    n=$(free_display)
    : >"$work/proxy.out"
    "${pin_proxy[@]}" "$proxy" $((6000 + n)) "/tmp/.X11-unix/X${server_display#:}" "$delay" \
        >"$work/proxy.out" 2>&1 &
    proxy_pid=$!
    for ((i = 0; i < 200; i++)); do
        grep -q '^ready' "$work/proxy.out" && break
        kill -0 "$proxy_pid" 2>/dev/null || break
        sleep 0.02
    done
    grep -q '^ready' "$work/proxy.out" || die "the proxy did not start: $(cat "$work/proxy.out")"
    link_display=127.0.0.1:$n
}

stop_proxy() {
    if [ -n "$proxy_pid" ]; then
        kill "$proxy_pid" 2>/dev/null || true
        wait "$proxy_pid" 2>/dev/null || true
        proxy_pid=
    fi
}

# run_series LABEL DISPLAY: $warmup untimed rounds, then $pairs rounds of
# every contender, in the order of names on odd rounds and the reverse on
# even ones, so that each pair of them is measured both ways round. Appends
# "LABEL, round, one time per contender" to $data.
run_series() {
    local label=$1 i n row order=() reverse=()
    export DISPLAY=$2
    for ((i = ${#names[@]} - 1; i >= 0; i--)); do reverse+=("${names[i]}"); done
    for ((i = 0; i < warmup; i++)); do
        for n in "${names[@]}"; do run_one "$n"; done
    done
    local -A t
    for ((i = 1; i <= pairs; i++)); do
        if ((i % 2)); then order=("${names[@]}"); else order=("${reverse[@]}"); fi
        for n in "${order[@]}"; do
            run_one "$n"
            t[$n]=$elapsed
        done
        row="$label"$'\t'"$i"
        for n in "${names[@]}"; do row+=$'\t'"${t[$n]}"; done
        printf '%s\n' "$row" >>"$data"
    done
}

# The column of contender $1 in $data (after the label and the round).
column_of() {
    local i
    for ((i = 0; i < ${#names[@]}; i++)); do
        [ "${names[i]}" = "$1" ] && { echo $((i + 3)); return; }
    done
    die "no contender $1"
}

# Times (us) of contender $2 at label $1, one per line.
times_of() { awk -F'\t' -v l="$1" -v c="$(column_of "$2")" 'NR > 1 && $1 == l { print $c }' "$data"; }

# Pairwise ratios A/B at label $1 for the ratio "A/B" in $2, one per line.
ratios_of() {
    local a=${2%/*} b=${2#*/}
    awk -F'\t' -v l="$1" -v a="$(column_of "$a")" -v b="$(column_of "$b")" \
        'NR > 1 && $1 == l { printf "%.5f\n", $a / $b }' "$data"
}

# The round-trip time of a label: twice the delay, in ms; "local" is none.
rtt_of() { if [ "$1" = local ]; then echo 0; else awk -v d="$1" 'BEGIN { print 2 * d }'; fi; }

# Prints the table of medians and ratios per label and writes the medians,
# one line per label with its round-trip time, to $1 (for bench/chart).
summarise_series() {
    local medians=$1 label n r head
    head=$(printf '%-8s %7s' "delay" "rtt")
    for n in "${names[@]}"; do head+=$(printf ' %10s' "$n"); done
    for r in "${ratios[@]}"; do head+=$(printf ' %22s' "$r"); done
    echo "$head"
    printf 'label\trtt_ms' >"$medians"
    for n in "${names[@]}"; do printf '\t%s_ms' "$n" >>"$medians"; done
    echo >>"$medians"
    for label in "${labels[@]}"; do
        local line rtt
        rtt=$(rtt_of "$label")
        line=$(printf '%-8s %7s' "$([ "$label" = local ] && echo local || echo "$label ms")" "$rtt")
        printf '%s\t%s' "$label" "$rtt" >>"$medians"
        for n in "${names[@]}"; do
            local m
            m=$(times_of "$label" "$n" | median | awk '{ printf "%.1f", $1 / 1000 }')
            line+=$(printf ' %7s ms' "$m")
            printf '\t%s' "$m" >>"$medians"
        done
        echo >>"$medians"
        for r in "${ratios[@]}"; do
            local med lo hi
            med=$(ratios_of "$label" "$r" | median | awk '{ printf "%.3f", $1 }')
            lo=$(ratios_of "$label" "$r" | percentile 25 | awk '{ printf "%.2f", $1 }')
            hi=$(ratios_of "$label" "$r" | percentile 75 | awk '{ printf "%.2f", $1 }')
            line+=$(printf ' %22s' "$med ($lo..$hi)")
        done
        echo "$line"
    done
}

# The median ratio "A/B" at a label, for the verdicts.
ratio_at() { ratios_of "$1" "$2" | median | awk '{ printf "%.3f", $1 }'; }

# Round trips as the link sees them: the least-squares slope of each
# contender's median time against the round-trip time, over the delayed labels.
slopes() {
    local n
    for n in "${names[@]}"; do
        local label pts=""
        for label in "${labels[@]}"; do
            [ "$label" = local ] && continue
            pts+="$(rtt_of "$label") $(times_of "$label" "$n" | median)"$'\n'
        done
        printf '%s\t%s\n' "$n" "$(printf '%s' "$pts" | awk '
            { x[NR] = $1; y[NR] = $2 / 1000; sx += x[NR]; sy += y[NR] }
            END {
                if (NR < 2) { print "nan"; exit }
                mx = sx / NR; my = sy / NR
                for (i = 1; i <= NR; i++) { num += (x[i] - mx) * (y[i] - my); den += (x[i] - mx) ^ 2 }
                printf "%.1f", den ? num / den : 0
            }')"
    done
}

# Prints the table of summarise_series (medians into $1), then each
# contender's requests, replies and round trips from its trace summary
# $work/NAME.sum and the round trips by the slope.
report_series() {
    summarise_series "$1"
    printf '%-34s' ""
    for n in "${names[@]}"; do printf ' %10s' "$n"; done
    echo
    for k in requests replies roundtrips; do
        printf '%-34s' "X $k (xtrace, over TCP)"
        for n in "${names[@]}"; do printf ' %10s' "$(field "$work/$n.sum" "$k")"; done
        echo
    done
    slopes >"$work/slopes"
    printf '%-34s' "round trips the link costs (slope)"
    for n in "${names[@]}"; do printf ' %10s' "$(awk -v n="$n" '$1 == n { print $2 }' "$work/slopes")"; done
    echo
}
