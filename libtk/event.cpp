// SPDX-License-Identifier: MIT
// event.cpp - callback slots and the event loop: X events become calls of
// the registered callbacks with toolkit key codes, button and modifier bits.
// Start at tkExec, then DoNextEvent; the translation tables come first.
#include "private.h"

#include <X11/keysym.h>

#include <array>
#include <cstdlib>

using namespace capsheet::tk;

namespace capsheet::tk {

TkSizeCallback ExposeFunc = nullptr;
TkSizeCallback ReshapeFunc = nullptr;
TkVoidCallback DisplayFunc = nullptr;
TkKeyCallback KeyDownFunc = nullptr;
TkMouseCallback MouseDownFunc = nullptr;
TkMouseCallback MouseUpFunc = nullptr;
TkMouseCallback MouseMoveFunc = nullptr;
TkVoidCallback IdleFunc = nullptr;
int lastEventType = -1;
int drawAllowFlag = 0;
Atom deleteWindowAtom = 0;

} // namespace capsheet::tk

namespace {

// Set by a ConfigureNotify whose reshape asked for a redraw while an exposure of
// the window was queued right behind it: that redraw comes after the damage, so
// the exposure needs no second one. The next event read consumes it; an
// exposure with more of its run to come passes it on.
bool exposureCoveredByReshape = false;

struct NamedKey {
    KeySym keysym;
    int code;
};

// Keys delivered under a code of their own.
constexpr std::array<NamedKey, 7> kNamedKeys = {{
    {XK_Return, TK_KEY_RETURN},
    {XK_Escape, TK_KEY_ESCAPE},
    {XK_space, TK_KEY_SPACE},
    {XK_Left, TK_KEY_LEFT},
    {XK_Up, TK_KEY_UP},
    {XK_Right, TK_KEY_RIGHT},
    {XK_Down, TK_KEY_DOWN},
}};

struct KeyRange {
    KeySym first;
    KeySym last;
};

// Keysyms delivered as their own value: digits and both letter cases.
constexpr std::array<KeyRange, 3> kAsciiKeys = {{
    {XK_0, XK_9},
    {XK_A, XK_Z},
    {XK_a, XK_z},
}};

struct StateBit {
    unsigned int xMask;
    int bit;
};

constexpr std::array<StateBit, 2> kModifiers = {{
    {ShiftMask, TK_MOD_SHIFT},
    {ControlMask, TK_MOD_CONTROL},
}};

constexpr std::array<StateBit, 3> kHeldButtons = {{
    {Button1Mask, TK_BUTTON_LEFT},
    {Button2Mask, TK_BUTTON_MIDDLE},
    {Button3Mask, TK_BUTTON_RIGHT},
}};

// Indexed by X button number; numbers past the table are not one of the three.
constexpr std::array<int, 4> kButtons = {0, TK_BUTTON_LEFT, TK_BUTTON_MIDDLE, TK_BUTTON_RIGHT};

template <std::size_t N> int CollectBits(const std::array<StateBit, N> &table, unsigned int state) {
    int bits = 0;
    for (const StateBit &entry : table)
        if (state & entry.xMask)
            bits |= entry.bit;
    return bits;
}

int HandleKeyPress(XEvent &event) {
    lastEventType = KeyPress;
    char text[1000];
    KeySym keysym = NoSymbol;
    XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
    const int code = TranslateKeysym(keysym);
    if (code == 0 || !KeyDownFunc)
        return 0;
    return KeyDownFunc(code, TranslateModifiers(event.xkey.state));
}

int HandleButton(const XButtonEvent &event) {
    lastEventType = event.type;
    const TkMouseCallback slot = event.type == ButtonPress ? MouseDownFunc : MouseUpFunc;
    if (!slot)
        return 0;
    return slot(event.x, event.y, TranslateButton(event.button));
}

int HandleMotion(const XMotionEvent &event) {
    lastEventType = MotionNotify;
    if (!MouseMoveFunc)
        return 0;
    return MouseMoveFunc(event.x, event.y, TranslateHeldButtons(event.state));
}

int HandleExpose(XEvent &event, bool covered) {
    // A run of exposures of one window, already queued, costs one call.
    XEvent next;
    while (XEventsQueued(xDisplay, QueuedAfterReading) > 0) {
        XPeekEvent(xDisplay, &next);
        if (next.xany.window != event.xany.window || next.type != Expose)
            break;
        XNextEvent(xDisplay, &event);
    }
    if (event.xexpose.count != 0) {
        exposureCoveredByReshape = covered;
        return 0;
    }
    // Every completed exposure is drawn, with or without an expose slot.
    if (ExposeFunc) {
        ExposeFunc(w.width, w.height);
        lastEventType = Expose;
    }
    if (covered && drawAllowFlag == 1)
        return 0;
    drawAllowFlag = 1;
    return 1;
}

bool ExposureQueuedNext(Window window) {
    if (XEventsQueued(xDisplay, QueuedAfterReading) == 0)
        return false;
    XEvent next;
    XPeekEvent(xDisplay, &next);
    return next.type == Expose && next.xany.window == window;
}

int HandleConfigure(const XConfigureEvent &event) {
    lastEventType = ConfigureNotify;
    w.width = event.width;
    w.height = event.height;
    if (w.mode & TK_MODE_OVERLAY)
        XResizeWindow(xDisplay, w.overlayWindow, static_cast<unsigned int>(w.width),
                      static_cast<unsigned int>(w.height));
    if (!ReshapeFunc)
        return 0;
    ReshapeFunc(w.width, w.height);
    // The callback may have closed the window.
    exposureCoveredByReshape = xDisplay && ExposureQueuedNext(event.window);
    return 1;
}

// What the loop has seen once the main window is gone.
void MainWindowGone() {
    lastEventType = DestroyNotify;
    drawAllowFlag = 0;
}

// Handles the events queued when called and never waits: a flood arriving
// meanwhile waits for the next pass, so it cannot starve the idle callback.
void HandleQueuedEvents() {
    for (int queued = XPending(xDisplay); queued > 0; --queued) {
        DoNextEvent();
        // A callback may have closed the window; an exposure run counts as one.
        if (!xDisplay || !w.mainWindow || XEventsQueued(xDisplay, QueuedAlready) == 0)
            break;
    }
}

} // namespace

namespace capsheet::tk {

int TranslateKeysym(KeySym keysym) {
    for (const NamedKey &key : kNamedKeys)
        if (key.keysym == keysym)
            return key.code;
    for (const KeyRange &range : kAsciiKeys)
        if (keysym >= range.first && keysym <= range.last)
            return static_cast<int>(keysym);
    return 0;
}

int TranslateModifiers(unsigned int state) {
    return CollectBits(kModifiers, state);
}

int TranslateButton(unsigned int button) {
    return button < kButtons.size() ? kButtons[button] : 0;
}

int TranslateHeldButtons(unsigned int state) {
    return CollectBits(kHeldButtons, state);
}

int DoNextEvent() {
    XEvent event;
    XNextEvent(xDisplay, &event);
    // The overlay tells only of its end, and leaves the main window's events as
    // they were.
    if (w.overlayWindow && event.xany.window == w.overlayWindow) {
        if (event.type == DestroyNotify && !event.xany.send_event && ReleaseDestroyedOverlay())
            MainWindowGone();
        return 0;
    }
    const bool covered = exposureCoveredByReshape;
    exposureCoveredByReshape = false;
    switch (event.type) {
    case KeyPress:
        return HandleKeyPress(event);
    case ButtonPress:
    case ButtonRelease:
        return HandleButton(event.xbutton);
    case MotionNotify:
        return HandleMotion(event.xmotion);
    case Expose:
        return HandleExpose(event, covered);
    case UnmapNotify:
        lastEventType = UnmapNotify;
        drawAllowFlag = 0;
        return 0;
    case MapNotify:
        lastEventType = MapNotify;
        drawAllowFlag = 1;
        return 0;
    case ConfigureNotify:
        return HandleConfigure(event.xconfigure);
    case ClientMessage:
        lastEventType = ClientMessage;
        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindowAtom)
            std::exit(0);
        return 0;
    case DestroyNotify:
        // Only another client destroys the main window while the loop runs; the
        // server says so itself, a DestroyNotify sent by a client is no proof.
        if (event.xdestroywindow.window != w.mainWindow || event.xany.send_event)
            return 0;
        ReleaseDestroyedWindow();
        MainWindowGone();
        return 0;
    case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        lastEventType = MappingNotify;
        return 0;
    default:
        return 0;
    }
}

void ResetCallbacks() {
    ExposeFunc = nullptr;
    ReshapeFunc = nullptr;
    DisplayFunc = nullptr;
    KeyDownFunc = nullptr;
    MouseDownFunc = nullptr;
    MouseUpFunc = nullptr;
    MouseMoveFunc = nullptr;
    IdleFunc = nullptr;
}

void ResetEventState() {
    lastEventType = -1;
    drawAllowFlag = 0;
    exposureCoveredByReshape = false;
}

void ResetEvents() {
    ResetCallbacks();
    ResetEventState();
    deleteWindowAtom = 0;
}

} // namespace capsheet::tk

void tkExposeFunc(TkSizeCallback func) {
    ExposeFunc = func;
}
void tkReshapeFunc(TkSizeCallback func) {
    ReshapeFunc = func;
}
void tkDisplayFunc(TkVoidCallback func) {
    DisplayFunc = func;
}
void tkKeyDownFunc(TkKeyCallback func) {
    KeyDownFunc = func;
}
void tkMouseDownFunc(TkMouseCallback func) {
    MouseDownFunc = func;
}
void tkMouseUpFunc(TkMouseCallback func) {
    MouseUpFunc = func;
}
void tkMouseMoveFunc(TkMouseCallback func) {
    MouseMoveFunc = func;
}
void tkIdleFunc(TkVoidCallback func) {
    IdleFunc = func;
}

void tkExec(void) {
    for (;;) {
        // The loop needs the window; a program whose set-up failed, or whose
        // callback closed it, must not carry on as if it had one.
        if (!xDisplay || !w.mainWindow)
            std::exit(1);
        const TkVoidCallback idle = IdleFunc;
        int redraw = 1;
        if (idle) {
            idle();
            if (xDisplay)
                HandleQueuedEvents();
        } else {
            redraw = DoNextEvent();
        }
        if (drawAllowFlag && DisplayFunc && redraw)
            DisplayFunc();
    }
}
