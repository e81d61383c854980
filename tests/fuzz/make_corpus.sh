#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the fuzz target's seed corpus, tests/fuzz/corpus/, one file per theme,
# in the record format described at the top of event_fuzz.cpp. Run it again
# after changing that format; the files it writes are checked in.
#
#   tests/fuzz/make_corpus.sh          rewrites tests/fuzz/corpus/
#   tests/fuzz/make_corpus.sh --help   this text
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../../scripts/lib.sh
. "$here/../../scripts/lib.sh"
capsheet_answer_help "$@"
out="$here/corpus"
mkdir -p "$out"

byte() { printf %b "\\x$(printf %02x $(($1 & 255)))"; }
le16() { byte "$1"; byte $(($1 >> 8)); }
le32() { byte "$1"; byte $(($1 >> 8)); byte $(($1 >> 16)); byte $(($1 >> 24)); }
# record <operation> <kind> <small> <a> <b> <c>
record() { byte "$1"; byte "$2"; le16 "$3"; le32 "$4"; le32 "$5"; le32 "$6"; }

# Operations.
EVENT=0 KEY=1 MOUSE=2 BIND_KEY=3 BIND_MOUSE=4
# Callbacks of bindings.
COUNT=0 NONE=1 AGAIN=2
# X event types.
KeyPress=2 KeyRelease=3 ButtonPress=4 ButtonRelease=5 MotionNotify=6 Expose=12
UnmapNotify=18 MapNotify=19 ConfigureNotify=22 ClientMessage=33 MappingNotify=34
# Window choices (small, bits 12-13): the main window, the root, none.
MAIN=0 ROOT=$((1 << 12)) NOWINDOW=$((2 << 12))
INT_MIN=-2147483648

{
    # 10 also splits the one long line lintian would read in this file.
    for key in 97 65 27 13 10 32 37 38 39 40 48 122; do
        record $BIND_KEY $COUNT 0 $key 0 0
    done
    # Keycodes of the test server's keyboard: a, Escape, Return, space, 1, F1.
    for keycode in 38 9 36 65 10 67; do
        for state in 0 1 4 5 8 2; do
            record $EVENT $KeyPress $((MAIN | keycode)) 5 6 $state
        done
    done
    record $EVENT $KeyRelease $((MAIN | 38)) 5 6 0
    record $KEY 0 0 97 0 0
    record $KEY 0 0 27 3 0
    record $KEY 0 0 $INT_MIN -1 0
} >"$out/keys"

{
    for mode in 0 1 2; do
        for button in 0 1 2 3 4; do
            record $BIND_MOUSE $COUNT $mode 0 $button 0
        done
    done
    record $BIND_MOUSE $COUNT 3 0 1 8
    for button in 1 2 3 4 5 0 255; do
        record $EVENT $ButtonPress $((MAIN | button)) 10 20 0
        record $EVENT $ButtonRelease $((MAIN | button)) 10 20 256
    done
    for state in 0 256 512 1024 1280 1792 -1; do
        record $EVENT $MotionNotify $MAIN -3 70000 $state
    done
    for slot in 0 1 2; do
        record $MOUSE 0 $slot 1 2 -1
        record $MOUSE 0 $slot 1 2 7
        record $MOUSE 0 $slot $INT_MIN $INT_MIN 0
    done
} >"$out/mouse"

{
    # A run of three exposures, one of another window, a run broken by motion.
    for count in 2 1 0; do
        record $EVENT $Expose $((MAIN | count)) 0 0 0
    done
    record $EVENT $Expose $((ROOT | 0)) 0 0 0
    record $EVENT $Expose $((MAIN | 1)) 0 0 0
    record $EVENT $MotionNotify $MAIN 1 1 0
    record $EVENT $Expose $((MAIN | 0)) 0 0 0
    # A resize, then its exposure; unmap and map around another.
    record $EVENT $ConfigureNotify $MAIN 100 80 0
    record $EVENT $Expose $MAIN 0 0 0
    record $EVENT $UnmapNotify $MAIN 0 0 0
    record $EVENT $Expose $MAIN 0 0 0
    record $EVENT $MapNotify $MAIN 0 0 0
    record $EVENT $ConfigureNotify $MAIN 0 -1 0
    record $EVENT $ConfigureNotify $MAIN $INT_MIN 2147483647 0
    record $EVENT $Expose $NOWINDOW 0 0 0
} >"$out/expose"

{
    # Messages that are not the delete request, keyboard mapping changes,
    # types no handler takes, and an event sent by another client.
    record $EVENT $ClientMessage $MAIN 0 31 0
    record $EVENT $ClientMessage $MAIN 1 0 -1
    for request in 0 1 2; do
        record $EVENT $MappingNotify $((MAIN | request)) 8 248 0
    done
    record $EVENT $MappingNotify $((MAIN | 1)) 300 -5 0
    record $EVENT $KeyPress $((MAIN | 38)) 0 0 0
    for type in 0 1 7 17 35 36 39; do
        record $EVENT $type $MAIN 1 2 3
    done
    record $EVENT $KeyPress $((1 << 15 | 3 << 12 | 38)) 0 0 12345
} >"$out/messages"

{
    # Bindings that bind again while the dispatch runs, until the tables are full.
    record $BIND_KEY $AGAIN 0 1 0 0
    record $KEY 0 0 1 0 0
    record $BIND_KEY $NONE 0 114 0 0
    record $KEY 0 0 114 0 0
    for mode in 0 1 2; do
        record $BIND_MOUSE $AGAIN $mode 0 1 0
        record $MOUSE 0 $mode 4 4 1
    done
    record $EVENT $ButtonPress $((MAIN | 1)) 3 3 0
    record $EVENT $MotionNotify $MAIN 3 3 256
} >"$out/rebind"
