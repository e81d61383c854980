/* SPDX-License-Identifier: MIT */
/*
 * firstframe_aux.c - an interactive program's first frame on the auxiliary
 * layer: a 500 x 500 RGB single-buffered window with a depth buffer, cleared,
 * and glFinish.
 */
#include "aux.h"

#include <GL/gl.h>

#include "firstframe.h"

int main(int argc, char **argv) {
    (void)argc;
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_SINGLE | AUX_MODE_DEPTH);
    auxInitPosition(0, 0, 500, 500);
    if (!auxInitWindow(argv[0]))
        return 1;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    FirstFrameDone();
}
