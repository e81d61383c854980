/* SPDX-License-Identifier: MIT */
/*
 * sender.c - queues synthetic events at another client's window for
 * bench/events: N MotionNotify events with the left button held, then the
 * window manager's delete message as end marker, and waits until the server
 * has taken them all.
 *
 * Usage: bench_sender WINDOW COUNT [--no-marker]
 *   --no-marker  only the motion events (a warm-up stream)
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    int marked = argc == 3;
    if (argc != 3 && !(argc == 4 && strcmp(argv[3], "--no-marker") == 0)) {
        fprintf(stderr, "usage: %s WINDOW COUNT [--no-marker]\n", argv[0]);
        return 2;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    long count = strtol(argv[2], NULL, 10);
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "bench_sender: cannot open the display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);

    XEvent motion;
    memset(&motion, 0, sizeof motion);
    motion.xmotion.type = MotionNotify;
    motion.xmotion.window = window;
    motion.xmotion.root = root;
    motion.xmotion.subwindow = None;
    motion.xmotion.time = CurrentTime;
    motion.xmotion.state = Button1Mask;
    motion.xmotion.is_hint = NotifyNormal;
    motion.xmotion.same_screen = True;
    for (long i = 0; i < count; ++i) {
        motion.xmotion.x = motion.xmotion.x_root = (int)(i % 500);
        motion.xmotion.y = motion.xmotion.y_root = (int)(i / 500 % 500);
        XSendEvent(display, window, False, PointerMotionMask, &motion);
    }

    if (marked) {
        XEvent marker;
        memset(&marker, 0, sizeof marker);
        marker.xclient.type = ClientMessage;
        marker.xclient.window = window;
        marker.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        marker.xclient.format = 32;
        marker.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        marker.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &marker);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
