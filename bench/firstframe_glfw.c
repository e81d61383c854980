/* SPDX-License-Identifier: MIT */
/*
 * firstframe_glfw.c - the same first frame on GLFW, a contender for
 * bench/firstframe: a 500 x 500 single-buffered window (GLFW's default depth
 * buffer), its context made current, cleared, and glFinish.
 */
#include <GLFW/glfw3.h>

#include "firstframe.h"

int main(void) {
    if (!glfwInit())
        return 1;
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_FALSE);
    GLFWwindow *window = glfwCreateWindow(500, 500, "firstframe_glfw", NULL, NULL);
    if (!window)
        return 1;
    glfwMakeContextCurrent(window);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    FirstFrameDone();
}
