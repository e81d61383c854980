/* SPDX-License-Identifier: MIT */
/*
 * aux_receiver.c - event dispatch through the auxiliary layer: a location
 * binding counts MotionNotify events, auxMainLoop runs with an empty display
 * function, and the delete message ends the process inside the loop.
 *
 * The counterpart of raw_receiver.c for bench/events, with the same protocol:
 * "ready <window>" once mapped, each stream's times (stopwatch.h), and on the
 * way out its count.
 */
#define _POSIX_C_SOURCE 200809L

#include "aux.h"

#include <stdio.h>
#include <stdlib.h>

#include "stopwatch.h"

static long count;

static void CountMotion(AUX_EVENTREC *event) {
    (void)event;
    StopwatchCounted(++count);
}

static void Redraw(void) {}

/* Runs at the exit that the delete message causes. */
static void Report(void) {
    StopwatchReport(count);
}

int main(int argc, char **argv) {
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_SINGLE | AUX_MODE_DEPTH);
    auxInitPosition(0, 0, 500, 500);
    if (!auxInitWindow(argv[0]))
        return 1;
    auxMouseFunc(AUX_BUTTON_LEFT, AUX_EVENT_MOUSELOC, CountMotion);
    atexit(Report);
    StopwatchArm(argc > 1 ? argv[1] : NULL);
    printf("ready 0x%lx\n", (unsigned long)auxXWindow());
    fflush(stdout);
    auxMainLoop(Redraw);
}
