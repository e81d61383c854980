/* SPDX-License-Identifier: MIT */
/*
 * press_escape - waits until a top-level window is viewable on the display
 * named by DISPLAY, gives it the keyboard focus and presses and releases
 * Escape on it through XTEST. Exits 0 once the key went out, 1 when no window
 * appeared within the time limit, 2 without a display or XTEST.
 */
#define _POSIX_C_SOURCE 199309L

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <time.h>

static Window FindViewableTopLevel(Display *display) {
    Window root, parent, *children = NULL, found = None;
    unsigned int count = 0, i;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return None;
    for (i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && !attributes.override_redirect)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

int main(void) {
    const struct timespec pause = {0, 20 * 1000 * 1000};
    Display *display = XOpenDisplay(NULL);
    Window window = None;
    int eventBase, errorBase, major, minor, tries;
    if (!display || !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        fprintf(stderr, "press_escape: no display with XTEST\n");
        return 2;
    }
    for (tries = 0; tries < 1000 && window == None; ++tries) {
        window = FindViewableTopLevel(display);
        if (window == None)
            nanosleep(&pause, NULL);
    }
    if (window == None) {
        fprintf(stderr, "press_escape: no window appeared\n");
        return 1;
    }
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
