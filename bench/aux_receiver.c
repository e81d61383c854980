/*
 * aux_receiver.c - event dispatch through the auxiliary layer: a location
 * binding counts MotionNotify events, auxMainLoop runs with an empty display
 * function, and the delete message ends the process inside the loop.
 *
 * The counterpart of raw_receiver.c for bench/events, with the same protocol:
 * "ready <window>" once mapped, then the count and the time from the first
 * motion event to the end marker, printed on the way out.
 */
#define _POSIX_C_SOURCE 200809L

#include "aux.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long count;
static double start;

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static void CountMotion(AUX_EVENTREC *event) {
    (void)event;
    if (count++ == 0)
        start = Now();
}

static void Redraw(void) {}

static void Report(void) {
    double end = Now();
    printf("events %ld seconds %.6f\n", count, count ? end - start : 0.0);
    fflush(stdout);
}

int main(int argc, char **argv) {
    (void)argc;
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_SINGLE | AUX_MODE_DEPTH);
    auxInitPosition(0, 0, 500, 500);
    if (!auxInitWindow(argv[0]))
        return 1;
    auxMouseFunc(AUX_BUTTON_LEFT, AUX_EVENT_MOUSELOC, CountMotion);
    atexit(Report);
    printf("ready 0x%lx\n", (unsigned long)auxXWindow());
    fflush(stdout);
    auxMainLoop(Redraw);
}
