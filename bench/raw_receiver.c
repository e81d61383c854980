/*
 * raw_receiver.c - the floor of event dispatch: a bare XNextEvent loop that
 * counts MotionNotify events until the window manager's delete message.
 *
 * bench/events runs it against aux_receiver. It prints "ready <window>" once
 * its window is mapped, so that the script can stop it, have bench_sender
 * queue the events, and let it go; it then prints its count and the time from
 * the first motion event to the end marker.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static Bool IsMapOf(Display *display, XEvent *event, XPointer arg) {
    (void)display;
    return event->type == MapNotify && event->xmap.window == *(Window *)arg;
}

int main(void) {
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "raw_receiver: cannot open the display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWindowAttributes wa;
    wa.background_pixmap = None;
    wa.border_pixel = 0;
    wa.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                    ExposureMask | StructureNotifyMask;
    Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, 500, 500, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixmap | CWBorderPixel | CWEventMask, &wa);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XMapWindow(display, window);
    XEvent event;
    XIfEvent(display, &event, IsMapOf, (XPointer)&window);
    printf("ready 0x%lx\n", (unsigned long)window);
    fflush(stdout);

    long count = 0;
    double start = 0.0;
    for (;;) {
        XNextEvent(display, &event);
        if (event.type == MotionNotify) {
            if (count++ == 0)
                start = Now();
        } else if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == deleteWindow) {
            break;
        }
    }
    double end = Now();
    printf("events %ld seconds %.6f\n", count, count ? end - start : 0.0);
    return fflush(stdout) ? 1 : 0;
}
