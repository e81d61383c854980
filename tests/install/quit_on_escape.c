/* SPDX-License-Identifier: MIT */
/*
 * quit_on_escape - a program written against the installed auxiliary
 * interface, built as C++ (and valid C). It binds nothing of its own: only
 * the Escape binding that auxInitWindow makes ends it, with status 0.
 */
#include "aux.h"
#include "tk.h"

static void Draw(void) {
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
}

int main(int argc, char **argv) {
    (void)argc;
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_SINGLE);
    auxInitPosition(0, 0, 64, 64);
    if (!auxInitWindow(argv[0]))
        return 2;
    auxMainLoop(Draw);
}
