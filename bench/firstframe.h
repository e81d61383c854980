/* SPDX-License-Identifier: MIT */
/*
 * firstframe.h - the end of a bench/firstframe program: its first frame is
 * finished, so it prints the wall-clock time in microseconds ("frame N"),
 * which the script holds against the time it started the process, and leaves
 * at once: what a library does at exit is not part of the first frame.
 */
#ifndef CAPSHEET_BENCH_FIRSTFRAME_H
#define CAPSHEET_BENCH_FIRSTFRAME_H

#include <stdio.h>
#include <sys/time.h>
#include <unistd.h>

static void FirstFrameDone(void) {
    struct timeval now;
    gettimeofday(&now, NULL);
    printf("frame %lld\n", (long long)now.tv_sec * 1000000 + (long long)now.tv_usec);
    fflush(stdout);
    _exit(0);
}

#endif /* CAPSHEET_BENCH_FIRSTFRAME_H */
