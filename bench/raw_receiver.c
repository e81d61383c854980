/* SPDX-License-Identifier: MIT */
/*
 * raw_receiver.c - the floor of event dispatch: a bare XNextEvent loop that
 * counts MotionNotify events until the window manager's delete message.
 *
 * Its window and GL context are the floor's (floor_window.h), so that it
 * runs beside the same GL driver, threads and all, as the toolkit's receiver.
 * bench/events runs it against aux_receiver; its argument is the number of
 * events per stream. It prints "ready <window>" once its window is mapped, so
 * that the script can stop it, have bench_sender queue a stream, and let it
 * go; it prints each stream's times (stopwatch.h) and, at the end marker, its
 * count.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>

#include "floor_window.h"
#include "stopwatch.h"

int main(int argc, char **argv) {
    Display *display;
    Window window = FloorOpenWindow("raw_receiver", &display, 500, 500);
    if (!window)
        return 1;
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent event;
    StopwatchArm(argc > 1 ? argv[1] : NULL);
    printf("ready 0x%lx\n", (unsigned long)window);
    fflush(stdout);

    long count = 0;
    for (;;) {
        XNextEvent(display, &event);
        if (event.type == MotionNotify) {
            StopwatchCounted(++count);
        } else if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == deleteWindow) {
            break;
        }
    }
    return StopwatchReport(count) ? 1 : 0;
}
