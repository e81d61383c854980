// SPDX-License-Identifier: MIT
// capsheet - prints a fixed-layout report of the OpenGL implementation behind
// an RGB, single-buffered window with a depth buffer. No options; the exit
// status is the result of the final flush of standard output.
#include "aux.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kSeparator[] = "----------------------------------------------------\n";

// What a line shows when its query yields no string.
const char *Text(const GLubyte *value) {
    return value ? reinterpret_cast<const char *>(value) : "(none)";
}

// A standard stream closed by the caller must not be taken over by the X
// connection's socket: hold its descriptor with one on which writes fail.
void HoldClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        const int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

void PrintInteger(const char *format, GLenum name) {
    GLint val = 0;
    glGetIntegerv(name, &val);
    std::printf(format, val);
}

} // namespace

int main(int, char **argv) {
    HoldClosedStandardStreams();

    auxInitDisplayMode(TK_MODE_RGB | TK_MODE_SINGLE | TK_MODE_DEPTH);
    auxInitPosition(0, 0, 500, 500);
    if (!auxInitWindow(argv[0] ? argv[0] : ""))
        return 1;

    std::printf("%s", kSeparator);
    std::printf("capsheet : Version 1.02  Q.Zorvath\n");
    std::printf("%s", kSeparator);
    std::printf("GL_VERSION:    %s\n", Text(glGetString(GL_VERSION)));
    std::printf("GL_RENDERER:   %s\n", Text(glGetString(GL_RENDERER)));
    std::printf("GL_VENDOR:     %s\n", Text(glGetString(GL_VENDOR)));
    std::printf("GL_EXTENSIONS: %s\n", Text(glGetString(GL_EXTENSIONS)));
    std::printf("%s", kSeparator);

    PrintInteger("GL_MAX_ATTRIB_STACK_DEPTH:     %d\n", GL_MAX_ATTRIB_STACK_DEPTH);
    PrintInteger("GL_MAX_CLIP_PLANES:            %d\n", GL_MAX_CLIP_PLANES);
    PrintInteger("GL_MAX_EVAL_ORDER:             %d\n", GL_MAX_EVAL_ORDER);
    PrintInteger("GL_MAX_LIGHTS:                 %d\n", GL_MAX_LIGHTS);
    PrintInteger("GL_MAX_LIST_NESTING:           %d\n", GL_MAX_LIST_NESTING);
    PrintInteger("GL_MAX_MODELVIEW_STACK_DEPTH:  %d\n", GL_MAX_MODELVIEW_STACK_DEPTH);
    PrintInteger("GL_MAX_NAME_STACK_DEPTH:       %d\n", GL_MAX_NAME_STACK_DEPTH);
    PrintInteger("GL_MAX_PIXEL_MAP_TABLE:        %d\n", GL_MAX_PIXEL_MAP_TABLE);
    PrintInteger("GL_MAX_PROJECTION_STACK_DEPTH: %d\n", GL_MAX_PROJECTION_STACK_DEPTH);
    PrintInteger("GL_MAX_TEXTURE_SIZE:           %d\n", GL_MAX_TEXTURE_SIZE);
    PrintInteger("GL_MAX_TEXTURE_STACK_DEPTH:    %d\n", GL_MAX_TEXTURE_STACK_DEPTH);
    GLint dm[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dm);
    std::printf("GL_MAX_VIEWPORT_DIMS:          %d %d\n", dm[0], dm[1]);
    std::printf("%s", kSeparator);

    PrintInteger("GL_SUBPIXEL_BITS:              %d\n", GL_SUBPIXEL_BITS);
    GLfloat fval[2] = {0.0f, 0.0f};
    glGetFloatv(GL_POINT_SIZE_RANGE, fval);
    std::printf("GL_POINT_SIZE_RANGE:           %f %f\n", fval[0], fval[1]);
    glGetFloatv(GL_POINT_SIZE_GRANULARITY, fval);
    std::printf("GL_POINT_GRANULARITY:          %f\n", fval[0]);
    glGetFloatv(GL_LINE_WIDTH_RANGE, fval);
    std::printf("GL_LINE_WIDTH_RANGE:           %f %f\n", fval[0], fval[1]);
    glGetFloatv(GL_LINE_WIDTH_GRANULARITY, fval);
    std::printf("GL_LINE_WIDTH_GRANULARITY:     %f\n", fval[0]);
    std::printf("%s", kSeparator);

    const GLubyte *glu_version = gluGetString(GLU_VERSION);
    const GLubyte *glu_extentions = gluGetString(GLU_EXTENSIONS);
    const GLubyte *glu_renderer = gluGetString(GL_RENDERER);
    std::printf("GLU_VERSION:                   %s\n", Text(glu_version));
    std::printf("GLU_EXTENSIONS:                %s\n", Text(glu_extentions));
    std::printf("GL_RENDERER:                   %s\n", Text(glu_renderer));
    std::printf("%s", kSeparator);

    return std::fflush(stdout);
}
