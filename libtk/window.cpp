// SPDX-License-Identifier: MIT
// window.cpp - the core's one window: recording the request, creating the
// connection, visual, context, colormap and window, tearing them down,
// swapping buffers, and the X error report. Start at tkInitWindow, which runs
// OpenConnection, CreateMainWindow and CreateOverlay in turn.
#include "private.h"

#include <X11/Xproto.h>

#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>

using namespace capsheet::tk;

namespace capsheet::tk {

Display *xDisplay = nullptr;
int xScreen = 0;
Window wRoot = 0;
TkWindowState w;

} // namespace capsheet::tk

namespace {

constexpr long kMainEventMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | ExposureMask | StructureNotifyMask;
constexpr unsigned long kMainValueMask = CWBackPixmap | CWBorderPixel | CWEventMask | CWColormap;
constexpr unsigned long kOverlayValueMask = CWBackPixmap | CWBorderPixel | CWEventMask | CWColormap;
// The overlay tells of its end, so that the toolkit learns another client destroyed it.
constexpr long kOverlayEventMask = StructureNotifyMask;
constexpr int kMaxAttributes = 25;
constexpr int kMaxWindowSize = 32767; // X sizes and coordinates are 16-bit signed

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

XVisualInfo *FindMainVisual(unsigned int mode) {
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

XVisualInfo *FindOverlayVisual() {
    int list[] = {GLX_LEVEL, 1, None};
    return glXChooseVisual(xDisplay, xScreen, list);
}

// One GLX attribute of a visual; a failed query counts as 0.
int VisualAttribute(XVisualInfo *visual, int attribute) {
    int value = 0;
    if (glXGetConfig(xDisplay, visual, attribute, &value) != 0)
        return 0;
    return value;
}

unsigned int GetMainWindowType(XVisualInfo *visual) {
    unsigned int mode = 0;
    if (VisualAttribute(visual, GLX_DOUBLEBUFFER))
        mode |= TK_MODE_DOUBLE;
    if (!VisualAttribute(visual, GLX_RGBA)) {
        mode |= TK_MODE_INDEX;
    } else {
        if (VisualAttribute(visual, GLX_ALPHA_SIZE) > 0)
            mode |= TK_MODE_ALPHA;
        if (VisualAttribute(visual, GLX_ACCUM_RED_SIZE) > 0 &&
            VisualAttribute(visual, GLX_ACCUM_GREEN_SIZE) > 0 &&
            VisualAttribute(visual, GLX_ACCUM_BLUE_SIZE) > 0)
            mode |= TK_MODE_ACCUM;
    }
    if (VisualAttribute(visual, GLX_DEPTH_SIZE) > 0)
        mode |= TK_MODE_DEPTH;
    if (VisualAttribute(visual, GLX_STENCIL_SIZE) > 0)
        mode |= TK_MODE_STENCIL;
    if (!glXIsDirect(xDisplay, w.mainContext))
        mode |= TK_MODE_INDIRECT;
    return mode;
}

// The server's word that the main window is gone: a DestroyNotify sent by a
// client is no proof of it.
Bool IsMainWindowDestroyed(Display *, XEvent *event, XPointer) {
    return event->type == DestroyNotify && !event->xany.send_event &&
                   event->xdestroywindow.window == w.mainWindow
               ? True
               : False;
}

// The map wait ends at the main window's MapNotify, or at its DestroyNotify
// when another client destroyed the window before it was mapped.
Bool WaitForMainWindow(Display *display, XEvent *event, XPointer argument) {
    if (event->type == MapNotify)
        return event->xmap.window == w.mainWindow ? True : False;
    return IsMainWindowDestroyed(display, event, argument);
}

// The windows of the program that are gone or going: destroyed by another
// client, or let go of by the toolkit itself; the requests of the latest
// releases of window resources, by serial, from the first to the one after
// the last; and the GLX extension's first error code on this connection.
struct VanishedWindows {
    Window main = 0;
    Window overlay = 0;
    unsigned long releaseFrom = 0;
    unsigned long releaseTo = 0;
};
VanishedWindows vanished;
int glxErrorBase = -1;

// Whether the error says that a window of the program is not there: such
// errors come only once another client has destroyed it, from requests (a
// swap, drawing, a GLX request on its drawable) already on their way, or from
// the toolkit's own release of it, where GL lets go of its drawable too. GLX
// does not always name the window itself, nor the GL driver its own GC.
bool NamesVanishedWindow(const XErrorEvent &event) {
    const bool releasing =
        event.serial >= vanished.releaseFrom && event.serial < vanished.releaseTo;
    const XID id = event.resourceid;
    const bool named = id != 0 && (id == w.mainWindow || id == w.overlayWindow ||
                                   id == vanished.main || id == vanished.overlay);
    if (named && (event.error_code == BadWindow || event.error_code == BadDrawable))
        return true;
    // GLX's errors about a drawable, counted from the extension's error base:
    // BadDrawable, BadCurrentWindow, BadCurrentDrawable, BadWindow.
    constexpr int kGlxDrawableErrors[] = {2, 5, 11, 12};
    for (int code : kGlxDrawableErrors)
        if (glxErrorBase >= 0 && event.error_code == glxErrorBase + code)
            return named || releasing;
    return releasing && event.error_code == BadGC && event.request_code == X_FreeGC;
}

int ErrorHandler(Display *display, XErrorEvent *event) {
    if (NamesVanishedWindow(*event))
        return 0;
    char text[80];
    std::printf("\nReceived X error!\n");
    std::printf("\tError code   : %d\n", event->error_code);
    std::printf("\tRequest code : %d\n", event->request_code);
    std::printf("\tMinor code   : %d\n\n", event->minor_code);
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::printf("\tError text : '%s'\n\n", text);
    return 0;
}

// Notes whether the server refused the main window's creation, from the
// creation request to the end of the map wait; every error still goes through
// ErrorHandler, which drops those of the set-up's requests on a window another
// client has destroyed. Xlib has one error handler per process, so a trap is
// process-wide too: traps never nest.
class CreationTrap {
  public:
    explicit CreationTrap(unsigned long firstSerial) : firstSerial_(firstSerial) {
        assert(!active_ && "creation traps do not nest");
        active_ = this;
        previous_ = XSetErrorHandler(Handle);
    }
    ~CreationTrap() {
        XSetErrorHandler(previous_);
        active_ = nullptr;
    }
    CreationTrap(const CreationTrap &) = delete;
    CreationTrap &operator=(const CreationTrap &) = delete;

    bool Refused() const { return refused_; }

  private:
    static int Handle(Display *display, XErrorEvent *event) {
        if (event->serial >= active_->firstSerial_ && event->request_code == X_CreateWindow)
            active_->refused_ = true;
        return ErrorHandler(display, event);
    }

    static CreationTrap *active_;
    unsigned long firstSerial_; // serial of the main window's creation request
    bool refused_ = false;      // the server refused that creation
    XErrorHandler previous_ = nullptr;
};
CreationTrap *CreationTrap::active_ = nullptr;

// Holds back the X errors raised while it lives, for the caller to report or
// drop once it knows whether they were about a window that is gone. Like a
// trap it is process-wide, and holds never nest.
class ErrorHold {
  public:
    ErrorHold() {
        assert(!active_ && "error holds do not nest");
        active_ = this;
        previous_ = XSetErrorHandler(Hold);
    }
    ~ErrorHold() {
        XSetErrorHandler(previous_);
        active_ = nullptr;
    }
    ErrorHold(const ErrorHold &) = delete;
    ErrorHold &operator=(const ErrorHold &) = delete;

    void Report() {
        for (int i = 0; i < count_; ++i)
            ErrorHandler(xDisplay, &held_[i]);
        count_ = 0;
    }

  private:
    // More errors than a make-current or a sync raises are reported at once.
    static int Hold(Display *display, XErrorEvent *event) {
        if (active_->count_ == kCapacity)
            return ErrorHandler(display, event);
        active_->held_[active_->count_++] = *event;
        return 0;
    }

    static constexpr int kCapacity = 32;
    static ErrorHold *active_;
    XErrorEvent held_[kCapacity]; // the first count_ are held
    int count_ = 0;
    XErrorHandler previous_ = nullptr;
};
ErrorHold *ErrorHold::active_ = nullptr;

// A size the protocol cannot carry, like one of zero or below, is sent as 0,
// which the server refuses.
unsigned int ProtocolSize(int size) {
    return size >= 1 && size <= kMaxWindowSize ? static_cast<unsigned int>(size) : 0u;
}

// Writable color-index visuals get all cells, loaded from the default table
// as far as the visual allows; other visuals get none of their own. An RGBA
// window on a DirectColor visual gets all cells too, with a linear ramp in
// each channel: GL writes color fields, which the default table (a
// color-index palette) would not show as drawn.
void CreateMainColormap() {
    const XVisualInfo *visual = w.mainVisual;
    const bool index = (w.mode & TK_MODE_INDEX) != 0;
    if (!index && visual->c_class == DirectColor) {
        w.mainColormap = XCreateColormap(xDisplay, wRoot, visual->visual, AllocAll);
        LoadLinearRamps();
        return;
    }
    const bool writableIndex = index && HasWritableColormap(visual);
    w.mainColormap =
        XCreateColormap(xDisplay, wRoot, visual->visual, writableIndex ? AllocAll : AllocNone);
    tkSetRGBMap(256, colorMaps);
}

// The window manager's three atoms in one round trip. Sent after the window's
// creation, its reply brings a refusal of it; XSetWMProperties and
// XSetWMProtocols then find the two they intern themselves in Xlib's cache.
void InternWindowManagerAtoms() {
    char *names[] = {const_cast<char *>("WM_DELETE_WINDOW"), const_cast<char *>("WM_PROTOCOLS"),
                     const_cast<char *>("WM_LOCALE_NAME")};
    Atom atoms[3] = {};
    XInternAtoms(xDisplay, names, 3, False, atoms);
    deleteWindowAtom = atoms[0];
}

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

// Creates, names and maps the main window and waits until it is mapped. False,
// after the message, when the server refused the window or another client
// destroyed it first; the window is then no longer in the record.
bool CreateAndMapWindow(const char *title) {
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.colormap = w.mainColormap;
    attributes.event_mask = kMainEventMask;
    const unsigned long creation = NextRequest(xDisplay);
    CreationTrap trap(creation);
    w.mainWindow = XCreateWindow(xDisplay, wRoot, w.x, w.y, ProtocolSize(w.width),
                                 ProtocolSize(w.height), 0, w.mainVisual->depth, InputOutput,
                                 w.mainVisual->visual, kMainValueMask, &attributes);
    InternWindowManagerAtoms();
    // Atoms already in the cache made no round trip: the refusal needs one.
    if (LastKnownRequestProcessed(xDisplay) < creation)
        XSync(xDisplay, False);
    if (trap.Refused()) {
        w.mainWindow = 0; // never made
        std::fprintf(stderr, "Can't create a window!\n");
        return false;
    }

    SetProperties(title);
    XSetWMProtocols(xDisplay, w.mainWindow, &deleteWindowAtom, 1);
    XMapWindow(xDisplay, w.mainWindow);
    drawAllowFlag = 0;
    XEvent event;
    XIfEvent(xDisplay, &event, WaitForMainWindow, nullptr);
    if (event.type == DestroyNotify) {
        // The errors of the requests the window missed are dropped in here.
        XSync(xDisplay, False);
        vanished.main = w.mainWindow;
        w.mainWindow = 0; // already gone
        std::fprintf(stderr, "Can't create a window!\n");
        return false;
    }
    return true;
}

// The main window with its visual, context and colormap, recorded in w as
// each is made. False, after the message, when a step failed.
bool CreateMainWindow(const char *title) {
    w.mainVisual = FindMainVisual(w.mode);
    if (!w.mainVisual) {
        std::fprintf(stderr, "Window type not found!\n");
        return false;
    }
    w.mainContext = glXCreateContext(xDisplay, w.mainVisual, nullptr,
                                     (w.mode & TK_MODE_INDIRECT) ? False : True);
    if (!w.mainContext) {
        std::fprintf(stderr, "Can't create a context!\n");
        return false;
    }
    w.mode = GetMainWindowType(w.mainVisual);
    CreateMainColormap();
    return CreateAndMapWindow(title);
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
    attributes.event_mask = kOverlayEventMask;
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

// Runs a release of window resources, noting its requests' serials: their
// errors are of the toolkit's own letting go, when they come. A release that
// follows one whose requests the server has not all handled yet extends it.
template <typename Steps> void Releasing(Steps steps) {
    if (LastKnownRequestProcessed(xDisplay) + 1 >= vanished.releaseTo)
        vanished.releaseFrom = NextRequest(xDisplay);
    // Open-ended while the steps run: a reply they wait for brings errors too.
    vanished.releaseTo = ULONG_MAX;
    steps();
    vanished.releaseTo = NextRequest(xDisplay);
}

// The one release path of the set-up and of teardown: every window resource
// the record holds, the overlay's first (its handles can outlive the overlay
// bit), each handle left absent and the destruction done, so that no window
// stays on the screen and nothing is out of teardown's reach. The errors of
// the release are known for what they are whenever they come: a window may
// be gone already, with no word of it read yet.
void ReleaseWindows() {
    if (w.mainWindow)
        vanished.main = w.mainWindow;
    if (w.overlayWindow)
        vanished.overlay = w.overlayWindow;
    Releasing([] {
        // A main context that drawing left for the overlay's is taken back onto
        // its window, while that exists, to give up its buffers as the current
        // one does: softpipe otherwise crashes destroying it.
        const bool leftForOverlay = w.mainContext && w.mainWindow && w.overlayContext &&
                                    glXGetCurrentContext() == w.overlayContext;
        Release(w.overlayWindow, w.overlayContext, w.overlayColormap, w.overlayVisual);
        if (leftForOverlay)
            glXMakeCurrent(xDisplay, w.mainWindow, w.mainContext);
        Release(w.mainWindow, w.mainContext, w.mainColormap, w.mainVisual);
    });
    XFlush(xDisplay);
}

// What the record says once the overlay is gone with the rest.
void ForgetOverlay() {
    w.mode &= ~static_cast<unsigned int>(TK_MODE_OVERLAY);
}

// Makes the main context current on the main window: false when GLX refuses,
// or when another client destroyed the window before, which the server's
// DestroyNotify, read with the make-current's round trip, says; the errors
// GLX met on the window then go unreported. A window gone so is out of the
// record, with its overlay, for the release not to touch them.
bool MakeMainCurrent() {
    ErrorHold hold;
    const bool current = glXMakeCurrent(xDisplay, w.mainWindow, w.mainContext);
    XEvent event;
    if (!XCheckIfEvent(xDisplay, &event, IsMainWindowDestroyed, nullptr)) {
        hold.Report();
        return current;
    }
    vanished.main = w.mainWindow;
    vanished.overlay = w.overlayWindow;
    w.mainWindow = 0;
    w.overlayWindow = 0;
    return false;
}

// The one-time set-up of a connection: the default display opened, the error
// handler in place from its first request, the screen and root recorded, then
// the GLX check. False, after the message, when there is no display, or when
// the display's default screen is not one of its screens (the X library
// accepts a screen number out of range from DISPLAY): that connection is
// closed. False too when the display lacks GLX; that connection stays open,
// and the next call goes on to the visual choice without checking again.
bool OpenConnection() {
    xDisplay = XOpenDisplay(nullptr);
    if (xDisplay &&
        (DefaultScreen(xDisplay) < 0 || DefaultScreen(xDisplay) >= ScreenCount(xDisplay))) {
        XCloseDisplay(xDisplay);
        xDisplay = nullptr;
    }
    if (!xDisplay) {
        std::fprintf(stderr, "Can't connect to xDisplay!\n");
        return false;
    }
    XSetErrorHandler(ErrorHandler);
    vanished = {};
    glxErrorBase = -1;
    xScreen = DefaultScreen(xDisplay);
    wRoot = RootWindow(xDisplay, xScreen);
    int errorBase, eventBase;
    if (!glXQueryExtension(xDisplay, &errorBase, &eventBase)) {
        std::fprintf(stderr, "No glx extension!\n");
        return false;
    }
    glxErrorBase = errorBase;
    return true;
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
    if (!xDisplay && !OpenConnection())
        return 0;

    const bool overlayRequested = (w.mode & TK_MODE_OVERLAY) != 0;
    ForgetOverlay();
    // A window still open is replaced, not left where teardown cannot reach it.
    ReleaseWindows();
    if (!CreateMainWindow(title)) {
        ReleaseWindows();
        return 0;
    }
    if (overlayRequested)
        CreateOverlay();
    if (!MakeMainCurrent()) {
        std::fprintf(stderr, "Can't make window current drawable!\n");
        ReleaseWindows();
        ForgetOverlay();
        return 0;
    }
    XFlush(xDisplay);
    return 1;
}

void tkCloseWindow(void) {
    if (!xDisplay)
        return;
    ResetCursors();
    ResetCallbacks();
    glFlush();
    glFinish();
    // The mode, overlay bit included, is kept for the next window.
    ReleaseWindows();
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

namespace capsheet::tk {

void ReleaseDestroyedWindow() {
    // Another client destroyed the main window, and the overlay, its child, with
    // it: neither is there to destroy.
    vanished.main = w.mainWindow;
    vanished.overlay = w.overlayWindow;
    w.mainWindow = 0;
    w.overlayWindow = 0;
    ReleaseWindows();
    ForgetOverlay();
    XSync(xDisplay, False);
}

bool ReleaseDestroyedOverlay() {
    // A main window destroyed takes its child first: whether it went too is
    // known once the server has answered, and the errors of requests on their
    // way to it are then none of the program's concern.
    bool mainGone = false;
    {
        ErrorHold hold;
        XSync(xDisplay, False);
        XEvent event;
        mainGone = XCheckIfEvent(xDisplay, &event, IsMainWindowDestroyed, nullptr);
        if (!mainGone)
            hold.Report();
    }
    if (mainGone) {
        ReleaseDestroyedWindow();
        return true;
    }
    // Another client destroyed the overlay alone: the rest of it goes as the
    // main window's does, and drawing that went to it goes to the main window.
    vanished.overlay = w.overlayWindow;
    w.overlayWindow = 0;
    const bool drawing = w.overlayContext && glXGetCurrentContext() == w.overlayContext;
    Releasing(
        [] { Release(w.overlayWindow, w.overlayContext, w.overlayColormap, w.overlayVisual); });
    ForgetOverlay();
    if (drawing)
        glXMakeCurrent(xDisplay, w.mainWindow, w.mainContext);
    XFlush(xDisplay);
    return false;
}

// The window unit's state here, the other units' through their own resets.
void ResetCore() {
    tkCloseWindow();
    xDisplay = nullptr;
    xScreen = 0;
    wRoot = 0;
    w = {};
    vanished = {};
    glxErrorBase = -1;
    ResetEvents();
    ResetCursors();
}

} // namespace capsheet::tk
