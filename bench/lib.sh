# SPDX-License-Identifier: MIT
# lib.sh - shared by the benchmarks: packages, the release build, a server's
# second screen, medians and the summaries' small helpers.
# Sourced, not run.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../scripts/lib.sh
. "$repo/scripts/lib.sh"
export LC_ALL=C

die() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# Installs what is missing of the build's and the private server's packages
# (scripts/packages) and of the Debian packages named, a benchmark's extras;
# the benchmarks need those at run time only, so the test suite's set-up
# does not.
need_packages() {
    local base
    base="$(capsheet_packages build run nodisplay)" || die "cannot read scripts/packages"
    # shellcheck disable=SC2086 # one package a line
    capsheet_install_packages $base "$@" || die "cannot install $*"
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

# The median of the numbers on standard input, one per line.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The p-th percentile (0..100, nearest rank) of the numbers on standard input.
percentile() {
    sort -g | awk -v p="$1" '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit } r = int(p / 100 * NR + 0.999999); if (r < 1) r = 1; if (r > NR) r = NR; print v[r] }'
}

# The summaries' line on the machine: its CPUs and their model.
machine_line() { echo "machine: $(nproc) CPUs, $(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)"; }

# Column $1 of the per-pair data in the caller's $data, its header line left out.
# shellcheck disable=SC2154
col() { tail -n +2 "$data" | cut -f"$1"; }

# The value of key $2 in the "key value" lines of file $1 (a trace summary).
field() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }

# "met" or "MISSED": whether the value $1 is at most (le) or at least (ge) $2.
verdict() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { ok = op == "le" ? v <= t : v >= t; print ok ? "met" : "MISSED" }'; }

# with_screen N SIZE COMMAND...: runs the command, an Xvfb's, with screen N of
# that size as well (capsheet_start_xvfb's command, for a server of two screens).
with_screen() {
    local number=$1 size=$2
    shift 2
    exec "$@" -screen "$number" "$size"
}
