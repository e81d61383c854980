// SPDX-License-Identifier: MIT
// capsheet - prints a fixed-layout report of the OpenGL implementation behind
// an RGB, single-buffered window with a depth buffer. No options; the exit
// status is 0 only when all of the report reached standard output.
#include "aux.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kSeparator[] = "----------------------------------------------------\n";

// The query's string, or what a line shows when the query yields none.
const char *StringOrNone(const GLubyte *value) {
    return value ? reinterpret_cast<const char *>(value) : "(none)";
}

bool IsClosed(int fd) {
    return fcntl(fd, F_GETFD) == -1;
}

// A standard descriptor closed by the caller must not be taken over by the X
// connection's socket. Each is held by the read end of an empty pipe, which
// needs no file system: reads see end of file, writes fail. False when no
// pipe can be had.
bool HoldClosedStandardDescriptors() {
    if (!IsClosed(STDIN_FILENO) && !IsClosed(STDOUT_FILENO) && !IsClosed(STDERR_FILENO))
        return true;
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    close(ends[1]);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (IsClosed(fd) && dup2(ends[0], fd) != fd)
            return false;
    }
    if (ends[0] > STDERR_FILENO)
        close(ends[0]);
    return true;
}

// Whether a string shows anything: blanks alone carry no value.
bool HasText(const GLubyte *value) {
    if (!value)
        return false;
    for (const GLubyte *c = value; *c; ++c)
        if (*c != ' ' && *c != '\t')
            return true;
    return false;
}

void PrintInteger(const char *format, GLenum name) {
    GLint val = 0;
    glGetIntegerv(name, &val);
    std::printf(format, val);
}

} // namespace

int main(int, char **argv) {
    if (!HoldClosedStandardDescriptors())
        return EOF;

    auxInitDisplayMode(TK_MODE_RGB | TK_MODE_SINGLE | TK_MODE_DEPTH);
    auxInitPosition(0, 0, 500, 500);
    if (!auxInitWindow(argv[0] ? argv[0] : ""))
        return 1;

    std::printf("%s", kSeparator);
    std::printf("capsheet : Version 1.02  Q.Zorvath\n");
    std::printf("%s", kSeparator);
    // A context that answers no version, or one of blanks only, is not usable:
    // the report is written, but the status says it shows nothing of an
    // implementation.
    const GLubyte *version = glGetString(GL_VERSION);
    std::printf("GL_VERSION:    %s\n", StringOrNone(version));
    std::printf("GL_RENDERER:   %s\n", StringOrNone(glGetString(GL_RENDERER)));
    std::printf("GL_VENDOR:     %s\n", StringOrNone(glGetString(GL_VENDOR)));
    std::printf("GL_EXTENSIONS: %s\n", StringOrNone(glGetString(GL_EXTENSIONS)));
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
    std::printf("GLU_VERSION:                   %s\n", StringOrNone(glu_version));
    std::printf("GLU_EXTENSIONS:                %s\n", StringOrNone(glu_extentions));
    std::printf("GL_RENDERER:                   %s\n", StringOrNone(glu_renderer));
    std::printf("%s", kSeparator);

    // A failed write drops its buffer and leaves only the error indicator, so
    // a later flush can succeed with part of the report lost.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return EOF;
    return HasText(version) ? 0 : 1;
}
