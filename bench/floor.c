/* SPDX-License-Identifier: MIT */
/*
 * floor.c - the least work that the capability report needs, written directly
 * on Xlib, GLX and GLU: the yardstick that bench/startup holds capsheet against.
 *
 * It makes the same 500 x 500 GL window as the report (floor_window.h),
 * makes the same GL and GLU queries and prints the same 31 lines, so the
 * difference between the two is the toolkit's cost.
 */
#include <GL/gl.h>
#include <GL/glu.h>

#include <stdio.h>

#include "floor_window.h"

/* Opens a window whose GL context becomes current, then asks that context for its strings, limits
   and ranges, and writes each answer to standard output as it arrives. The window has to come
   first, because the glGet calls answer only for a current context. Integer and float answers pass
   through small buffers that later queries overwrite, so each is printed before the next query
   that reuses its buffer. */
static const char separator[] = "----------------------------------------------------\n";

/* Casts GLubyte to the char that %s expects, and turns the null that a failed string query returns
   into "(none)", since printing a null through %s is undefined. */
static const char *Text(const GLubyte *s) {
    return s ? (const char *)s : "(none)";
}

int main(void) {
    Display *display;
    /* On failure the helper has already written its message to stderr, so standard output stays
       empty and the exit status is 1. */
    if (!FloorOpenWindow("floor", &display, 500, 500))
        return 1;

    GLint val;
    GLint dm[2];
    GLfloat fval[2];
    fprintf(stdout, "%s", separator);
    fprintf(stdout, "capsheet : Version 1.02  Q.Zorvath\n");
    fprintf(stdout, "%s", separator);
    fprintf(stdout, "GL_VERSION:    %s\n", Text(glGetString(GL_VERSION)));
    fprintf(stdout, "GL_RENDERER:   %s\n", Text(glGetString(GL_RENDERER)));
    fprintf(stdout, "GL_VENDOR:     %s\n", Text(glGetString(GL_VENDOR)));
    fprintf(stdout, "GL_EXTENSIONS: %s\n", Text(glGetString(GL_EXTENSIONS)));
    fprintf(stdout, "%s", separator);

    /* Each format must hold exactly one %d, and each name must be a query that yields a single
       integer, because the loop passes one GLint for both. */
    static const struct {
        const char *format;
        GLenum name;
    } limits[] = {
        {"GL_MAX_ATTRIB_STACK_DEPTH:     %d\n", GL_MAX_ATTRIB_STACK_DEPTH},
        {"GL_MAX_CLIP_PLANES:            %d\n", GL_MAX_CLIP_PLANES},
        {"GL_MAX_EVAL_ORDER:             %d\n", GL_MAX_EVAL_ORDER},
        {"GL_MAX_LIGHTS:                 %d\n", GL_MAX_LIGHTS},
        {"GL_MAX_LIST_NESTING:           %d\n", GL_MAX_LIST_NESTING},
        {"GL_MAX_MODELVIEW_STACK_DEPTH:  %d\n", GL_MAX_MODELVIEW_STACK_DEPTH},
        {"GL_MAX_NAME_STACK_DEPTH:       %d\n", GL_MAX_NAME_STACK_DEPTH},
        {"GL_MAX_PIXEL_MAP_TABLE:        %d\n", GL_MAX_PIXEL_MAP_TABLE},
        {"GL_MAX_PROJECTION_STACK_DEPTH: %d\n", GL_MAX_PROJECTION_STACK_DEPTH},
        {"GL_MAX_TEXTURE_SIZE:           %d\n", GL_MAX_TEXTURE_SIZE},
        {"GL_MAX_TEXTURE_STACK_DEPTH:    %d\n", GL_MAX_TEXTURE_STACK_DEPTH},
    };
    /* The bound follows the table: its 11 rows give 11 lines, and an added row is printed without
       a change here. */
    for (size_t i = 0; i < sizeof limits / sizeof limits[0]; ++i) {
        glGetIntegerv(limits[i].name, &val);
        fprintf(stdout, limits[i].format, val);
    }
    /* This query writes two integers, width then height, so it needs dm; in the table's loop it
       would write past val. */
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dm);
    fprintf(stdout, "GL_MAX_VIEWPORT_DIMS:          %d %d\n", dm[0], dm[1]);
    fprintf(stdout, "%s", separator);

    glGetIntegerv(GL_SUBPIXEL_BITS, &val);
    fprintf(stdout, "GL_SUBPIXEL_BITS:              %d\n", val);
    glGetFloatv(GL_POINT_SIZE_RANGE, fval);
    fprintf(stdout, "GL_POINT_SIZE_RANGE:           %f %f\n", fval[0], fval[1]);
    /* A granularity is one float, so only fval[0] is replaced; fval[1] still holds the upper end
       of the range read before. */
    glGetFloatv(GL_POINT_SIZE_GRANULARITY, fval);
    fprintf(stdout, "GL_POINT_GRANULARITY:          %f\n", fval[0]);
    glGetFloatv(GL_LINE_WIDTH_RANGE, fval);
    fprintf(stdout, "GL_LINE_WIDTH_RANGE:           %f %f\n", fval[0], fval[1]);
    glGetFloatv(GL_LINE_WIDTH_GRANULARITY, fval);
    fprintf(stdout, "GL_LINE_WIDTH_GRANULARITY:     %f\n", fval[0]);
    fprintf(stdout, "%s", separator);

    const GLubyte *gluVersion = gluGetString(GLU_VERSION);
    const GLubyte *gluExtensions = gluGetString(GLU_EXTENSIONS);
    const GLubyte *gluRenderer = gluGetString(GL_RENDERER);
    fprintf(stdout, "GLU_VERSION:                   %s\n", Text(gluVersion));
    fprintf(stdout, "GLU_EXTENSIONS:                %s\n", Text(gluExtensions));
    fprintf(stdout, "GL_RENDERER:                   %s\n", Text(gluRenderer));
    fprintf(stdout, "%s", separator);
    /* The flush result becomes the exit status: 0 once the buffered text is written, nonzero (EOF)
       if that write fails. */
    return fflush(stdout);
}
