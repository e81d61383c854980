/* SPDX-License-Identifier: MIT */
/*
 * firstframe_floor.c - the floor for bench/firstframe: the same first frame
 * as firstframe_aux.c on the floor's window (floor_window.h), written
 * directly on Xlib and GLX.
 */
#include <GL/gl.h>

#include "firstframe.h"
#include "floor_window.h"

int main(void) {
    Display *display;
    if (!FloorOpenWindow("firstframe_floor", &display, 500, 500))
        return 1;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    FirstFrameDone();
}
