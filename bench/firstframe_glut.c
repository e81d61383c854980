/* SPDX-License-Identifier: MIT */
/*
 * firstframe_glut.c - the same first frame on freeglut, a contender for
 * bench/firstframe: a 500 x 500 RGB single-buffered window with a depth
 * buffer at 0, 0, cleared and finished in its display callback, which is
 * where that library lets a program draw.
 */
#include <GL/freeglut.h>

#include "firstframe.h"

static void Draw(void) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    FirstFrameDone();
}

int main(int argc, char **argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_SINGLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(500, 500);
    glutCreateWindow("firstframe_glut");
    glutDisplayFunc(Draw);
    glutMainLoop();
    return 1;
}
