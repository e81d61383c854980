// SPDX-License-Identifier: MIT
// event_test.cpp - the event loop against a real server: X input turned into
// callback calls with toolkit codes, the redraw request of each event, the
// window size and drawing permission kept up to date, and tkExec's passes.
//
// Single events are handled with DoNextEvent in the test process, on a window
// made by the fixture. Input comes through XTEST on a second connection; exact
// event records (exposure runs, messages, configurations) are sent to the
// window with XSendEvent on the toolkit's own connection, so that one XSync
// puts all of them in its queue. Real exposures and configuration changes are
// also tried under a window manager (openbox). tkExec never returns: it runs
// in a child that ends itself from a callback and reports what it saw on stderr.
#include "harness/allocations.h"
#include "harness/capture.h"
#include "harness/child.h"
#include "harness/glxwrap.h"
#include "harness/timing.h"
#include "harness/toolkit.h"
#include "harness/wm.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "aux.h"
#include "private.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using harness::CapturedStdout;
using harness::CaptureStdout;
using harness::ServerPreset;
using harness::glx::Calls;
using harness::glx::Inject;

constexpr int kX = 3;
constexpr int kY = 4;
constexpr int kWidth = 200;
constexpr int kHeight = 150;

using Pair = std::pair<int, int>;
using Triple = std::array<int, 3>;

// What the callbacks were called with, in order.
struct Seen {
    std::vector<Pair> keys;
    std::vector<Triple> downs;
    std::vector<Triple> ups;
    std::vector<Triple> moves;
    std::vector<Pair> exposes;
    std::vector<Pair> reshapes;
    std::vector<Pair> overlaySizes; // the overlay's size on the server, read inside the reshape
};

Seen seen;
int reply = 0; // what key and mouse callbacks return

int OnKey(int key, int modifiers) {
    seen.keys.push_back({key, modifiers});
    return reply;
}
int OnDown(int x, int y, int buttons) {
    seen.downs.push_back({x, y, buttons});
    return reply;
}
int OnUp(int x, int y, int buttons) {
    seen.ups.push_back({x, y, buttons});
    return reply;
}
int OnMove(int x, int y, int buttons) {
    seen.moves.push_back({x, y, buttons});
    return reply;
}
void OnExpose(int width, int height) {
    seen.exposes.push_back({width, height});
}
void OnReshape(int width, int height) {
    seen.reshapes.push_back({width, height});
    if (w.overlayWindow) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(xDisplay, w.overlayWindow, &attributes);
        seen.overlaySizes.push_back({attributes.width, attributes.height});
    }
}

// ---------------------------------------------------------------- event records

XEvent Exposure(int count, Window window) {
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.window = window;
    event.xexpose.x = 1;
    event.xexpose.y = 2;
    event.xexpose.width = 5; // the slot gets the window's size, never the area
    event.xexpose.height = 6;
    event.xexpose.count = count;
    return event;
}

XEvent Motion(int x, int y, unsigned int state) {
    XEvent event{};
    event.xmotion.type = MotionNotify;
    event.xmotion.window = w.mainWindow;
    event.xmotion.root = wRoot;
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.state = state;
    event.xmotion.same_screen = True;
    return event;
}

XEvent Configure(int x, int y, int width, int height) {
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = w.mainWindow;
    event.xconfigure.window = w.mainWindow;
    event.xconfigure.x = x;
    event.xconfigure.y = y;
    event.xconfigure.width = width;
    event.xconfigure.height = height;
    return event;
}

XEvent Message(Display *display, Window window, const char *type, long first, long second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    event.xclient.data.l[2] = CurrentTime;
    return event;
}

XEvent Press(Display *display, Window window, KeySym keysym) {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.keycode = XKeysymToKeycode(display, keysym);
    event.xkey.same_screen = True;
    return event;
}

XEvent OfType(int type) {
    XEvent event{};
    event.xany.type = type;
    event.xany.window = w.mainWindow;
    return event;
}

// Sent with no event mask: the server hands it to the window's creator, the toolkit.
void Send(XEvent event) {
    XSendEvent(xDisplay, w.mainWindow, False, NoEventMask, &event);
}

// Handles every event the server has sent so far; the results in order.
std::vector<int> Pump() {
    XSync(xDisplay, False);
    std::vector<int> results;
    while (XPending(xDisplay) > 0)
        results.push_back(DoNextEvent());
    return results;
}

int Queued() {
    return XEventsQueued(xDisplay, QueuedAlready);
}

// Polls until the condition holds, for at most ten (scaled) seconds; a limit
// against hanging, not a measure.
bool WaitFor(const std::function<bool()> &done) {
    const auto deadline =
        std::chrono::steady_clock::now() + harness::Scaled(std::chrono::seconds(10));
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---------------------------------------------------------------- fixture

// A mapped window of the given mode with every pending event handled with no
// slot set (its first exposure has allowed drawing); the toolkit's state as
// after tkInitWindow otherwise.
class EventTest : public harness::ToolkitWindowTest<ServerPreset::Glx> {
  protected:
    EventTest() : ToolkitWindowTest({kX, kY, kWidth, kHeight}) {}
    void SetUp() override {
        seen = Seen{};
        reply = 0;
        ASSERT_NO_FATAL_FAILURE(ToolkitWindowTest::SetUp());
        Pump();
        input = std::make_unique<harness::Connection>();
    }
    void TearDown() override { input.reset(); }

    // XTEST input on the test's own connection; keys go to the window under the pointer.
    void PointAt(int x, int y) {
        harness::MovePointer(*input, w.mainWindow, x, y);
        Pump();
    }

    std::unique_ptr<harness::Connection> input;
};

// ---------------------------------------------------------------- keys

struct KeyCase {
    const char *name;
    KeySym keysym;
    unsigned int held; // X modifier masks held around the key
    int code;          // 0: not delivered
    int modifiers;
};

// Real presses: what the server's keymap and XLookupString make of each key.
const KeyCase kKeyCases[] = {
    {"Return", XK_Return, 0, TK_KEY_RETURN, 0},
    {"Escape", XK_Escape, 0, TK_KEY_ESCAPE, 0},
    {"space", XK_space, 0, TK_KEY_SPACE, 0},
    {"Left", XK_Left, 0, TK_KEY_LEFT, 0},
    {"Up", XK_Up, 0, TK_KEY_UP, 0},
    {"Right", XK_Right, 0, TK_KEY_RIGHT, 0},
    {"Down", XK_Down, 0, TK_KEY_DOWN, 0},
    {"0", XK_0, 0, '0', 0},
    {"9", XK_9, 0, '9', 0},
    {"A", XK_A, 0, 'A', TK_MOD_SHIFT}, // the harness holds Shift for it
    {"Z", XK_Z, 0, 'Z', TK_MOD_SHIFT},
    {"a", XK_a, 0, 'a', 0},
    {"z", XK_z, 0, 'z', 0},
    // Just outside the delivered ranges, and keys with no code.
    {"slash", XK_slash, 0, 0, 0},
    {"colon", XK_colon, 0, 0, 0},
    {"at", XK_at, 0, 0, 0},
    {"bracketleft", XK_bracketleft, 0, 0, 0},
    {"grave", XK_grave, 0, 0, 0},
    {"braceleft", XK_braceleft, 0, 0, 0},
    {"exclam", XK_exclam, 0, 0, 0},
    {"F1", XK_F1, 0, 0, 0},
    {"Tab", XK_Tab, 0, 0, 0},
    {"BackSpace", XK_BackSpace, 0, 0, 0},
    {"Delete", XK_Delete, 0, 0, 0},
    {"Home", XK_Home, 0, 0, 0},
    {"KP_Enter", XK_KP_Enter, 0, 0, 0},
    {"KP_Add", XK_KP_Add, 0, 0, 0},
    {"KP_1", XK_KP_1, 0, 0, 0},
    {"Shift_L", XK_Shift_L, 0, 0, 0},
    {"Control_L", XK_Control_L, 0, 0, 0},
    // Modifier bits: only Shift and Control count.
    {"Shift+a", XK_a, ShiftMask, 'A', TK_MOD_SHIFT},
    {"Control+a", XK_a, ControlMask, 'a', TK_MOD_CONTROL},
    {"Control+Shift+a", XK_a, ControlMask | ShiftMask, 'A', TK_MOD_SHIFT | TK_MOD_CONTROL},
    {"Alt+a", XK_a, Mod1Mask, 'a', 0},
    {"Alt+Control+a", XK_a, Mod1Mask | ControlMask, 'a', TK_MOD_CONTROL},
    {"Shift+Return", XK_Return, ShiftMask, TK_KEY_RETURN, TK_MOD_SHIFT},
    {"Control+Left", XK_Left, ControlMask, TK_KEY_LEFT, TK_MOD_CONTROL},
    {"Control+F1", XK_F1, ControlMask, 0, 0},
};

// Types each key and checks the one call it makes, or that it makes none.
void ExpectKeys(harness::Connection &input, const KeyCase *first, const KeyCase *last) {
    tkKeyDownFunc(OnKey);
    reply = 1;
    for (const KeyCase *c = first; c != last; ++c) {
        SCOPED_TRACE(c->name);
        seen.keys.clear();
        lastEventType = -1;
        harness::TypeKey(input, c->keysym, c->held);
        const std::vector<int> results = Pump();
        ASSERT_FALSE(results.empty()); // the press arrived
        EXPECT_EQ(lastEventType, KeyPress);
        int redraws = 0;
        for (int result : results)
            redraws += result;
        if (c->code) {
            EXPECT_EQ(seen.keys, (std::vector<Pair>{{c->code, c->modifiers}}));
            EXPECT_EQ(redraws, 1);
        } else {
            EXPECT_EQ(seen.keys, std::vector<Pair>{});
            EXPECT_EQ(redraws, 0);
        }
    }
}

TEST_F(EventTest, KeysDeliverTheirCodesAndShiftControlBits) {
    PointAt(20, 20);
    ExpectKeys(*input, std::begin(kKeyCases), std::end(kKeyCases));
}

TEST_F(EventTest, CapsLockChangesTheKeysymButAddsNoModifierBit) {
    PointAt(20, 20);
    harness::TypeKey(*input, XK_Caps_Lock); // locks
    Pump();
    const KeyCase locked[] = {
        {"a", XK_a, 0, 'A', 0},
        {"Control+a", XK_a, ControlMask, 'A', TK_MOD_CONTROL},
        {"1", XK_1, 0, '1', 0},
    };
    ExpectKeys(*input, std::begin(locked), std::end(locked));
}

TEST_F(EventTest, KeyReleaseAndUnhandledTypesAreIgnored) {
    tkKeyDownFunc(OnKey);
    tkMouseDownFunc(OnDown);
    tkMouseUpFunc(OnUp);
    tkMouseMoveFunc(OnMove);
    tkExposeFunc(OnExpose);
    tkReshapeFunc(OnReshape);
    reply = 1;
    drawAllowFlag = 1;
    const int ignored[] = {KeyRelease,     EnterNotify,    LeaveNotify,      FocusIn,
                           GraphicsExpose, NoExpose,       VisibilityNotify, CreateNotify,
                           ReparentNotify, PropertyNotify, ColormapNotify};
    for (int type : ignored) {
        SCOPED_TRACE(type);
        lastEventType = MapNotify;
        XEvent event = OfType(type);
        if (type == KeyRelease) {
            event = Press(xDisplay, w.mainWindow, XK_a);
            event.xkey.type = KeyRelease;
        }
        Send(event);
        EXPECT_EQ(Pump(), std::vector<int>{0});
        EXPECT_EQ(lastEventType, MapNotify);
        EXPECT_EQ(drawAllowFlag, 1);
    }
    {
        SCOPED_TRACE("the server's DestroyNotify of another window of the connection");
        XSetWindowAttributes attributes{};
        attributes.event_mask = StructureNotifyMask;
        const Window other = XCreateWindow(xDisplay, wRoot, 0, 0, 8, 8, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWEventMask, &attributes);
        XDestroyWindow(xDisplay, other);
        lastEventType = MapNotify;
        EXPECT_EQ(Pump(), std::vector<int>{0});
        EXPECT_EQ(lastEventType, MapNotify);
        EXPECT_EQ(drawAllowFlag, 1);
        EXPECT_NE(w.mainWindow, 0u);
    }
    EXPECT_TRUE(seen.keys.empty());
    EXPECT_TRUE(seen.exposes.empty());
    EXPECT_TRUE(seen.reshapes.empty());
    EXPECT_EQ(w.width, kWidth);
}

TEST_F(EventTest, UnsetSlotsAskForNoRedraw) {
    PointAt(30, 40);
    struct {
        const char *name;
        void (*act)(Display *);
        int type;
    } inputs[] = {
        {"key", [](Display *d) { harness::TypeKey(d, XK_a); }, KeyPress},
        {"button press", [](Display *d) { harness::ButtonDown(d, Button1); }, ButtonPress},
        {"motion", [](Display *d) { harness::MovePointer(d, w.mainWindow, 31, 41); }, MotionNotify},
        {"button release", [](Display *d) { harness::ButtonUp(d, Button1); }, ButtonRelease},
    };
    for (const auto &item : inputs) {
        SCOPED_TRACE(item.name);
        lastEventType = -1;
        item.act(*input);
        EXPECT_EQ(Pump(), std::vector<int>{0});
        EXPECT_EQ(lastEventType, item.type);
    }
}

// ---------------------------------------------------------------- mouse

TEST_F(EventTest, ButtonsOneToFiveMapToButtonBits) {
    tkMouseDownFunc(OnDown);
    tkMouseUpFunc(OnUp);
    PointAt(30, 40);
    struct {
        unsigned int button;
        int bits;
        int reply;
    } cases[] = {
        {Button1, TK_BUTTON_LEFT, 1},
        {Button2, TK_BUTTON_MIDDLE, 0},
        {Button3, TK_BUTTON_RIGHT, 7},
        {Button4, 0, 1},
        {Button5, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        seen = Seen{};
        reply = c.reply;
        harness::ButtonDown(*input, c.button);
        EXPECT_EQ(Pump(), std::vector<int>{c.reply});
        EXPECT_EQ(lastEventType, ButtonPress);
        harness::ButtonUp(*input, c.button);
        EXPECT_EQ(Pump(), std::vector<int>{c.reply});
        EXPECT_EQ(lastEventType, ButtonRelease);
        EXPECT_EQ(seen.downs, (std::vector<Triple>{{30, 40, c.bits}}));
        EXPECT_EQ(seen.ups, (std::vector<Triple>{{30, 40, c.bits}}));
    }
}

TEST_F(EventTest, MotionCarriesTheHeldButtons) {
    tkMouseMoveFunc(OnMove);
    struct {
        std::vector<unsigned int> held;
        int bits;
    } cases[] = {
        {{}, 0},
        {{Button1}, TK_BUTTON_LEFT},
        {{Button2}, TK_BUTTON_MIDDLE},
        {{Button3}, TK_BUTTON_RIGHT},
        {{Button1, Button3}, TK_BUTTON_LEFT | TK_BUTTON_RIGHT},
        {{Button1, Button2}, TK_BUTTON_LEFT | TK_BUTTON_MIDDLE},
        {{Button2, Button3}, TK_BUTTON_MIDDLE | TK_BUTTON_RIGHT},
        {{Button1, Button2, Button3}, TK_BUTTON_LEFT | TK_BUTTON_MIDDLE | TK_BUTTON_RIGHT},
        {{Button4}, 0},
    };
    int step = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        ++step;
        PointAt(10, 10);
        for (unsigned int button : c.held)
            harness::ButtonDown(*input, button);
        Pump();
        seen = Seen{};
        reply = step % 2;
        harness::MovePointer(*input, w.mainWindow, 20 + step, 30 + 2 * step);
        EXPECT_EQ(Pump(), std::vector<int>{reply});
        EXPECT_EQ(lastEventType, MotionNotify);
        EXPECT_EQ(seen.moves, (std::vector<Triple>{{20 + step, 30 + 2 * step, c.bits}}));
        for (unsigned int button : c.held)
            harness::ButtonUp(*input, button);
        Pump();
    }
}

// ---------------------------------------------------------------- exposure

struct ExposeRun {
    const char *name;
    const char *queued; // '0'..'9': exposure of the window with that count;
                        // 'o': count 0 for another window; 'm': a motion
    std::vector<int> results;
    int exposeCalls;
};

const ExposeRun kExposeRuns[] = {
    {"CountsTwoOneZero", "210", {1}, 1},        {"TwoCompleteRuns", "00", {1}, 1},
    {"CountNotZeroAlone", "1", {0}, 0},         {"BrokenByMotion", "1m0", {0, 1, 1}, 1},
    {"BrokenByAnotherWindow", "1o", {0, 1}, 1}, {"MotionBetweenRuns", "0m10", {1, 1, 1}, 2},
};

class ExposeRunTest : public EventTest, public testing::WithParamInterface<ExposeRun> {};

TEST_P(ExposeRunTest, CostsOneCallPerCompressedRun) {
    tkExposeFunc(OnExpose);
    tkMouseMoveFunc(OnMove);
    reply = 1;
    drawAllowFlag = 0; // only a completed exposure allows drawing
    for (const char *c = GetParam().queued; *c; ++c) {
        if (*c == 'm')
            Send(Motion(5, 6, 0));
        else if (*c == 'o')
            Send(Exposure(0, wRoot));
        else
            Send(Exposure(*c - '0', w.mainWindow));
    }
    XSync(xDisplay, False);
    std::vector<int> results;
    while (Queued() > 0)
        results.push_back(DoNextEvent());
    EXPECT_EQ(results, GetParam().results);
    EXPECT_EQ(seen.exposes, std::vector<Pair>(GetParam().exposeCalls, Pair{kWidth, kHeight}));
    EXPECT_EQ(drawAllowFlag, GetParam().exposeCalls > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, ExposeRunTest, testing::ValuesIn(kExposeRuns),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EventTest, ExposureWaitsForTheCountZeroEvent) {
    tkExposeFunc(OnExpose);
    drawAllowFlag = 0;
    Send(Exposure(2, w.mainWindow));
    Send(Exposure(1, w.mainWindow));
    XSync(xDisplay, False);
    EXPECT_EQ(DoNextEvent(), 0);
    EXPECT_EQ(Queued(), 0);
    EXPECT_TRUE(seen.exposes.empty());
    EXPECT_EQ(lastEventType, -1);
    EXPECT_EQ(drawAllowFlag, 0);

    Send(Exposure(0, w.mainWindow));
    XSync(xDisplay, False);
    EXPECT_EQ(DoNextEvent(), 1);
    EXPECT_EQ(seen.exposes, (std::vector<Pair>{{kWidth, kHeight}}));
    EXPECT_EQ(lastEventType, Expose);
    EXPECT_EQ(drawAllowFlag, 1);
}

// A real resize: the server sends ConfigureNotify, then an exposure of the
// whole window.
// Only the exposure queued right behind a reshape that asked for a redraw is
// spared a second one; every other completed exposure asks for its own.
struct ResizeCase {
    const char *name;
    bool reshapeSlot;
    bool exposeSlot;
    int drawAllowedBefore;
    std::vector<int> results; // ConfigureNotify, Expose
};

const ResizeCase kResizeCases[] = {
    {"ReshapeSlotDrawingAllowed", true, true, 1, {1, 0}},
    {"NoReshapeSlotDrawingAllowed", false, true, 1, {0, 1}},
    {"ReshapeSlotDrawingDisallowed", true, true, 0, {1, 1}},
    {"NoReshapeSlotDrawingDisallowed", false, true, 0, {0, 1}},
    {"NoExposeSlotReshapeSlot", true, false, 1, {1, 0}},
    {"NoExposeSlotNoReshapeSlot", false, false, 1, {0, 1}},
    {"NoExposeSlotDrawingDisallowed", false, false, 0, {0, 1}},
};

class ResizeTest : public EventTest, public testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeTest, ExposureRightAfterReshapeAsksForNoSecondRedraw) {
    if (GetParam().exposeSlot)
        tkExposeFunc(OnExpose);
    if (GetParam().reshapeSlot)
        tkReshapeFunc(OnReshape);
    drawAllowFlag = GetParam().drawAllowedBefore;
    XResizeWindow(xDisplay, w.mainWindow, 260, 190);
    EXPECT_EQ(Pump(), GetParam().results);
    EXPECT_EQ(w.width, 260);
    EXPECT_EQ(w.height, 190);
    const std::vector<Pair> reshaped =
        GetParam().reshapeSlot ? std::vector<Pair>{{260, 190}} : std::vector<Pair>{};
    EXPECT_EQ(seen.reshapes, reshaped);
    const std::vector<Pair> exposed =
        GetParam().exposeSlot ? std::vector<Pair>{{260, 190}} : std::vector<Pair>{};
    EXPECT_EQ(seen.exposes, exposed);
    EXPECT_EQ(lastEventType, GetParam().exposeSlot ? Expose : ConfigureNotify);
    EXPECT_EQ(drawAllowFlag, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeTest, testing::ValuesIn(kResizeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EventTest, ConfigureTakesTheSizeOnlyAndTouchesNoOverlay) {
    CaptureStdout(); // an overlay resize without an overlay would be an X error report
    Send(Configure(50, 60, 77, 55));
    EXPECT_EQ(Pump(), std::vector<int>{0});
    EXPECT_EQ(lastEventType, ConfigureNotify);
    EXPECT_EQ(w.width, 77);
    EXPECT_EQ(w.height, 55);
    EXPECT_EQ(w.x, kX);
    EXPECT_EQ(w.y, kY);

    tkReshapeFunc(OnReshape);
    Send(Configure(0, 0, 90, 80));
    EXPECT_EQ(Pump(), std::vector<int>{1});
    EXPECT_EQ(seen.reshapes, (std::vector<Pair>{{90, 80}}));
    XSync(xDisplay, False);
    EXPECT_EQ(CapturedStdout(), "");
}

// ---------------------------------------------------------------- map state

TEST_F(EventTest, WithoutExposeSlotEveryExposureAllowsAndAsksForDrawing) {
    // The fixture has handled the exposure of the first mapping with no slot:
    // that alone allows drawing, and no slot call moved lastEventType.
    EXPECT_EQ(lastEventType, -1);
    EXPECT_EQ(drawAllowFlag, 1);
    Send(Exposure(0, w.mainWindow));
    EXPECT_EQ(Pump(), std::vector<int>{1});
    EXPECT_EQ(lastEventType, -1);

    XUnmapWindow(xDisplay, w.mainWindow);
    EXPECT_EQ(Pump(), std::vector<int>{0});
    EXPECT_EQ(lastEventType, UnmapNotify);
    EXPECT_EQ(drawAllowFlag, 0);

    XMapWindow(xDisplay, w.mainWindow);
    XSync(xDisplay, False);
    EXPECT_EQ(DoNextEvent(), 0);
    EXPECT_EQ(lastEventType, MapNotify);
    EXPECT_EQ(drawAllowFlag, 1);
    EXPECT_EQ(Pump(), std::vector<int>{1}); // the mapping's exposure
    EXPECT_EQ(lastEventType, MapNotify);

    XUnmapWindow(xDisplay, w.mainWindow);
    EXPECT_EQ(Pump(), std::vector<int>{0});
    EXPECT_EQ(drawAllowFlag, 0);
}

// ---------------------------------------------------------------- exposures under a manager

// What one DoNextEvent read first, and what it returned.
struct Handled {
    int type;
    int result;
};

// Handles events as they come until one of the type has been handled, then
// whatever is queued behind it; fails after a generous limit.
std::vector<Handled> HandleUntil(int type) {
    std::vector<Handled> handled;
    bool found = false;
    const bool arrived = WaitFor([&] {
        XSync(xDisplay, False);
        while (XPending(xDisplay) > 0) {
            XEvent next;
            XPeekEvent(xDisplay, &next);
            handled.push_back({next.type, DoNextEvent()});
            found = found || next.type == type;
        }
        return found;
    });
    EXPECT_TRUE(arrived) << "no event of type " << type;
    return handled;
}

// Another client's window over part of the main window, mapped and taken
// away again: a real exposure, with no configuration change of ours.
void Damage(Display *input) {
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    XTranslateCoordinates(input, w.mainWindow, DefaultRootWindow(input), 0, 0, &rootX, &rootY,
                          &child);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window cover =
        XCreateWindow(input, DefaultRootWindow(input), rootX + 10, rootY + 10, 60, 40, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(input, cover);
    XSync(input, False);
    XDestroyWindow(input, cover);
    XSync(input, False);
}

struct ExposureCase {
    const char *name;
    bool exposeSlot;
    bool reshapeSlot;
    void (*change)(Display *input); // a configuration change of the toolkit's window, or null
    int changeType;                 // the event that shows the change has arrived
    bool damage;                    // then an exposure of another client's making
    int redraw;                     // what the last exposure handled asks for
};

void Move(Display *) {
    XMoveWindow(xDisplay, w.mainWindow, 40, 30);
}
// Above a window of another client's that it does not overlap.
void Raise(Display *input) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window other =
        XCreateWindow(input, DefaultRootWindow(input), 500, 400, 20, 20, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(input, other);
    XSync(input, False);
    XRaiseWindow(xDisplay, w.mainWindow);
}
void Resize(Display *) {
    XResizeWindow(xDisplay, w.mainWindow, 260, 190);
}

const ExposureCase kExposureCases[] = {
    // A move or restack brings no exposure; the one that comes later is drawn.
    {"MoveThenDamage", true, true, Move, ConfigureNotify, true, 1},
    {"RaiseThenDamage", true, true, Raise, ConfigureNotify, true, 1},
    // A resize's own exposure: drawn once, by the reshape when there is one.
    {"ResizeWithoutReshapeSlot", true, false, Resize, Expose, false, 1},
    {"ResizeWithReshapeSlot", true, true, Resize, Expose, false, 0},
    // Without any slot, exposures still draw.
    {"NoSlotDamage", false, false, nullptr, 0, true, 1},
    {"NoSlotResize", false, false, Resize, Expose, false, 1},
};

class ExposureTest : public harness::ToolkitWindowTest<ServerPreset::Glx>,
                     public testing::WithParamInterface<std::tuple<ExposureCase, bool>> {
  protected:
    ExposureTest() : ToolkitWindowTest({kX, kY, kWidth, kHeight}) {}
    void SetUp() override {
        seen = Seen{};
        // openbox, a reparenting manager; it forks before any connection of ours.
        if (std::get<1>(GetParam()))
            manager = std::make_unique<harness::WindowManager>(
                std::vector<std::string>{"openbox", "--sm-disable"});
        input = std::make_unique<harness::Connection>();
        ASSERT_NO_FATAL_FAILURE(ToolkitWindowTest::SetUp());
        const ExposureCase &c = std::get<0>(GetParam());
        if (c.exposeSlot)
            tkExposeFunc(OnExpose);
        if (c.reshapeSlot)
            tkReshapeFunc(OnReshape);
        ASSERT_TRUE(harness::WaitViewable(*input, w.mainWindow));
        HandleUntil(Expose); // the first mapping's, which allows drawing
    }
    void TearDown() override {
        tkCloseWindow();
        input.reset();
        manager.reset();
    }
    std::unique_ptr<harness::WindowManager> manager;
    std::unique_ptr<harness::Connection> input;
};

TEST_P(ExposureTest, EveryCompletedExposureIsDrawnButTheOneBehindAReshape) {
    const ExposureCase &c = std::get<0>(GetParam());
    ASSERT_EQ(drawAllowFlag, 1);
    seen = Seen{};
    std::vector<Handled> handled;
    if (c.change) {
        c.change(*input);
        handled = HandleUntil(c.changeType);
    }
    if (c.damage) {
        Damage(*input);
        handled = HandleUntil(Expose);
    }
    int last = -1;
    for (const Handled &h : handled)
        if (h.type == Expose)
            last = h.result;
    const bool underManager = std::get<1>(GetParam());
    if (underManager && c.redraw == 0) {
        // A manager may resize its frame in a request of its own, so that the
        // exposure is not yet queued behind the reshape: one redraw too many
        // is then the price, never an exposure left unpainted.
        EXPECT_TRUE(last == 0 || last == 1) << last;
    } else {
        EXPECT_EQ(last, c.redraw);
    }
    EXPECT_EQ(drawAllowFlag, 1);
    EXPECT_EQ(seen.exposes.empty(), !c.exposeSlot);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExposureTest,
                         testing::Combine(testing::ValuesIn(kExposureCases),
                                          testing::Values(false, true)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "UnderManager" : "BareServer");
                         });

// ---------------------------------------------------------------- messages

TEST_F(EventTest, MessageWithoutTheDeleteAtomFirstIsIgnored) {
    const Atom takeFocus = XInternAtom(xDisplay, "WM_TAKE_FOCUS", False);
    const long deleteAtom = static_cast<long>(deleteWindowAtom);
    ASSERT_NE(deleteWindowAtom, 0u);
    Send(Message(xDisplay, w.mainWindow, "WM_PROTOCOLS", static_cast<long>(takeFocus), 0));
    Send(Message(xDisplay, w.mainWindow, "WM_PROTOCOLS", 0, deleteAtom));
    EXPECT_EQ(Pump(), (std::vector<int>{0, 0}));
    EXPECT_EQ(lastEventType, ClientMessage);
}

// ---------------------------------------------------------------- overlay

class OverlayEventTest : public EventTest {
  protected:
    void SetUp() override {
        Inject().overlay = true;
        EventTest::SetUp();
    }
    unsigned int Mode() const override { return TK_MODE_OVERLAY; }
};

TEST_F(OverlayEventTest, OverlayIsResizedBeforeTheReshapeSlotRuns) {
    ASSERT_TRUE(w.mode & TK_MODE_OVERLAY);
    ASSERT_NE(w.overlayWindow, 0u);
    tkReshapeFunc(OnReshape);
    XMoveResizeWindow(xDisplay, w.mainWindow, 10, 20, 260, 190);
    Pump();
    EXPECT_EQ(seen.reshapes, (std::vector<Pair>{{260, 190}}));
    EXPECT_EQ(seen.overlaySizes, (std::vector<Pair>{{260, 190}}));
    EXPECT_EQ(w.x, kX);
    EXPECT_EQ(w.y, kY);

    // An exact record: the overlay follows the event's size, not the window's.
    // (The shrunk overlay uncovers part of the main window: an exposure follows.)
    Send(Configure(0, 0, 77, 55));
    const std::vector<int> results = Pump();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front(), 1);
    EXPECT_EQ(seen.overlaySizes.back(), (Pair{77, 55}));
}

// ---------------------------------------------------------------- the loop

// The loop's own tests start with no window in the test process: the child
// makes it, so that it owns the only connection to the server until it runs.
class LoopTest : public harness::XServerTest<ServerPreset::Glx> {};

std::string trace; // in the child: what the callbacks saw, in order
int passes = 0;    // in the child: idle calls so far

[[noreturn]] void Finish(int status) {
    std::fputs(trace.c_str(), stderr);
    _exit(status);
}

void TraceDisplay() {
    trace += 'D';
}
void TraceExpose(int, int) {
    trace += 'X';
}
void TraceReshape(int, int) {
    trace += 'R';
}
// Escape ends the child; 'c' asks for no redraw, every other key does.
int TraceKey(int key, int) {
    if (key == TK_KEY_ESCAPE)
        Finish(0);
    trace += static_cast<char>(key);
    return key != 'c';
}

void SendKey(KeySym keysym) {
    Send(Press(xDisplay, w.mainWindow, keysym));
}

// Opens the window and handles what its mapping sent, with the expose slot
// set if asked; the first exposure allows drawing either way.
void OpenAndSettle(bool exposeSlot) {
    tkInitPosition(0, 0, kWidth, kHeight);
    if (!tkInitWindow("loop")) {
        _exit(100);
    }
    if (exposeSlot)
        tkExposeFunc(TraceExpose);
    XSync(xDisplay, False);
    while (XPending(xDisplay) > 0)
        DoNextEvent();
    if (drawAllowFlag != 1)
        _exit(101);
    trace.clear();
}

TEST_F(LoopTest, WithoutWindowEndsWithStatusOne) {
    harness::ChildResult r = harness::RunInChild([]() -> int { tkExec(); });
    EXPECT_TRUE(r.Exited(1)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(LoopTest, WindowClosedByCallbackEndsWithStatusOne) {
    // Closed by the idle callback: the same pass must not poll the closed connection.
    harness::ChildResult r = harness::RunInChild([]() -> int {
        OpenAndSettle(true);
        tkDisplayFunc(TraceDisplay);
        tkIdleFunc([] {
            trace += 'I';
            std::fputs(trace.c_str(), stderr);
            tkCloseWindow();
        });
        tkExec();
    });
    EXPECT_TRUE(r.Exited(1)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "I");

    // Closed by a key callback that asks for a redraw, in a blocking pass.
    r = harness::RunInChild([]() -> int {
        OpenAndSettle(true);
        tkDisplayFunc(TraceDisplay);
        tkKeyDownFunc([](int, int) {
            std::fputs("K", stderr);
            tkCloseWindow();
            return 1;
        });
        SendKey(XK_a);
        XSync(xDisplay, False);
        tkExec();
    });
    EXPECT_TRUE(r.Exited(1)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "K");

    // Closed by a key callback while the idle path handles the queued events:
    // the key behind it is not read from the closed connection.
    r = harness::RunInChild([]() -> int {
        OpenAndSettle(true);
        tkDisplayFunc(TraceDisplay);
        tkIdleFunc([] {});
        tkKeyDownFunc([](int, int) {
            std::fputs("K", stderr);
            tkCloseWindow();
            return 1;
        });
        SendKey(XK_a);
        SendKey(XK_b);
        XSync(xDisplay, False);
        tkExec();
    });
    EXPECT_TRUE(r.Exited(1)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "K");

    // Closed by the reshape callback of a resize whose exposure is queued behind it.
    r = harness::RunInChild([]() -> int {
        OpenAndSettle(true);
        tkDisplayFunc(TraceDisplay);
        tkReshapeFunc([](int, int) {
            std::fputs("R", stderr);
            tkCloseWindow();
        });
        XResizeWindow(xDisplay, w.mainWindow, 260, 190);
        XSync(xDisplay, False);
        tkExec();
    });
    EXPECT_TRUE(r.Exited(1)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "R");
}

// Without an idle callback each pass waits for one event and draws only when
// that event asked for it and drawing is allowed.
TEST_F(LoopTest, BlockingPassDrawsOnlyWhenAllowedAndAsked) {
    harness::ChildResult r = harness::RunInChild([]() -> int {
        OpenAndSettle(false);
        tkDisplayFunc(TraceDisplay);
        tkKeyDownFunc(TraceKey);
        XUnmapWindow(xDisplay, w.mainWindow); // not allowed from here
        SendKey(XK_a);                        // asks
        XMapWindow(xDisplay, w.mainWindow);   // allowed, asks for nothing; its exposure asks
        SendKey(XK_b);                        // asks
        SendKey(XK_c);                        // does not ask
        SendKey(XK_Escape);
        XSync(xDisplay, False);
        tkExec();
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "aDbDc");
}

TEST_F(LoopTest, ExposureRunAndResizeEachDrawOnce) {
    harness::ChildResult r = harness::RunInChild([]() -> int {
        OpenAndSettle(true);
        tkDisplayFunc(TraceDisplay);
        tkReshapeFunc(TraceReshape);
        tkKeyDownFunc(TraceKey);
        Send(Exposure(2, w.mainWindow));
        Send(Exposure(1, w.mainWindow));
        Send(Exposure(0, w.mainWindow));
        XResizeWindow(xDisplay, w.mainWindow, 260, 190); // ConfigureNotify, then Expose
        SendKey(XK_Escape);
        XSync(xDisplay, False);
        tkExec();
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "XDRDX");
}

// With an idle callback every pass runs it, takes every event already
// waiting (not those that arrive meanwhile), never waits, and draws whatever
// the events' callbacks returned.
TEST_F(LoopTest, IdlePassTakesTheWaitingEventsAndNeverWaits) {
    harness::ChildResult r = harness::RunInChild([]() -> int {
        OpenAndSettle(true);
        tkDisplayFunc(TraceDisplay);
        tkKeyDownFunc([](int key, int) {
            trace += static_cast<char>(key);
            if (key == 'a') {
                SendKey(XK_x); // arrives during the pass: waits for the next
                XSync(xDisplay, False);
            }
            return 0;
        });
        tkIdleFunc([] {
            trace += 'I';
            if (++passes == 1) {
                SendKey(XK_a);
                SendKey(XK_b);
                SendKey(XK_c);
                XSync(xDisplay, False); // all three are queued now
            } else if (passes == 8) {
                Finish(0); // reached only if the empty passes did not wait
            }
        });
        tkExec();
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "IabcDIxDIDIDIDIDIDI");
}

TEST_F(LoopTest, UnmapStopsTheDisplayWhileIdleKeepsRunning) {
    harness::ChildResult r = harness::RunInChild([]() -> int {
        OpenAndSettle(true);
        tkDisplayFunc(TraceDisplay);
        tkIdleFunc([] {
            trace += 'I';
            ++passes;
            if (passes == 1) {
                XUnmapWindow(xDisplay, w.mainWindow);
                XSync(xDisplay, False);
            } else if (passes == 4) {
                XMapWindow(xDisplay, w.mainWindow); // MapNotify, then Expose
                XSync(xDisplay, False);
            } else if (passes == 7) {
                Finish(0);
            }
        });
        tkExec();
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "IIIIXDIDIDI");
}

// The idle slot is read once at the start of a pass: clearing it inside the
// idle callback still lets that pass poll; the next one waits. Set again by a
// key callback, it runs from the next pass.
TEST_F(LoopTest, SlotChangesTakeEffectFromTheNextPass) {
    harness::ChildResult r = harness::RunInChild([]() -> int {
        OpenAndSettle(true);
        tkDisplayFunc(TraceDisplay);
        tkKeyDownFunc([](int key, int) {
            trace += static_cast<char>(key);
            if (key == 'a') {
                SendKey(XK_b); // for the next pass, which waits for it
                XSync(xDisplay, False);
            }
            if (key == 'b')
                tkIdleFunc([] {
                    trace += 'J';
                    Finish(0);
                });
            return 0;
        });
        tkIdleFunc([] {
            trace += 'I';
            tkIdleFunc(nullptr);
            SendKey(XK_a);
            XSync(xDisplay, False);
        });
        tkExec();
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "IaDbJ");
}

// A set-up that failed after connecting leaves no main window: the loop
// ends at once with status 1, whether it would wait for an event or poll.
TEST_F(LoopTest, FailedSetUpEndsTheLoopWithStatusOne) {
    struct {
        const char *name;
        void (*prepare)(); // in the child, before tkInitWindow
        const char *message;
        bool xError = false; // the server's refusal is reported on stdout
    } cases[] = {
        {"NoGlx", [] { Inject().noExtension = true; }, "No glx extension!\n"},
        {"NoVisual", [] { Inject().onlyDoubleBuffered = true; }, "Window type not found!\n"},
        {"NoContext", [] { Inject().failCreateContext = harness::glx::kEveryCall; },
         "Can't create a context!\n"},
        {"NoWindow", [] { tkInitPosition(0, 0, 0, kHeight); }, "Can't create a window!\n", true},
        {"NotCurrent", [] { Inject().failMakeCurrent = harness::glx::kEveryCall; },
         "Can't make window current drawable!\n"},
    };
    for (const auto &c : cases) {
        for (const bool idle : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (idle ? " idle" : " blocking"));
            harness::ChildResult r = harness::RunInChild([idle, prepare = c.prepare]() -> int {
                prepare();
                if (tkInitWindow("loop"))
                    return 100;
                if (!xDisplay)
                    return 101; // the connection must stay open for this case
                if (idle)
                    tkIdleFunc([] { _exit(7); });
                tkExec();
            });
            EXPECT_TRUE(r.Exited(1)) << r.Describe();
            if (!c.xError) {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(r.err, c.message);
        }
    }
}

// A pointer flood of about a thousand motions a second against an idle
// callback that takes 10 ms a frame: an Escape typed after the flood is
// handled in the pass that first finds it queued. Counted in passes.
constexpr const char *kEscapeSent = "CAPSHEET_ESCAPE_SENT";

TEST_F(LoopTest, InputNeverPilesUpBehindASlowIdleCallback) {
    harness::ChildOptions options;
    options.timeout = std::chrono::seconds(60); // a backlog drains slowly: let it report
    harness::ChildProcess child = harness::ChildProcess::Start(
        []() -> int {
            OpenAndSettle(true);
            static Atom sent = XInternAtom(xDisplay, kEscapeSent, False);
            static int sentPass = -1; // first pass whose round trip saw Escape sent
            tkDisplayFunc(TraceDisplay);
            tkMouseMoveFunc([](int, int, int) { return 0; });
            tkKeyDownFunc([](int key, int) -> int {
                if (key != TK_KEY_ESCAPE)
                    return 0;
                // Handled before any round trip saw it sent: no lag at all.
                std::fprintf(stderr, "%d", sentPass < 0 ? 0 : passes - sentPass);
                _exit(0);
            });
            tkIdleFunc([] {
                ++passes;
                const timespec frame = {0, 10 * 1000 * 1000};
                nanosleep(&frame, nullptr);
                if (sentPass >= 0)
                    return;
                // A round trip: whatever the server sent before its reply is queued now.
                Atom type = None;
                int format = 0;
                unsigned long count = 0;
                unsigned long after = 0;
                unsigned char *data = nullptr;
                XGetWindowProperty(xDisplay, wRoot, sent, 0, 1, False, AnyPropertyType, &type,
                                   &format, &count, &after, &data);
                if (data)
                    XFree(data);
                if (count > 0)
                    sentPass = passes;
            });
            harness::NotifyParent(std::to_string(w.mainWindow));
            tkExec();
        },
        options);
    const std::string line = child.ReadLine();
    ASSERT_NE(line, "") << child.Wait().Describe();
    const Window window = std::stoul(line);
    {
        harness::Connection x;
        ASSERT_TRUE(harness::WaitViewable(x, window));
        for (int i = 0; i < 1000; ++i) {
            harness::MovePointer(x, window, 10 + i % 150, 10 + (i / 150) * 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        harness::TypeKey(x, XK_Escape);
        const long one = 1;
        XChangeProperty(x, DefaultRootWindow(x.get()), XInternAtom(x, kEscapeSent, False),
                        XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&one), 1);
        XSync(x, False);
    }
    harness::ChildResult r = child.Wait();
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    // Passes between the one that found Escape queued and the one that handled it.
    EXPECT_EQ(r.err, "0");
}

// A window manager's message, sent by another client; a key press after it
// ends the child with status 5 if the message did not.
struct MessageCase {
    const char *name;
    const char *type;
    const char *first; // atom name of data item 0, null for 0
    bool deleteSecond; // the delete atom in data item 1
    int status;
};

const MessageCase kMessageCases[] = {
    {"DeleteWindow", "WM_PROTOCOLS", "WM_DELETE_WINDOW", false, 0},
    {"DeleteWindowWithAnyType", "CAPSHEET_TEST_MESSAGE", "WM_DELETE_WINDOW", false, 0},
    {"OtherProtocol", "WM_PROTOCOLS", "WM_TAKE_FOCUS", false, 5},
    {"DeleteAtomNotFirst", "WM_PROTOCOLS", nullptr, true, 5},
};

class MessageTest : public LoopTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(MessageTest, OnlyTheDeleteAtomFirstEndsTheLoop) {
    harness::ChildProcess child = harness::ChildProcess::Start([]() -> int {
        OpenAndSettle(true);
        tkKeyDownFunc([](int, int) -> int { _exit(5); });
        harness::NotifyParent(std::to_string(w.mainWindow));
        tkExec();
    });
    const std::string line = child.ReadLine();
    ASSERT_NE(line, "") << child.Wait().Describe();
    const Window window = std::stoul(line);
    {
        harness::Connection x;
        // A child that the message ends may destroy its window before the
        // server takes the press: that BadWindow is the child's exit, not a fault.
        harness::ErrorTrap trap(x);
        const MessageCase &c = GetParam();
        const long first = c.first ? static_cast<long>(XInternAtom(x, c.first, False)) : 0;
        const long second =
            c.deleteSecond ? static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False)) : 0;
        XEvent message = Message(x, window, c.type, first, second);
        XSendEvent(x, window, False, NoEventMask, &message);
        XEvent press = Press(x, window, XK_q);
        XSendEvent(x, window, False, NoEventMask, &press);
        XSync(x, False);
        if (c.status != 0) {
            EXPECT_FALSE(trap.Caught()); // the window lived until the press
        }
    }
    harness::ChildResult r = child.Wait();
    EXPECT_TRUE(r.Exited(GetParam().status)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageTest, testing::ValuesIn(kMessageCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoopTest, EscapeQuitsThroughTheAuxiliaryBinding) {
    harness::ChildProcess child = harness::ChildProcess::Start([]() -> int {
        auxInitPosition(0, 0, kWidth, kHeight);
        if (!auxInitWindow("loop"))
            return 100;
        harness::NotifyParent(std::to_string(auxXWindow()));
        auxMainLoop([] {});
    });
    const std::string line = child.ReadLine();
    ASSERT_NE(line, "") << child.Wait().Describe();
    const Window window = std::stoul(line);
    {
        harness::Connection x;
        ASSERT_TRUE(harness::WaitViewable(x, window));
        harness::MovePointer(x, window, 50, 50);
        harness::TypeKey(x, XK_a); // not bound
        harness::TypeKey(x, XK_Escape);
    }
    harness::ChildResult r = child.Wait();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

KeySym remappedKey = NoSymbol; // set before the child starts

// A key given a new keysym translates by it once the MappingNotify has been
// handled. With Xlib's keyboard extension off, the client's keymap is only
// what XRefreshKeyboardMapping reloads.
TEST_F(LoopTest, RemappedKeyTranslatesByTheNewMapping) {
    struct {
        const char *setting;
        KeySym key; // one key per case: the server keeps the first case's remapping
    } cases[] = {{"XKB_DISABLE=1", XK_F1}, {"XKB_DISABLE", XK_F2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        remappedKey = c.key;
        harness::ChildOptions options;
        options.env = {c.setting};
        harness::ChildResult r = harness::RunInChild(
            []() -> int {
                OpenAndSettle(false);
                static int delivered = 0;
                tkKeyDownFunc([](int key, int) {
                    delivered = key;
                    return 0;
                });
                const KeyCode code = XKeysymToKeycode(xDisplay, remappedKey);
                XEvent press = Press(xDisplay, w.mainWindow, remappedKey);
                Send(press);
                Pump();
                if (delivered != 0)
                    return 102;
                KeySym remapped[2] = {XK_x, XK_X};
                XChangeKeyboardMapping(xDisplay, code, 2, remapped, 1);
                Pump();
                if (lastEventType != MappingNotify)
                    return 103;
                Send(press);
                Pump();
                return delivered;
            },
            options);
        EXPECT_TRUE(r.Exited('x')) << r.Describe();
    }
}

// ---------------------------------------------------------------- what an event costs

// Beside its time, the dispatch of an event costs no GL or GLX call and no heap
// allocation: through the auxiliary layer's bindings, as an interactive program
// has them, for each kind of event the benchmarks time. A batch is wholly in
// the X library's queue before the count starts, so what the X library spends
// reading it is left out; a batch before it loads what the first use loads
// (the keyboard map).
int boundCalls = 0;

void OnBoundKey() {
    ++boundCalls;
}
void OnBoundMouse(AUX_EVENTREC *) {
    ++boundCalls;
}
void OnBoundExpose(int, int) {
    ++boundCalls;
}

constexpr int kCostBatch = 60;
constexpr int kCostExposeRun = 4; // counts 3 .. 0, one bound call a run

struct CostCase {
    const char *name;
    std::function<void()> queue; // sends one batch
    int bound;                   // bound functions called per batch
};

const CostCase kCostCases[] = {
    {"MotionNotify, left button held",
     [] {
         for (int i = 0; i < kCostBatch; ++i)
             Send(Motion(i % kWidth, 10, Button1Mask));
     },
     kCostBatch},
    {"KeyPress",
     [] {
         for (int i = 0; i < kCostBatch; ++i)
             Send(Press(xDisplay, w.mainWindow, XK_a));
     },
     kCostBatch},
    {"ButtonPress",
     [] {
         XEvent press = OfType(ButtonPress);
         press.xbutton.root = wRoot;
         press.xbutton.button = Button1;
         press.xbutton.same_screen = True;
         for (int i = 0; i < kCostBatch; ++i) {
             press.xbutton.x = i % kWidth;
             Send(press);
         }
     },
     kCostBatch},
    // Each run led by a KeyRelease, which the loop ignores, so that the
    // compression cannot merge the runs.
    {"runs of four Exposes",
     [] {
         for (int run = 0; run < kCostBatch / (kCostExposeRun + 1); ++run) {
             Send(OfType(KeyRelease));
             for (int count = kCostExposeRun - 1; count >= 0; --count)
                 Send(Exposure(count, w.mainWindow));
         }
     },
     kCostBatch / (kCostExposeRun + 1)},
};

using EventCostTest = harness::ToolkitTest<ServerPreset::Glx>;

// The counts below would pass without counting: each sees what it counts, the
// allocations of this thread only.
TEST_F(EventCostTest, TheCountsSeeACallAndAnAllocation) {
    const unsigned long allocations = harness::ThreadAllocations();
    void *volatile block = std::malloc(16);
    std::free(block);
    EXPECT_EQ(harness::ThreadAllocations() - allocations, 1u);

    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::thread other([&go, &done] {
        while (!go)
            std::this_thread::yield();
        void *volatile its = std::malloc(16);
        std::free(its);
        done = true;
    });
    const unsigned long before = harness::ThreadAllocations();
    go = true;
    while (!done)
        std::this_thread::yield();
    EXPECT_EQ(harness::ThreadAllocations(), before);
    other.join();

    glFlush();
    EXPECT_EQ(Calls().sequence, std::vector<std::string>{"glFlush"});
}

TEST_F(EventCostTest, DispatchCallsNoGlAndAllocatesNothing) {
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_SINGLE | AUX_MODE_DEPTH);
    auxInitPosition(0, 0, kWidth, kHeight);
    ASSERT_TRUE(auxInitWindow("cost"));
    for (int key : {'a', 'b', 'c'})
        auxKeyFunc(key, OnBoundKey);
    for (int mode : {AUX_EVENT_MOUSEDOWN, AUX_EVENT_MOUSEUP, AUX_EVENT_MOUSELOC})
        for (int button : {AUX_BUTTON_LEFT, AUX_BUTTON_RIGHT, AUX_BUTTON_MIDDLE})
            auxMouseFunc(button, mode, OnBoundMouse);
    auxExposeFunc(OnBoundExpose);
    Pump();
    for (const CostCase &c : kCostCases) {
        SCOPED_TRACE(c.name);
        c.queue();
        Pump();
        c.queue();
        XSync(xDisplay, False);
        const int bound = boundCalls;
        const size_t calls = Calls().sequence.size();
        const unsigned long allocations = harness::ThreadAllocations();
        while (Queued() > 0)
            DoNextEvent();
        const unsigned long allocated = harness::ThreadAllocations() - allocations;
        EXPECT_EQ(boundCalls - bound, c.bound);
        EXPECT_EQ(allocated, 0u);
        const std::vector<std::string> made(Calls().sequence.begin() + calls,
                                            Calls().sequence.end());
        EXPECT_EQ(made, std::vector<std::string>{});
    }
}

} // namespace
