// SPDX-License-Identifier: MIT
// window.cpp - the core's one window: recording the request, creating the
// connection, visual, context, colormap and window, tearing them down,
// swapping buffers, and the X error report. Start at tkInitWindow.
#include "private.h"

#include <X11/Xproto.h>

#include <cstdio>
#include <cstdlib>

Display *xDisplay = nullptr;
int xScreen = 0;
Window wRoot = 0;
TkWindowState w = {0, 0, 300, 300, 0, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr};

namespace {

constexpr long kMainEventMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | ExposureMask | StructureNotifyMask;
constexpr unsigned long kMainValueMask = CWBackPixmap | CWBorderPixel | CWEventMask | CWColormap;
constexpr unsigned long kOverlayValueMask = CWBackPixmap | CWBorderPixel | CWColormap;
constexpr int kMaxAttributes = 25;

// Appends GLX attribute pairs to a fixed list; the longest list fits exactly.
class AttributeList {
  public:
    void Add(int name) { values_[count_++] = name; }
    void Add(int name, int value) {
        Add(name);
        Add(value);
    }
    int *Terminated() {
        values_[count_] = None;
        return values_;
    }

  private:
    int values_[kMaxAttributes] = {};
    int count_ = 0;
};

} // namespace

static XVisualInfo *FindMainVisual(unsigned int mode) {
    AttributeList list;
    list.Add(GLX_LEVEL, 0);
    if (mode & TK_MODE_DOUBLE)
        list.Add(GLX_DOUBLEBUFFER);
    if (mode & TK_MODE_INDEX) {
        list.Add(GLX_BUFFER_SIZE, 1);
    } else {
        list.Add(GLX_RGBA);
        list.Add(GLX_RED_SIZE, 1);
        list.Add(GLX_GREEN_SIZE, 1);
        list.Add(GLX_BLUE_SIZE, 1);
        if (mode & TK_MODE_ALPHA)
            list.Add(GLX_ALPHA_SIZE, 1);
        if (mode & TK_MODE_ACCUM) {
            list.Add(GLX_ACCUM_RED_SIZE, 1);
            list.Add(GLX_ACCUM_GREEN_SIZE, 1);
            list.Add(GLX_ACCUM_BLUE_SIZE, 1);
            if (mode & TK_MODE_ALPHA)
                list.Add(GLX_ACCUM_ALPHA_SIZE, 1);
        }
    }
    if (mode & TK_MODE_DEPTH)
        list.Add(GLX_DEPTH_SIZE, 1);
    if (mode & TK_MODE_STENCIL)
        list.Add(GLX_STENCIL_SIZE, 1);
    return glXChooseVisual(xDisplay, xScreen, list.Terminated());
}

static XVisualInfo *FindOverlayVisual() {
    int list[] = {GLX_LEVEL, 1, None};
    return glXChooseVisual(xDisplay, xScreen, list);
}

// A failed query counts as 0.
static int Config(XVisualInfo *visual, int attribute) {
    int value = 0;
    if (glXGetConfig(xDisplay, visual, attribute, &value) != 0)
        return 0;
    return value;
}

static unsigned int GetMainWindowType(XVisualInfo *visual) {
    unsigned int mode = 0;
    if (Config(visual, GLX_DOUBLEBUFFER))
        mode |= TK_MODE_DOUBLE;
    if (!Config(visual, GLX_RGBA)) {
        mode |= TK_MODE_INDEX;
    } else {
        if (Config(visual, GLX_ALPHA_SIZE) > 0)
            mode |= TK_MODE_ALPHA;
        if (Config(visual, GLX_ACCUM_RED_SIZE) > 0 && Config(visual, GLX_ACCUM_GREEN_SIZE) > 0 &&
            Config(visual, GLX_ACCUM_BLUE_SIZE) > 0)
            mode |= TK_MODE_ACCUM;
    }
    if (Config(visual, GLX_DEPTH_SIZE) > 0)
        mode |= TK_MODE_DEPTH;
    if (Config(visual, GLX_STENCIL_SIZE) > 0)
        mode |= TK_MODE_STENCIL;
    if (!glXIsDirect(xDisplay, w.mainContext))
        mode |= TK_MODE_INDIRECT;
    return mode;
}

static Bool WaitForMainWindow(Display *, XEvent *event, XPointer) {
    return event->type == MapNotify && event->xmap.window == w.mainWindow ? True : False;
}

static int ErrorHandler(Display *display, XErrorEvent *event) {
    char text[80];
    std::printf("\nReceived X error!\n");
    std::printf("\tError code   : %d\n", event->error_code);
    std::printf("\tRequest code : %d\n", event->request_code);
    std::printf("\tMinor code   : %d\n\n", event->minor_code);
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::printf("\tError text : '%s'\n\n", text);
    return 0;
}

namespace {

// Notes whether the server refused the main window's creation, while every
// error still goes through ErrorHandler's report. Without this check a
// refused window (a zero size, say) would leave the map wait blocked for ever.
class CreationCheck {
  public:
    explicit CreationCheck(unsigned long firstSerial) {
        firstSerial_ = firstSerial;
        refused_ = false;
        previous_ = XSetErrorHandler(Trap);
    }
    ~CreationCheck() { XSetErrorHandler(previous_); }
    CreationCheck(const CreationCheck &) = delete;
    CreationCheck &operator=(const CreationCheck &) = delete;

    bool Refused() const { return refused_; }

  private:
    static int Trap(Display *display, XErrorEvent *event) {
        if (event->request_code == X_CreateWindow && event->serial >= firstSerial_)
            refused_ = true;
        return ErrorHandler(display, event);
    }

    static inline unsigned long firstSerial_ = 0;
    static inline bool refused_ = false;
    XErrorHandler previous_;
};

void SetProperties(const char *title) {
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    XTextProperty name{};
    char *list[1] = {const_cast<char *>(title)};
    if (title && XStringListToTextProperty(list, 1, &name)) {
        XSetWMProperties(xDisplay, w.mainWindow, &name, &name, nullptr, 0, &hints, nullptr,
                         nullptr);
        XFree(name.value);
    } else {
        XSetWMProperties(xDisplay, w.mainWindow, nullptr, nullptr, nullptr, 0, &hints, nullptr,
                         nullptr);
    }
}

void CreateOverlay() {
    w.overlayVisual = FindOverlayVisual();
    if (!w.overlayVisual) {
        std::fprintf(stderr, "Can't create a overlay plane!\n");
        return;
    }
    w.overlayContext = glXCreateContext(xDisplay, w.overlayVisual, nullptr, True);
    w.overlayColormap = XCreateColormap(xDisplay, wRoot, w.overlayVisual->visual, AllocNone);
    tkSetOverlayMap(256, colorMaps);

    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.colormap = w.overlayColormap;
    w.overlayWindow =
        XCreateWindow(xDisplay, w.mainWindow, 0, 0, static_cast<unsigned int>(w.width),
                      static_cast<unsigned int>(w.height), 0, w.overlayVisual->depth, InputOutput,
                      w.overlayVisual->visual, kOverlayValueMask, &attributes);
    XMapWindow(xDisplay, w.overlayWindow);
    XSetWMColormapWindows(xDisplay, w.mainWindow, &w.overlayWindow, 1);
    w.mode |= TK_MODE_OVERLAY;
}

// Lets go of the current context while its window still exists: unbound from a
// destroyed window, an indirect context draws GLXBadCurrentWindow. With no draw
// buffer and one empty clear, the renderer first gives up the window's buffers;
// softpipe otherwise writes a front buffer it drew to back through the drawable
// that the unbind freed, and crashes when the context is destroyed.
void LetGoOfCurrent() {
    glDrawBuffer(GL_NONE);
    glClear(0);
    glXMakeCurrent(xDisplay, None, nullptr);
}

// Releases one set of window resources, skipping absent handles and clearing
// each one released, so that nothing is released twice. A context still
// current would outlive the connection inside GL, so it is unbound first.
void Release(Window &window, GLXContext &context, Colormap &colormap, XVisualInfo *&visual) {
    if (context && glXGetCurrentContext() == context)
        LetGoOfCurrent();
    if (window) {
        XDestroyWindow(xDisplay, window);
        window = 0;
    }
    if (context) {
        glXDestroyContext(xDisplay, context);
        context = nullptr;
    }
    if (colormap) {
        XFreeColormap(xDisplay, colormap);
        colormap = 0;
    }
    if (visual) {
        XFree(visual);
        visual = nullptr;
    }
}

} // namespace

void tkInitDisplayMode(unsigned int mode) {
    w.mode = mode;
}

void tkInitPosition(int x, int y, int width, int height) {
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
}

int tkInitWindow(const char *title) {
    if (!xDisplay) {
        xDisplay = XOpenDisplay(nullptr);
        if (!xDisplay) {
            std::fprintf(stderr, "Can't connect to xDisplay!\n");
            return 0;
        }
        int errorBase, eventBase;
        if (!glXQueryExtension(xDisplay, &errorBase, &eventBase)) {
            std::fprintf(stderr, "No glx extension!\n");
            return 0;
        }
        xScreen = DefaultScreen(xDisplay);
        wRoot = RootWindow(xDisplay, xScreen);
        XSetErrorHandler(ErrorHandler);
    }

    const bool overlayRequested = (w.mode & TK_MODE_OVERLAY) != 0;
    w.mode &= ~static_cast<unsigned int>(TK_MODE_OVERLAY);

    // A visual left by an attempt that failed at its context owns nothing else.
    if (w.mainVisual && !w.mainContext)
        XFree(w.mainVisual);
    w.mainVisual = FindMainVisual(w.mode);
    if (!w.mainVisual) {
        std::fprintf(stderr, "Window type not found!\n");
        return 0;
    }

    w.mainContext = glXCreateContext(xDisplay, w.mainVisual, nullptr,
                                     (w.mode & TK_MODE_INDIRECT) ? False : True);
    if (!w.mainContext) {
        std::fprintf(stderr, "Can't create a context!\n");
        return 0;
    }

    w.mode = GetMainWindowType(w.mainVisual);

    const int visualClass = w.mainVisual->c_class;
    const bool writableIndex =
        (w.mode & TK_MODE_INDEX) && visualClass != StaticGray && visualClass != StaticColor;
    w.mainColormap = XCreateColormap(xDisplay, wRoot, w.mainVisual->visual,
                                     writableIndex ? AllocAll : AllocNone);
    tkSetRGBMap(256, colorMaps);

    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.colormap = w.mainColormap;
    attributes.event_mask = kMainEventMask;
    {
        const unsigned long creation = NextRequest(xDisplay);
        CreationCheck check(creation);
        // A size below zero would wrap to a huge window; sent as 0 it is refused.
        w.mainWindow = XCreateWindow(
            xDisplay, wRoot, w.x, w.y, static_cast<unsigned int>(w.width > 0 ? w.width : 0),
            static_cast<unsigned int>(w.height > 0 ? w.height : 0), 0, w.mainVisual->depth,
            InputOutput, w.mainVisual->visual, kMainValueMask, &attributes);
        // A refusal arrives before the reply to any later request, so the
        // delete atom's round trip brings it; only a cached atom needs a sync.
        deleteWindowAtom = XInternAtom(xDisplay, "WM_DELETE_WINDOW", False);
        if (LastKnownRequestProcessed(xDisplay) < creation)
            XSync(xDisplay, False);
        if (check.Refused()) {
            // Nothing of this attempt can serve a later one: release it all.
            w.mainWindow = 0;
            Release(w.mainWindow, w.mainContext, w.mainColormap, w.mainVisual);
            std::fprintf(stderr, "Can't create a window!\n");
            return 0;
        }
    }

    SetProperties(title);
    XSetWMProtocols(xDisplay, w.mainWindow, &deleteWindowAtom, 1);
    XMapWindow(xDisplay, w.mainWindow);
    drawAllowFlag = 0;
    XEvent mapped;
    XIfEvent(xDisplay, &mapped, WaitForMainWindow, nullptr);

    if (overlayRequested)
        CreateOverlay();

    if (!glXMakeCurrent(xDisplay, w.mainWindow, w.mainContext)) {
        std::fprintf(stderr, "Can't make window current drawable!\n");
        return 0;
    }
    XFlush(xDisplay);
    return 1;
}

void tkCloseWindow(void) {
    if (!xDisplay)
        return;
    cursorNum = 0;
    ExposeFunc = nullptr;
    ReshapeFunc = nullptr;
    DisplayFunc = nullptr;
    KeyDownFunc = nullptr;
    MouseDownFunc = nullptr;
    MouseUpFunc = nullptr;
    MouseMoveFunc = nullptr;
    IdleFunc = nullptr;
    glFlush();
    glFinish();
    // Overlay handles can outlive the overlay bit (a later creation on the same
    // connection clears it), so they are released whenever they exist.
    Release(w.overlayWindow, w.overlayContext, w.overlayColormap, w.overlayVisual);
    Release(w.mainWindow, w.mainContext, w.mainColormap, w.mainVisual);
    XCloseDisplay(xDisplay);
    xDisplay = nullptr;
}

void tkQuit(void) {
    tkCloseWindow();
    std::exit(0);
}

void tkSwapBuffers(void) {
    if (xDisplay)
        glXSwapBuffers(xDisplay, w.mainWindow);
}
