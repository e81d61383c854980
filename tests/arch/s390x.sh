#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The big-endian check: the libraries, the report and the colormap, cursor,
# ramp and translation tests built for s390x with Debian's cross compiler
# against a sysroot of Debian's s390x libraries (<build directory>/sysroot,
# kept between runs while its package list stays the same), and run under
# qemu-user against native servers: the tests through the suite's harness,
# which starts its amd64 Xvfb as for any test. Then the report and a drawn
# picture (tests/arch/picture.c), each from s390x and from an amd64 build
# (<build directory>/native) on the same native Xvfb, compared:
#
#   the report   line by line, the renderer's details in parentheses aside
#                (llvmpipe's vector width differs)
#   the picture  as GL reads it back: pixel for pixel; as the server holds
#                it: pixel for pixel, or else byte-swapped in every pixel,
#                which is a known fault of the platform, named as such: Mesa's
#                software rasteriser on s390x hands a little-endian server its
#                32-bit pixels in big-endian order, so red and green trade
#                places, blue is lost and the padding byte shows as blue.
#
#   tests/arch/s390x.sh <build directory> <build jobs> <test jobs> [cmake options...]
#
# Each step starts with a "=== <step>" line: sysroot, configure, build, test,
# report, picture. The host's package configuration is left as it is (the
# sysroot is extracted, not installed; no binfmt handler is registered).
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
# shellcheck source=lib.sh
. "$here/lib.sh"
capsheet_answer_help "$@"

triplet=s390x-linux-gnu
# Every instruction emulated: the harness stretches its time limits.
export CAPSHEET_TIME_SCALE=10
tests='^(colormap_test|cursor_test|ramp_test|translate_test)\.'
# The s390x libraries the build and the tests link, and Mesa's drivers.
sysroot_packages=(libc6-dev libstdc++-12-dev libx11-dev libxtst-dev libxfixes-dev
    libgl-dev libglu1-mesa-dev libgl1-mesa-dri libgtest-dev libgmock-dev)

[ "$#" -ge 3 ] || { capsheet_usage >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$capsheet_me: making the sysroot needs root" >&2; exit 1; }
dir="$(arch_build_dir "$1" "$source_dir")" || exit 2
build_jobs="$2" test_jobs="$3"
shift 3
for jobs in "$build_jobs" "$test_jobs"; do
    [[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "$capsheet_me: not a number of jobs: '$jobs'" >&2; exit 2; }
done
sysroot="$dir/sysroot" native="$dir/native" scratch="$dir/compare"
emulator=("qemu-${triplet%%-*}" -L "$sysroot")

cleanup() {
    capsheet_stop_xvfb
}
trap cleanup EXIT

echo "=== sysroot"
"$source_dir/scripts/install-packages" -q s390x || exit 1
arch_tree "$sysroot" "${triplet%%-*}" extract "${sysroot_packages[@]}" || exit 1

echo "=== configure"
cmake -S "$source_dir" --preset main -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$here/cross.cmake" \
    -DCAPSHEET_CROSS_TRIPLET="$triplet" -DCAPSHEET_CROSS_SYSROOT="$sysroot" \
    -DCAPSHEET_BUILD_EXAMPLES=OFF -DCAPSHEET_BUILD_BENCH=OFF "$@" || exit 1
cmake -S "$source_dir" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAPSHEET_BUILD_TESTS=OFF \
    -DCAPSHEET_BUILD_EXAMPLES=OFF -DCAPSHEET_BUILD_BENCH=OFF "$@" || exit 1

echo "=== build"
for target in capsheet colormap_test cursor_test ramp_test translate_test; do
    cmake --build "$dir" --target "$target" -j "$build_jobs" || exit 1
done
cmake --build "$native" --target capsheet -j "$build_jobs" || exit 1
# picture <compiler> <build tree> <output> [flags...]: tests/arch/picture.c,
# linked to that tree's libraries.
picture() {
    local compiler="$1" tree="$2" output="$3"
    shift 3
    "$compiler" "$@" -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror \
        -I"$source_dir/libaux" -I"$source_dir/libtk" "$here/picture.c" -o "$output" \
        -L"$tree/libaux" -L"$tree/libtk" -Wl,-rpath,"$tree/libaux:$tree/libtk" \
        -lcapsheet-aux -lcapsheet-tk -lGL -lX11
}
mkdir -p "$scratch" || exit 1
picture "$triplet-gcc" "$dir" "$scratch/picture-s390x" --sysroot="$sysroot" || exit 1
picture cc "$native" "$scratch/picture-amd64" || exit 1

echo "=== test"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$test_jobs" -R "$tests" \
    --output-junit "$dir/test.junit.xml" || exit 1

capsheet_start_xvfb "$scratch/xvfb.log" 640x480x24 || exit 1

echo "=== report"
"${emulator[@]}" "$dir/capsheet/capsheet" >"$scratch/report-s390x" || {
    echo "the s390x report ended with status $?"
    exit 1
}
"$native/capsheet/capsheet" >"$scratch/report-amd64" || {
    echo "the amd64 report ended with status $?"
    exit 1
}
# The renderer's details: its name stays, what follows in parentheses goes.
renderer_aside() { sed -E 's/^(GL_RENDERER: +[^(]*[^ (]) *\(.*\)$/\1/' "$1"; }
if ! diff -u <(renderer_aside "$scratch/report-amd64") <(renderer_aside "$scratch/report-s390x"); then
    echo "the s390x report differs from amd64's"
    exit 1
fi
echo "reports: $(wc -l <"$scratch/report-s390x") lines, the same on s390x as on amd64 but for the renderer's details:"
diff "$scratch/report-amd64" "$scratch/report-s390x" | sed -n 's/^[<>] GL_RENDERER: */  /p'

echo "=== picture"
"${emulator[@]}" "$scratch/picture-s390x" >"$scratch/picture-s390x.txt" || {
    echo "the s390x picture program ended with status $?"
    exit 1
}
"$scratch/picture-amd64" >"$scratch/picture-amd64.txt" || {
    echo "the amd64 picture program ended with status $?"
    exit 1
}
# The two pictures, pixel by pixel: the GL read-back must be the same; the
# server's pixels the same, or all byte-swapped (red and green traded; blue
# lost, the padding byte, which Mesa leaves as it likes, in its place).
awk '
    function hex(text,   i, value) {
        value = 0
        for (i = 1; i <= length(text); i++)
            value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
        return value
    }
    function byte(value, n) { return int(value / 256 ^ n) % 256 }
    {
        for (i = 0; i < $4; i++) {
            key = $1 " " $2 " " ($3 + i)
            if (FILENAME == ARGV[1]) { amd64[key] = hex($5); continue }
            if (!(key in amd64)) { print "the s390x picture has a pixel amd64'"'"'s lacks: " key; bad = 1; continue }
            total[$1]++
            a = amd64[key]; s = hex($5)
            if (s == a) same[$1]++
            if ($1 == "x" && byte(s, 2) == byte(a, 1) && byte(s, 1) == byte(a, 2)) {
                swapped++
            }
            if (s != a && ($1 == "gl" || !(byte(s, 2) == byte(a, 1) && byte(s, 1) == byte(a, 2))) && differ[$1]++ < 5)
                printf "%s pixel (%d, %d): amd64 %06x, s390x %06x\n", $1 == "gl" ? "GL" : "server", $3 + i, $2, a, s
        }
    }
    END {
        if (total["gl"] == 0 || total["x"] == 0) { print "a picture is empty"; exit 1 }
        if (same["gl"] != total["gl"]) { print "GL read-back: " total["gl"] - same["gl"] " of " total["gl"] " pixels differ"; bad = 1 }
        else print "GL read-back: the same " total["gl"] " pixels on s390x as on amd64"
        if (same["x"] == total["x"])
            print "server: the same " total["x"] " pixels on s390x as on amd64"
        else if (swapped == total["x"])
            print "server: all " total["x"] " pixels byte-swapped (known platform fault: Mesa'"'"'s software rasteriser on s390x hands the little-endian server big-endian 32-bit pixels); red and green match where swapped, blue is lost"
        else { print "server: " total["x"] - same["x"] " of " total["x"] " pixels differ; " swapped " pixels fit the byte swap"; bad = 1 }
        exit bad
    }' "$scratch/picture-amd64.txt" "$scratch/picture-s390x.txt"
