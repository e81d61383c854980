/* SPDX-License-Identifier: MIT */
/*
 * core_only - a program written against the toolkit core alone. It draws
 * with GL, which tk.h does not include, so its build shows that the core's
 * flags and target bring GL as a program needs it; Escape ends it through
 * tkQuit, with status 0.
 */
#include <GL/gl.h>

#include "tk.h"

static void Draw(void) {
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
}

static int Key(int key, int modifiers) {
    (void)modifiers;
    if (key == TK_KEY_ESCAPE)
        tkQuit();
    return 0;
}

int main(int argc, char **argv) {
    (void)argc;
    tkInitDisplayMode(TK_MODE_RGB | TK_MODE_SINGLE);
    tkInitPosition(0, 0, 64, 64);
    if (!tkInitWindow(argv[0]))
        return 2;
    tkDisplayFunc(Draw);
    tkKeyDownFunc(Key);
    tkExec();
}
