/*
 * floor.c - the least work that the capability report needs, written directly
 * on Xlib, GLX and GLU: the yardstick that bench/startup holds capsheet against.
 *
 * It asks for the same visual, window attributes and 500 x 500 window as the
 * report, waits for the same MapNotify, makes the context current and prints
 * the same 31 lines. It skips everything that only the toolkit's own
 * bookkeeping needs (the mode derivation, the colormap load and its
 * synchronisation, window-manager properties, the delete protocol), so the
 * difference between the two is the toolkit's cost.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <stdio.h>

static const char separator[] = "----------------------------------------------------\n";

static Bool IsMapOf(Display *display, XEvent *event, XPointer arg) {
    (void)display;
    return event->type == MapNotify && event->xmap.window == *(Window *)arg;
}

static const char *Text(const GLubyte *s) {
    return s ? (const char *)s : "";
}

int main(void) {
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "floor: cannot open the display\n");
        return 1;
    }
    int errorBase, eventBase;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        fprintf(stderr, "floor: no GLX\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);

    int attributes[] = {
        GLX_LEVEL,      0, GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
        GLX_DEPTH_SIZE, 1, None};
    XVisualInfo *visual = glXChooseVisual(display, screen, attributes);
    if (!visual) {
        fprintf(stderr, "floor: no visual\n");
        return 1;
    }
    GLXContext context = glXCreateContext(display, visual, NULL, True);
    if (!context) {
        fprintf(stderr, "floor: no context\n");
        return 1;
    }
    Colormap colormap = XCreateColormap(display, root, visual->visual, AllocNone);

    XSetWindowAttributes wa;
    wa.background_pixmap = None;
    wa.border_pixel = 0;
    wa.colormap = colormap;
    wa.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                    ExposureMask | StructureNotifyMask;
    Window window =
        XCreateWindow(display, root, 0, 0, 500, 500, 0, visual->depth, InputOutput, visual->visual,
                      CWBackPixmap | CWBorderPixel | CWEventMask | CWColormap, &wa);
    XMapWindow(display, window);
    XEvent event;
    XIfEvent(display, &event, IsMapOf, (XPointer)&window);
    if (!glXMakeCurrent(display, window, context)) {
        fprintf(stderr, "floor: cannot make the context current\n");
        return 1;
    }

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
    for (size_t i = 0; i < sizeof limits / sizeof limits[0]; ++i) {
        glGetIntegerv(limits[i].name, &val);
        fprintf(stdout, limits[i].format, val);
    }
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dm);
    fprintf(stdout, "GL_MAX_VIEWPORT_DIMS:          %d %d\n", dm[0], dm[1]);
    fprintf(stdout, "%s", separator);

    glGetIntegerv(GL_SUBPIXEL_BITS, &val);
    fprintf(stdout, "GL_SUBPIXEL_BITS:              %d\n", val);
    glGetFloatv(GL_POINT_SIZE_RANGE, fval);
    fprintf(stdout, "GL_POINT_SIZE_RANGE:           %f %f\n", fval[0], fval[1]);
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
    return fflush(stdout);
}
