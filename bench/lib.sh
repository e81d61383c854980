# SPDX-License-Identifier: MIT
# lib.sh - shared by bench/startup and bench/events: packages, the release
# build, a private Xvfb, and medians. Sourced, not run.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export LC_ALL=C

die() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# Installs the Debian packages that are missing; the benchmarks need them at
# run time only, so the test suite's set-up does not.
need_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
        { "${sudo[@]}" apt-get update >/dev/null &&
            "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; } ||
        die "cannot install ${missing[*]}"
}

# Configures an optimised tree (a new one without tests and examples) and
# builds the given targets in it. Configuring again each time lets a package
# installed since, such as Google Benchmark, be found.
build_targets() {
    local dir=$1
    shift
    mkdir -p "$dir"
    if [ -f "$dir/CMakeCache.txt" ]; then
        cmake "$dir" >"$dir/bench-configure.log" 2>&1
    else
        cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCAPSHEET_BUILD_TESTS=OFF \
            -DCAPSHEET_BUILD_EXAMPLES=OFF >"$dir/bench-configure.log" 2>&1
    fi || die "configuring $dir failed, see $dir/bench-configure.log"
    cmake --build "$dir" -j3 --target "$@" >"$dir/bench-build.log" 2>&1 ||
        die "building $dir failed, see $dir/bench-build.log"
}

# Starts a private Xvfb and exports DISPLAY for it; stop_xvfb ends it by PID.
# Arguments, if any, are a command that runs it (taskset -c N, say).
xvfb_pid=
start_xvfb() {
    local file=$work/displayfd
    : >"$file"
    "$@" Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 640x480x24 3>"$file" >/dev/null 2>&1 &
    xvfb_pid=$!
    local i
    for ((i = 0; i < 100; i++)); do
        grep -q . "$file" && break
        sleep 0.05
    done
    grep -q . "$file" || die "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$file")"
}

stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    fi
}

# The median of the numbers on standard input, one per line.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The p-th percentile (0..100, nearest rank) of the numbers on standard input.
percentile() {
    sort -g | awk -v p="$1" '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit } r = int(p / 100 * NR + 0.999999); if (r < 1) r = 1; if (r > NR) r = NR; print v[r] }'
}
