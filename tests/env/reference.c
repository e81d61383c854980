/* SPDX-License-Identifier: MIT */
/*
 * reference.c - the suite's independent account of what the report should
 * print: the same queries on the same kind of window, made with raw Xlib, GLX
 * and GLU and nothing of the toolkit. The environment tests compare the two
 * byte for byte. Exit status 0 with the 31 lines, 1 when no context can be
 * made current (with a reason on standard error), like the report.
 */
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>

static const char separator[] = "----------------------------------------------------\n";

/* GL string queries can return null, and passing null to %s is undefined, so null prints as
   "(none)". An empty string is passed through and leaves only the padded label. */
static const char *Text(const GLubyte *value) {
    return value ? (const char *)value : "(none)";
}

/* XIfEvent runs this with the display locked, so it must not call Xlib itself. The window arrives
   by address, which has to stay valid during the wait. */
static Bool IsMapOf(Display *display, XEvent *event, XPointer window) {
    (void)display;
    return event->type == MapNotify && event->xmap.window == *(Window *)window;
}

/* A query that raises a GL error leaves value untouched, so the line then shows 0. The label is
   padded to 31 columns: "GL_MAX_LIGHTS:" is 14 characters and gets 17 spaces. */
static void Integer(const char *label, GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    printf("%-31s%d\n", label, value);
}

static void Range(const char *label, GLenum name) {
    GLfloat value[2] = {0.0f, 0.0f};
    glGetFloatv(name, value);
    printf("%-31s%f %f\n", label, value[0], value[1]);
}

static void Single(const char *label, GLenum name) {
    GLfloat value[2] = {0.0f, 0.0f};
    glGetFloatv(name, value);
    printf("%-31s%f\n", label, value[0]);
}

/* Every failure return comes before the first printf, so a failed run leaves standard output
   empty. Nothing is freed; process exit closes the connection. */
int main(int argc, char **argv) {
    /* GLX_RGBA and GLX_DOUBLEBUFFER are flags without a value, while the other attributes take the
       number after them; None ends the list. */
    int single[] = {
        GLX_LEVEL,      0, GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
        GLX_DEPTH_SIZE, 1, None};
    int twice[] = {GLX_LEVEL,     0, GLX_DOUBLEBUFFER, GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1,
                   GLX_BLUE_SIZE, 1, GLX_DEPTH_SIZE,   1,        None};
    int errorBase, eventBase;
    /* Held to the end, as the report holds its connection and record. */
    static Display *display;
    static XVisualInfo *visual;
    GLXContext context;
    XSetWindowAttributes attributes;
    Window window;
    XEvent event;
    GLint viewport[2] = {0, 0};
    const GLubyte *gluVersion, *gluExtensions, *gluRenderer;
    int doubled = 0;

    (void)argc;
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "reference: no display\n");
        return 1;
    }
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        fprintf(stderr, "reference: no GLX\n");
        return 1;
    }
    /* Without GLX_DOUBLEBUFFER in the list only single-buffered visuals match, so a
       double-buffered one is the second choice, and doubled remembers it. */
    visual = glXChooseVisual(display, DefaultScreen(display), single);
    if (!visual) {
        visual = glXChooseVisual(display, DefaultScreen(display), twice);
        doubled = 1;
    }
    if (!visual) {
        fprintf(stderr, "reference: no visual\n");
        return 1;
    }
    context = glXCreateContext(display, visual, NULL, True);
    if (!context) {
        fprintf(stderr, "reference: no context\n");
        return 1;
    }
    attributes.background_pixmap = None;
    /* The visual's depth may differ from the root's; then the default border and colormap, taken
       from the parent, would make XCreateWindow fail with BadMatch. */
    attributes.border_pixel = 0;
    attributes.colormap =
        XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
    /* MapNotify is delivered only under this mask; without it the XIfEvent wait below would never
       end. */
    attributes.event_mask = StructureNotifyMask;
    window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, 500, 500, 0,
                           visual->depth, InputOutput, visual->visual,
                           CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    XStoreName(display, window, argv[0]);
    XMapWindow(display, window);
    XIfEvent(display, &event, IsMapOf, (XPointer)&window);
    if (!glXMakeCurrent(display, window, context)) {
        fprintf(stderr, "reference: not current\n");
        return 1;
    }
    /* A double-buffered context starts on the back buffer; selecting the front one makes it act
       like a single-buffered window. */
    if (doubled) {
        glReadBuffer(GL_FRONT);
        glDrawBuffer(GL_FRONT);
    }

    printf("%s", separator);
    printf("capsheet : Version 1.02  Q.Zorvath\n");
    printf("%s", separator);
    /* These labels fill 15 columns, and the report test cuts the renderer's name out at offset 15. */
    printf("%-15s%s\n", "GL_VERSION:", Text(glGetString(GL_VERSION)));
    printf("%-15s%s\n", "GL_RENDERER:", Text(glGetString(GL_RENDERER)));
    printf("%-15s%s\n", "GL_VENDOR:", Text(glGetString(GL_VENDOR)));
    printf("%-15s%s\n", "GL_EXTENSIONS:", Text(glGetString(GL_EXTENSIONS)));
    printf("%s", separator);
    Integer("GL_MAX_ATTRIB_STACK_DEPTH:", GL_MAX_ATTRIB_STACK_DEPTH);
    Integer("GL_MAX_CLIP_PLANES:", GL_MAX_CLIP_PLANES);
    Integer("GL_MAX_EVAL_ORDER:", GL_MAX_EVAL_ORDER);
    Integer("GL_MAX_LIGHTS:", GL_MAX_LIGHTS);
    Integer("GL_MAX_LIST_NESTING:", GL_MAX_LIST_NESTING);
    Integer("GL_MAX_MODELVIEW_STACK_DEPTH:", GL_MAX_MODELVIEW_STACK_DEPTH);
    Integer("GL_MAX_NAME_STACK_DEPTH:", GL_MAX_NAME_STACK_DEPTH);
    Integer("GL_MAX_PIXEL_MAP_TABLE:", GL_MAX_PIXEL_MAP_TABLE);
    Integer("GL_MAX_PROJECTION_STACK_DEPTH:", GL_MAX_PROJECTION_STACK_DEPTH);
    Integer("GL_MAX_TEXTURE_SIZE:", GL_MAX_TEXTURE_SIZE);
    Integer("GL_MAX_TEXTURE_STACK_DEPTH:", GL_MAX_TEXTURE_STACK_DEPTH);
    /* This query writes two integers, more than Integer has room for. */
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    printf("%-31s%d %d\n", "GL_MAX_VIEWPORT_DIMS:", viewport[0], viewport[1]);
    printf("%s", separator);
    Integer("GL_SUBPIXEL_BITS:", GL_SUBPIXEL_BITS);
    Range("GL_POINT_SIZE_RANGE:", GL_POINT_SIZE_RANGE);
    Single("GL_POINT_GRANULARITY:", GL_POINT_SIZE_GRANULARITY);
    Range("GL_LINE_WIDTH_RANGE:", GL_LINE_WIDTH_RANGE);
    Single("GL_LINE_WIDTH_GRANULARITY:", GL_LINE_WIDTH_GRANULARITY);
    printf("%s", separator);
    gluVersion = gluGetString(GLU_VERSION);
    gluExtensions = gluGetString(GLU_EXTENSIONS);
    gluRenderer = gluGetString(GL_RENDERER);
    printf("%-31s%s\n", "GLU_VERSION:", Text(gluVersion));
    printf("%-31s%s\n", "GLU_EXTENSIONS:", Text(gluExtensions));
    printf("%-31s%s\n", "GL_RENDERER:", Text(gluRenderer));
    printf("%s", separator);
    /* Output to a pipe is buffered, so a write failure may surface only at this flush, and it
       turns the status to 1. */
    return fflush(stdout) == 0 ? 0 : 1;
}
