/* SPDX-License-Identifier: MIT */
/*
 * floor_window.h - the floor's GL window, shared by floor.c and
 * raw_receiver.c: the least set-up that gives what the toolkit's window gives,
 * written directly on Xlib and GLX.
 *
 * The same GLX attribute list as the report's request (level 0, RGBA, one bit
 * of each color, a depth buffer), a direct context, an AllocNone colormap, a
 * window at 0, 0 with the toolkit's attributes and event mask, mapped, its
 * MapNotify waited for, the context made current. Nothing else: no mode
 * derivation, colormap load, window-manager properties or delete protocol.
 */
#ifndef CAPSHEET_BENCH_FLOOR_WINDOW_H
#define CAPSHEET_BENCH_FLOOR_WINDOW_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include <stdio.h>

static Bool FloorIsMapOf(Display *display, XEvent *event, XPointer arg) {
    (void)display;
    return event->type == MapNotify && event->xmap.window == *(Window *)arg;
}

/* Opens the display and the window; returns 0 after a message on failure. */
static Window FloorOpenWindow(const char *name, Display **displayOut, int width, int height) {
    Display *display = XOpenDisplay(NULL);
    *displayOut = display;
    if (!display) {
        fprintf(stderr, "%s: cannot open the display\n", name);
        return 0;
    }
    int errorBase, eventBase;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        fprintf(stderr, "%s: no GLX\n", name);
        return 0;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);

    int attributes[] = {
        GLX_LEVEL,      0, GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
        GLX_DEPTH_SIZE, 1, None};
    XVisualInfo *visual = glXChooseVisual(display, screen, attributes);
    if (!visual) {
        fprintf(stderr, "%s: no visual\n", name);
        return 0;
    }
    GLXContext context = glXCreateContext(display, visual, NULL, True);
    if (!context) {
        fprintf(stderr, "%s: no context\n", name);
        return 0;
    }
    Colormap colormap = XCreateColormap(display, root, visual->visual, AllocNone);

    XSetWindowAttributes wa;
    wa.background_pixmap = None;
    wa.border_pixel = 0;
    wa.colormap = colormap;
    wa.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                    ExposureMask | StructureNotifyMask;
    Window window = XCreateWindow(display, root, 0, 0, (unsigned int)width, (unsigned int)height, 0,
                                  visual->depth, InputOutput, visual->visual,
                                  CWBackPixmap | CWBorderPixel | CWEventMask | CWColormap, &wa);
    XMapWindow(display, window);
    XEvent event;
    XIfEvent(display, &event, FloorIsMapOf, (XPointer)&window);
    if (!glXMakeCurrent(display, window, context)) {
        fprintf(stderr, "%s: cannot make the context current\n", name);
        return 0;
    }
    return window;
}

#endif /* CAPSHEET_BENCH_FLOOR_WINDOW_H */
