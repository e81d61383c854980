/* SPDX-License-Identifier: MIT */
/*
 * stopwatch.h - timing shared by the receivers of bench/events.
 *
 * A receiver gets its events in streams of N (its argument), each queued
 * while it is stopped; each stream is timed from the SIGCONT that lets it go
 * (or, without one, from the stream's first event) to its last event, and the
 * receiver prints "stream K cpu SECONDS wall SECONDS" then. The CPU time is
 * that of the dispatching thread, read through the thread's clock id because
 * the signal may be handled on another thread (the GL driver starts some).
 * The X library reads ahead into its queue, so a stream's time starts before
 * its first read, not when its first event is handed out.
 */
#ifndef CAPSHEET_BENCH_STOPWATCH_H
#define CAPSHEET_BENCH_STOPWATCH_H

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static clockid_t stopwatchCpuClock = CLOCK_THREAD_CPUTIME_ID;
static volatile sig_atomic_t stopwatchRunning;
static struct timespec stopwatchCpuStart, stopwatchWallStart;
static long stopwatchStream; /* events per stream, 0 for one untimed stream */

static void StopwatchStart(void) {
    clock_gettime(stopwatchCpuClock, &stopwatchCpuStart);
    clock_gettime(CLOCK_MONOTONIC, &stopwatchWallStart);
    stopwatchRunning = 1;
}

static void StopwatchOnContinue(int signal) {
    (void)signal;
    StopwatchStart();
}

/* On the dispatching thread, before the receiver says it is ready. */
static void StopwatchArm(const char *eventsPerStream) {
    stopwatchStream = eventsPerStream ? strtol(eventsPerStream, NULL, 10) : 0;
    pthread_getcpuclockid(pthread_self(), &stopwatchCpuClock);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = StopwatchOnContinue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, NULL);
}

static double StopwatchSince(clockid_t clock, const struct timespec *start) {
    struct timespec now;
    clock_gettime(clock, &now);
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) * 1e-9;
}

/* Called with the running count after each event. */
static void StopwatchCounted(long count) {
    if (!stopwatchRunning)
        StopwatchStart();
    if (stopwatchStream > 0 && count % stopwatchStream == 0) {
        double cpu = StopwatchSince(stopwatchCpuClock, &stopwatchCpuStart);
        double wall = StopwatchSince(CLOCK_MONOTONIC, &stopwatchWallStart);
        printf("stream %ld cpu %.6f wall %.6f\n", count / stopwatchStream - 1, cpu, wall);
        fflush(stdout);
        stopwatchRunning = 0;
    }
}

/* Prints "events N", the count over all streams. */
static int StopwatchReport(long count) {
    printf("events %ld\n", count);
    return fflush(stdout);
}

#endif /* CAPSHEET_BENCH_STOPWATCH_H */
