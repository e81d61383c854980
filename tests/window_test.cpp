// SPDX-License-Identifier: MIT
// window_test.cpp - the core's window: the attribute list, the obtained mode,
// creation with each of its failures, the map wait, the window-manager
// properties, teardown and reopening, and the X error report.
//
// Results are read back from the server on a second connection, or from the
// GLX wraps' record; the toolkit's own record is only consulted for handles.
#include "harness/capture.h"
#include "harness/child.h"
#include "harness/glxwrap.h"
#include "harness/toolkit.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "private.h"

#include <X11/Xatom.h>
#include <X11/Xlibint.h> // XESetErrorString
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What holds on either kind of context: the server that gives it, the mode
// that asks for it, and whether what GL draws there can be read back (an
// indirect context on this server draws nothing that can). Outside the
// anonymous namespace, so that the test names carry the bare type names.
struct DirectContext {
    // These members are compile-time constants because EachContextTest passes kPreset on as a
    // template argument, so the server is chosen per type rather than at run time.
    static constexpr harness::ServerPreset kPreset = harness::ServerPreset::Glx;
    static constexpr unsigned int kMode = TK_MODE_DEPTH;
    static constexpr bool kReadBack = true;
};
struct IndirectContext {
    static constexpr harness::ServerPreset kPreset = harness::ServerPreset::IndirectGlx;
    // The indirect bit is the sole difference from DirectContext::kMode. The DirectColor test
    // masks it out of kMode and compares it with the obtained mode, so the preset and the mode
    // have to change together.
    static constexpr unsigned int kMode = TK_MODE_INDIRECT | TK_MODE_DEPTH;
    static constexpr bool kReadBack = false;
};

namespace {

using harness::CapturedStderr;
using harness::CapturedStdout;
using harness::CaptureStderr;
using harness::CaptureStdout;
using harness::ErrorReport;
using harness::ErrorText;
using harness::ServerPreset;
using harness::glx::Calls;
using harness::glx::Inject;
using harness::glx::kEveryCall;

// The same list is spelled out in names where the real visual is looked up: level 0, RGBA, at
// least one bit each of red, green, blue and depth, then the terminating None. RGBA is a flag
// without a value, which is why 4 is followed directly by 8.
const std::vector<int> kDepthList = {3, 0, 4, 8, 1, 9, 1, 10, 1, 12, 1, 0};

using harness::Children;
using harness::ResetToolkit;

using WindowTest = harness::ToolkitTest<ServerPreset::Glx>;
using IndirectWindowTest = harness::ToolkitTest<ServerPreset::IndirectGlx>;
using NoGlxWindowTest = harness::ToolkitTest<ServerPreset::NoGlx>;

// A typed suite: each test written with it runs once for every type in ContextKinds, against the
// server that type names. The test body reads the remaining differences through TypeParam.
template <typename Context>
class EachContextTest : public harness::ToolkitTest<Context::kPreset> {};
using ContextKinds = ::testing::Types<DirectContext, IndirectContext>;
// Numbered as gtest numbers them, which CMake's test discovery expects.
struct ContextNumber {
    template <typename Context> static std::string GetName(int number) {
        return std::to_string(number);
    }
};
TYPED_TEST_SUITE(EachContextTest, ContextKinds, ContextNumber);

// The result of one toolkit call together with what it printed. Set-up failures are expected in
// err, and reports of X errors in out, so tests check the two apart.
struct Output {
    int result;
    std::string out;
    std::string err;
};

// Runs one toolkit call with standard output and standard error captured.
Output Captured(const std::function<int()> &call) {
    // Both captures must be running before the call and are collected after it. An X error raised
    // by a request that is still buffered would be printed after collection and missed, so callers
    // interested in errors put an XSync inside the call.
    CaptureStdout();
    CaptureStderr();
    const int result = call();
    Output output;
    output.result = result;
    output.out = CapturedStdout();
    output.err = CapturedStderr();
    return output;
}

// Any text that shows up in out is an X error report or stray output, so a clean creation is
// expected to give two empty strings.
Output InitWindow(const char *title = "t") {
    return Captured([title] { return tkInitWindow(title); });
}

// Each context GLX made must be destroyed exactly once, and no null one.
void ExpectEachContextDestroyedOnce() {
    // Failed creations are recorded with a null result and are left out here. If the toolkit
    // passed a null context to the destroy call, the two lists would therefore differ.
    std::vector<GLXContext> made;
    for (const auto &call : Calls().createContext) {
        if (call.result) {
            made.push_back(call.result);
        }
    }
    // A copy is sorted, so the recorded order stays available to other checks. Sorting is needed
    // because teardown runs the other way round: with an overlay the main context is made first
    // and destroyed last. Comparing the whole lists catches a missed context as well as one
    // destroyed twice.
    std::vector<GLXContext> destroyed = Calls().destroyContext;
    std::sort(made.begin(), made.end());
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, made);
}

// Checks the toolkit's own record and nothing on the server. Callers pair it with a comparison of
// the root window's children, since an emptied record alone would not show that the window is
// gone.
void ExpectNoWindowResources() {
    EXPECT_EQ(w.mainWindow, 0u);
    EXPECT_EQ(w.mainContext, nullptr);
    EXPECT_EQ(w.mainColormap, 0u);
    EXPECT_EQ(w.mainVisual, nullptr);
    EXPECT_EQ(w.overlayWindow, 0u);
    EXPECT_EQ(w.overlayContext, nullptr);
    EXPECT_EQ(w.overlayColormap, 0u);
    EXPECT_EQ(w.overlayVisual, nullptr);
    // The mode outlives a failed attempt, but its overlay bit must not, because it would claim an
    // overlay that no longer exists.
    EXPECT_FALSE(w.mode & TK_MODE_OVERLAY);
}

// Asks the server for a window's parent and gives 0 if the query fails. The root window also
// yields 0, as it has no parent.
Window Parent(Display *display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
        return 0;
    }
    // Xlib allocates the child list whether or not the caller wants it, so it is released even
    // though the parent is all that is used.
    XFree(children);
    return parent;
}

// ------------------------------------------------------------ visual choice

struct ListCase {
    // One requested mode with the exact attribute list that glXChooseVisual must receive for it.
    // The order counts too, since the lists are compared element by element.
    const char *name;
    unsigned int mode;
    std::vector<int> list;
    bool direct; // the context request's direct flag
};

TEST_F(WindowTest, AttributeListFollowsTheModeBits) {
    const ListCase cases[] = {
        {"initial record", 0, {3, 0, 4, 8, 1, 9, 1, 10, 1, 0}, true},
        {"depth, the report's request", TK_MODE_DEPTH, kDepthList, true},
        {"double and depth",
         TK_MODE_DOUBLE | TK_MODE_DEPTH,
         {3, 0, 5, 4, 8, 1, 9, 1, 10, 1, 12, 1, 0},
         true},
        {"index ignores alpha and accumulation",
         TK_MODE_INDEX | TK_MODE_ALPHA | TK_MODE_ACCUM,
         {3, 0, 2, 1, 0},
         true},
        {"longest list",
         TK_MODE_DOUBLE | TK_MODE_ALPHA | TK_MODE_ACCUM | TK_MODE_DEPTH | TK_MODE_STENCIL,
         {3, 0, 5, 4, 8, 1, 9, 1, 10, 1, 11, 1, 14, 1, 15, 1, 16, 1, 17, 1, 12, 1, 13, 1, 0},
         true},
        {"accumulation without alpha has no accumulation alpha",
         TK_MODE_ACCUM,
         {3, 0, 4, 8, 1, 9, 1, 10, 1, 14, 1, 15, 1, 16, 1, 0},
         true},
        {"alpha", TK_MODE_ALPHA, {3, 0, 4, 8, 1, 9, 1, 10, 1, 11, 1, 0}, true},
        {"stencil after depth",
         TK_MODE_STENCIL | TK_MODE_DEPTH,
         {3, 0, 4, 8, 1, 9, 1, 10, 1, 12, 1, 13, 1, 0},
         true},
        {"index with depth and stencil",
         TK_MODE_INDEX | TK_MODE_DEPTH | TK_MODE_STENCIL,
         {3, 0, 2, 1, 12, 1, 13, 1, 0},
         true},
        {"indirect changes only the context request", TK_MODE_INDIRECT | TK_MODE_DEPTH, kDepthList,
         false},
        {"overlay bit removed before the choice", TK_MODE_OVERLAY | TK_MODE_DEPTH, kDepthList,
         true},
        {"meaningless bits ignored", TK_MODE_DEPTH | 0x80 | 0x100 | 0x400 | 0x80000000u, kDepthList,
         true},
    };
    // The toolkit is not reset between the cases, so one connection serves them all. Each case
    // overwrites the mode and clears the call record, which keeps the counts below at one per
    // attempt.
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Stop right after the context request: only the requests matter here.
        harness::glx::Reset();
        Inject().failCreateContext = kEveryCall;
        tkInitDisplayMode(c.mode);
        const Output o = InitWindow();
        EXPECT_EQ(o.result, 0);
        ASSERT_EQ(Calls().chooseVisual.size(), 1u);
        // Checked before looking at whether a visual was found, so the list is verified even for a
        // combination that this server has no visual for.
        EXPECT_EQ(Calls().chooseVisual[0].attributes, c.list);
        // Whether a visual exists depends on the server. With one, the attempt gets as far as the
        // context request and is stopped there by the injected failure; without one it ends
        // earlier, with the other message and no context request to inspect.
        if (Calls().chooseVisual[0].answered) {
            EXPECT_EQ(o.err, "Can't create a context!\n");
            ASSERT_EQ(Calls().createContext.size(), 1u);
            EXPECT_EQ(Calls().createContext[0].direct, c.direct);
            EXPECT_EQ(Calls().createContext[0].share, nullptr);
        } else {
            EXPECT_EQ(o.err, "Window type not found!\n");
        }
    }
}

// ------------------------------------------------------------ obtained mode

struct ObtainedCase {
    // One request and the visual attributes it is answered with. The expected mode follows from
    // those attributes and the kind of context, not from the requested bits: alpha requested on a
    // visual with alpha size 0 must come back without the alpha bit.
    const char *name;
    unsigned int requested;
    std::map<int, int> config; // over a plain visual: single, RGBA, depth only
    bool indirect;
    unsigned int expected;
};

TEST_F(WindowTest, ObtainedModeIsRebuiltFromTheVisualAndContext) {
    // The baseline that every case starts from. It names each attribute a case may change, so the
    // outcome does not depend on what the server's real visual happens to offer.
    const std::map<int, int> plain = {
        {GLX_DOUBLEBUFFER, 0},     {GLX_RGBA, 1},
        {GLX_ALPHA_SIZE, 0},       {GLX_ACCUM_RED_SIZE, 0},
        {GLX_ACCUM_GREEN_SIZE, 0}, {GLX_ACCUM_BLUE_SIZE, 0},
        {GLX_ACCUM_ALPHA_SIZE, 0}, {GLX_DEPTH_SIZE, 24},
        {GLX_STENCIL_SIZE, 0},
    };
    const ObtainedCase cases[] = {
        {"as requested", TK_MODE_DEPTH, {}, false, TK_MODE_DEPTH},
        {"unrequested stencil is added",
         TK_MODE_DEPTH,
         {{GLX_STENCIL_SIZE, 8}},
         false,
         TK_MODE_DEPTH | TK_MODE_STENCIL},
        {"unrequested double buffer is added",
         TK_MODE_DEPTH,
         {{GLX_DOUBLEBUFFER, 1}},
         false,
         TK_MODE_DOUBLE | TK_MODE_DEPTH},
        {"requested alpha not obtained is dropped",
         TK_MODE_ALPHA | TK_MODE_DEPTH,
         {},
         false,
         TK_MODE_DEPTH},
        {"alpha obtained",
         TK_MODE_DEPTH,
         {{GLX_ALPHA_SIZE, 8}},
         false,
         TK_MODE_ALPHA | TK_MODE_DEPTH},
        {"accumulation needs red, green and blue",
         TK_MODE_DEPTH,
         {{GLX_ACCUM_RED_SIZE, 16}, {GLX_ACCUM_GREEN_SIZE, 16}, {GLX_ACCUM_ALPHA_SIZE, 16}},
         false,
         TK_MODE_DEPTH},
        {"accumulation alpha is not consulted",
         TK_MODE_DEPTH,
         {{GLX_ACCUM_RED_SIZE, 16}, {GLX_ACCUM_GREEN_SIZE, 16}, {GLX_ACCUM_BLUE_SIZE, 16}},
         false,
         TK_MODE_ACCUM | TK_MODE_DEPTH},
        {"requested depth not obtained is dropped", TK_MODE_DEPTH, {{GLX_DEPTH_SIZE, 0}}, false, 0},
        {"a server giving only indirect contexts",
         TK_MODE_DEPTH,
         {},
         true,
         TK_MODE_DEPTH | TK_MODE_INDIRECT},
        {"meaningless bits are dropped", TK_MODE_DEPTH | 0x80 | 0x1000, {}, false, TK_MODE_DEPTH},
    };
    harness::Connection x;
    for (const ObtainedCase &c : cases) {
        SCOPED_TRACE(c.name);
        ResetToolkit();
        harness::glx::Reset();
        // Assigning the whole map throws away the previous case's changes before this case's own
        // are laid over it. For "unrequested stencil is added", the stencil size 0 becomes 8 and
        // the rest stays, so depth 24 and stencil 8 give depth plus stencil.
        Inject().config = plain;
        for (const auto &[attribute, value] : c.config) {
            Inject().config[attribute] = value;
        }
        // Makes the context come out indirect although the request did not ask for that. The
        // expected mode then gains a bit the caller never set.
        Inject().indirect = c.indirect;
        tkInitDisplayMode(c.requested);
        const Output o = InitWindow();
        ASSERT_EQ(o.result, 1) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(w.mode, c.expected);
        // The attributes were injected, but the window is a real one; a second connection confirms
        // that the server has it.
        EXPECT_TRUE(harness::WindowAttributes(x, w.mainWindow).has_value());
    }
}

TEST_F(WindowTest, RealVisualForTheReportsRequestGivesExactlyItsMode) {
    tkInitDisplayMode(TK_MODE_DEPTH);
    const Output o = InitWindow();
    ASSERT_EQ(o.result, 1) << o.err;
    // What the server says about the chosen visual, asked on another connection.
    harness::Connection x;
    // GLX_RGBA stands alone because it is a flag; the sizes take a minimum value. This must stay
    // equal to the list the toolkit sends for a depth request, or the two lookups could end at
    // different visuals.
    int attributes[] = {
        GLX_LEVEL,      0, GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
        GLX_DEPTH_SIZE, 1, None};
    XVisualInfo *visual = harness::glx::RealChooseVisual(x, DefaultScreen(x.get()), attributes);
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(visual->visualid, w.mainVisual->visualid);
    // The expected mode is put together from the server's own answers, so the test holds whichever
    // extra buffers this server's visual has. A size counts as present when it is above 0, while
    // double buffering is a plain yes or no.
    unsigned int expected = 0;
    int value = 0;
    glXGetConfig(x, visual, GLX_DOUBLEBUFFER, &value);
    expected |= value ? TK_MODE_DOUBLE : 0;
    glXGetConfig(x, visual, GLX_ALPHA_SIZE, &value);
    expected |= value > 0 ? TK_MODE_ALPHA : 0;
    glXGetConfig(x, visual, GLX_STENCIL_SIZE, &value);
    expected |= value > 0 ? TK_MODE_STENCIL : 0;
    glXGetConfig(x, visual, GLX_DEPTH_SIZE, &value);
    expected |= value > 0 ? TK_MODE_DEPTH : 0;
    int red = 0;
    int green = 0;
    int blue = 0;
    glXGetConfig(x, visual, GLX_ACCUM_RED_SIZE, &red);
    glXGetConfig(x, visual, GLX_ACCUM_GREEN_SIZE, &green);
    glXGetConfig(x, visual, GLX_ACCUM_BLUE_SIZE, &blue);
    // All three accumulation colors are needed for the bit. Accumulation alpha is left out on
    // purpose, matching the injected case in which it is not consulted.
    expected |= red > 0 && green > 0 && blue > 0 ? TK_MODE_ACCUM : 0;
    XFree(visual);
    EXPECT_EQ(w.mode, expected);
    EXPECT_TRUE(w.mode & TK_MODE_DEPTH);
}

// The same fact is checked in three places that could disagree: the flag passed with the request,
// GLX's answer about the finished context, and the bit in the obtained mode.
TEST_F(IndirectWindowTest, IndirectRequestGivesAnIndirectContext) {
    tkInitDisplayMode(TK_MODE_INDIRECT | TK_MODE_DEPTH);
    const Output o = InitWindow();
    ASSERT_EQ(o.result, 1) << o.err;
    EXPECT_EQ(o.err, "");
    ASSERT_EQ(Calls().createContext.size(), 1u);
    EXPECT_FALSE(Calls().createContext[0].direct);
    EXPECT_EQ(glXIsDirect(xDisplay, w.mainContext), False);
    EXPECT_EQ(w.mode, TK_MODE_INDIRECT | TK_MODE_DEPTH);
    EXPECT_EQ(glXGetCurrentContext(), w.mainContext);
}

// ------------------------------------------------------------ creation

TEST_F(WindowTest, WindowAndPropertiesAsTheServerSeesThem) {
    // When position is false the geometry is just the expectation and is not passed to the
    // toolkit, so the first case checks the defaults that a reset leaves behind.
    struct Case {
        const char *name;
        bool position; // call tkInitPosition with the geometry below
        int x, y, width, height;
    };
    const Case cases[] = {
        {"initial record: 300 x 300 at 0, 0", false, 0, 0, 300, 300},
        {"recorded position and size", true, 12, 34, 200, 100},
    };
    harness::Connection x;
    // Atoms belong to the server and not to a connection, so the number obtained here can be
    // compared directly with the one the toolkit stored. Passing False creates the atom if the
    // toolkit has not interned it yet.
    const Atom deleteAtom = XInternAtom(x, "WM_DELETE_WINDOW", False);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetToolkit();
        if (c.position) {
            tkInitPosition(c.x, c.y, c.width, c.height);
        }
        tkInitDisplayMode(TK_MODE_DEPTH);
        const Output o = InitWindow("title");
        ASSERT_EQ(o.result, 1) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(glXGetCurrentContext(), w.mainContext);
        EXPECT_EQ(drawAllowFlag, 0);

        const auto attributes = harness::WindowAttributes(x, w.mainWindow);
        ASSERT_TRUE(attributes.has_value());
        EXPECT_EQ(attributes->x, c.x);
        EXPECT_EQ(attributes->y, c.y);
        EXPECT_EQ(attributes->width, c.width);
        EXPECT_EQ(attributes->height, c.height);
        EXPECT_EQ(attributes->border_width, 0);
        EXPECT_EQ(attributes->c_class, InputOutput);
        EXPECT_EQ(attributes->depth, w.mainVisual->depth);
        EXPECT_EQ(XVisualIDFromVisual(attributes->visual), w.mainVisual->visualid);
        EXPECT_EQ(attributes->colormap, w.mainColormap);
        EXPECT_EQ(attributes->map_state, IsViewable);
        // Only the toolkit selects input on the window.
        EXPECT_EQ(attributes->all_event_masks, 0x2804DL);
        // No window manager runs on the test server, so nothing puts a frame around the window and
        // its parent stays the root.
        EXPECT_EQ(Parent(x, w.mainWindow), DefaultRootWindow(x.get()));

        XTextProperty name{};
        ASSERT_TRUE(XGetWMName(x, w.mainWindow, &name));
        // The length is taken from nitems instead of relying on a terminator in the property. The
        // bytes belong to the caller afterwards and are freed with XFree.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(name.value), name.nitems), "title");
        XFree(name.value);
        XTextProperty iconName{};
        ASSERT_TRUE(XGetWMIconName(x, w.mainWindow, &iconName));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(iconName.value), iconName.nitems), "title");
        XFree(iconName.value);

        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(x, w.mainWindow, &hints, &supplied));
        // The flags alone carry the message that position and size were the user's choice. The
        // geometry fields stay 0 even in the case at 12, 34 with 200 x 100, where the real values
        // are read from the window itself.
        EXPECT_EQ(hints.flags, USPosition | USSize);
        EXPECT_EQ(hints.x, 0);
        EXPECT_EQ(hints.width, 0);
        EXPECT_EQ(hints.min_width, 0);

        Atom *protocols = nullptr;
        int count = 0;
        ASSERT_TRUE(XGetWMProtocols(x, w.mainWindow, &protocols, &count));
        // Comparing the whole list also shows that no other protocol is announced.
        EXPECT_EQ(std::vector<Atom>(protocols, protocols + count), std::vector<Atom>{deleteAtom});
        XFree(protocols);
        EXPECT_EQ(deleteWindowAtom, deleteAtom);

        // No argument vector, WM hints or class hints.
        char **argv = nullptr;
        int argc = 0;
        EXPECT_FALSE(XGetCommand(x, w.mainWindow, &argv, &argc));
        XWMHints *wmHints = XGetWMHints(x, w.mainWindow);
        EXPECT_EQ(wmHints, nullptr);
        if (wmHints) {
            XFree(wmHints);
        }
        XClassHint classHint{};
        EXPECT_FALSE(XGetClassHint(x, w.mainWindow, &classHint));
    }
}

// A null title skips the two name properties but not the rest: the size hints are still expected
// on the window.
TEST_F(WindowTest, NullTitleLeavesTheWindowWithoutNames) {
    const Output o = InitWindow(nullptr);
    ASSERT_EQ(o.result, 1) << o.err;
    harness::Connection x;
    XTextProperty name{};
    EXPECT_FALSE(XGetWMName(x, w.mainWindow, &name));
    XSizeHints hints{};
    long supplied = 0;
    EXPECT_TRUE(XGetWMNormalHints(x, w.mainWindow, &hints, &supplied));
}

TEST_F(WindowTest, MapWaitConsumesOnlyTheMainWindowsMapNotify) {
    // A first attempt that stops at the context leaves the connection open, so
    // events can be queued on it before the window is made.
    Inject().failCreateContext = 1;
    ASSERT_EQ(InitWindow().result, 0);
    ASSERT_NE(xDisplay, nullptr);

    // The three events test the wait on both of its conditions. One has another type, one has the
    // right type but another window, and one is input that must not be lost.
    XEvent queued[3] = {};
    queued[0].xclient.type = ClientMessage;
    queued[0].xclient.window = wRoot;
    queued[0].xclient.format = 32;
    queued[0].xclient.data.l[0] = 11;
    queued[1].xmap.type = MapNotify; // some other window's map
    queued[1].xmap.window = wRoot;
    queued[1].xmap.event = wRoot;
    queued[2].xkey.type = KeyPress;
    queued[2].xkey.window = wRoot;
    queued[2].xkey.keycode = 38;
    // XPutBackEvent pushes onto the head of the queue, so the events are put back last first to be
    // read in the order 0, 1, 2.
    for (int i = 2; i >= 0; --i) {
        XPutBackEvent(xDisplay, &queued[i]);
    }

    const Output o = InitWindow();
    ASSERT_EQ(o.result, 1) << o.err;
    // Brings in everything the server has sent for the new window, so that the loop below would
    // also find a MapNotify the wait had left behind.
    XSync(xDisplay, False);
    std::vector<XEvent> left;
    while (XPending(xDisplay) > 0) {
        XEvent event;
        XNextEvent(xDisplay, &event);
        left.push_back(event);
    }
    // At least three, since the new window can add events of its own. Those come later in the
    // queue, so the first three places still belong to the events put back above.
    ASSERT_GE(left.size(), 3u);
    EXPECT_EQ(left[0].type, ClientMessage);
    EXPECT_EQ(left[0].xclient.data.l[0], 11);
    EXPECT_EQ(left[1].type, MapNotify);
    EXPECT_EQ(left[1].xmap.window, wRoot);
    EXPECT_EQ(left[2].type, KeyPress);
    EXPECT_EQ(left[2].xkey.keycode, 38u);
    // The main window's own MapNotify must be gone: the creation took it out of the queue while
    // leaving the older events in place and in order.
    for (const XEvent &event : left) {
        EXPECT_FALSE(event.type == MapNotify && event.xmap.window == w.mainWindow);
    }
}

// One way for creation to go wrong. arrange runs after the resets and the default depth mode and
// may override them; check runs before teardown, with the observing connection and the captured
// output. result is 1 in the overlay case, which prints a message yet succeeds.
struct FailureCase {
    const char *name;
    std::function<void()> arrange;
    const char *message;
    int result;
    std::function<void(Display *, const Output &)> check;
};

TEST_F(WindowTest, EachFailureHasItsMessageAndLeavesItsRecord) {
    const FailureCase cases[] = {
        {"no visual",
         [] {
             // A list without GLX_DOUBLEBUFFER matches single-buffered visuals alone, so hiding
             // those leaves the depth request unanswered.
             Inject().onlyDoubleBuffered = true;
             tkInitDisplayMode(TK_MODE_OVERLAY | TK_MODE_DEPTH);
         },
         "Window type not found!\n", 0,
         [](Display *, const Output &) {
             EXPECT_NE(xDisplay, nullptr);
             EXPECT_EQ(w.mainVisual, nullptr);
             EXPECT_EQ(w.mode, static_cast<unsigned int>(TK_MODE_DEPTH)); // overlay bit gone
             EXPECT_TRUE(Calls().createContext.empty());
         }},
        {"context", [] { Inject().failCreateContext = 1; }, "Can't create a context!\n", 0,
         [](Display *, const Output &) {
             // The visual is released at once, not by the next attempt.
             EXPECT_EQ(Calls().createContext.size(), 1u);
         }},
        {"indirect context refused by a server without indirect GLX",
         [] { tkInitDisplayMode(TK_MODE_INDIRECT | TK_MODE_DEPTH); }, "Can't create a context!\n",
         0,
         [](Display *, const Output &o) {
             // rfind with position 0 is a prefix test. The text stops before the error number, so
             // the case does not depend on which code the server picks for the refusal.
             EXPECT_EQ(o.out.rfind("\nReceived X error!\n\tError code   : ", 0), 0u) << o.out;
             EXPECT_EQ(w.mainContext, nullptr);
         }},
        {"make current", [] { Inject().failMakeCurrent = 1; },
         "Can't make window current drawable!\n", 0,
         [](Display *, const Output &o) {
             EXPECT_EQ(o.out, "");
             EXPECT_EQ(w.mode, static_cast<unsigned int>(TK_MODE_DEPTH));
             // The context that could not be made current must not stay behind: it is already
             // destroyed here, before the test calls tkCloseWindow.
             EXPECT_EQ(glXGetCurrentContext(), nullptr);
             EXPECT_EQ(Calls().destroyContext.size(), 1u);
         }},
        {"make current, with the overlay made",
         [] {
             Inject().overlay = true;
             Inject().failMakeCurrent = 1;
             tkInitDisplayMode(TK_MODE_OVERLAY | TK_MODE_DEPTH);
         },
         "Can't make window current drawable!\n", 0,
         [](Display *, const Output &o) {
             EXPECT_EQ(o.out, "");
             EXPECT_EQ(w.mode, static_cast<unsigned int>(TK_MODE_DEPTH));
             // Both contexts had been made by the time the main one was refused, so two are
             // destroyed, and the overlay bit is dropped along with the overlay.
             EXPECT_EQ(Calls().destroyContext.size(), 2u);
         }},
        {"a further attempt while a window is open",
         [] {
             // The first window is opened inside arrange, after the list of root children was
             // taken. The comparison with that list afterwards therefore requires the failed
             // second attempt to have closed the first window as well.
             ASSERT_EQ(tkInitWindow("first"), 1);
             Inject().onlyDoubleBuffered = true;
         },
         "Window type not found!\n", 0,
         [](Display *, const Output &o) {
             EXPECT_EQ(o.out, "");
             EXPECT_EQ(Calls().destroyContext.size(), 1u);
         }},
        {"window refused: width 0", [] { tkInitPosition(0, 0, 0, 300); },
         "Can't create a window!\n", 0,
         [](Display *x, const Output &o) {
             EXPECT_EQ(o.out, ErrorReport(BadValue, X_CreateWindow, 0, ErrorText(x, BadValue)));
             // The connection serves a corrected request.
             tkInitPosition(0, 0, 50, 40);
             // Runs a second creation inside the check, so the teardown that follows has a live
             // window to release in this case.
             const Output again = InitWindow();
             EXPECT_EQ(again.result, 1) << again.err;
             const auto attributes = harness::WindowAttributes(x, w.mainWindow);
             ASSERT_TRUE(attributes.has_value());
             EXPECT_EQ(attributes->width, 50);
         }},
        {"overlay not found is no failure",
         [] { tkInitDisplayMode(TK_MODE_OVERLAY | TK_MODE_DEPTH); },
         "Can't create a overlay plane!\n", 1,
         [](Display *x, const Output &) {
             EXPECT_EQ(w.mode, static_cast<unsigned int>(TK_MODE_DEPTH));
             EXPECT_EQ(w.overlayWindow, 0u);
             EXPECT_EQ(w.overlayContext, nullptr);
             // Two visual requests, one for the main window and one for the overlay. The second
             // found nothing, which costs the overlay but leaves the main window usable.
             EXPECT_EQ(Calls().chooseVisual.size(), 2u);
             EXPECT_TRUE(Children(x, w.mainWindow).empty());
             EXPECT_EQ(glXGetCurrentContext(), w.mainContext);
         }},
    };
    harness::Connection x;
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        ResetToolkit();
        // Clears the injections along with the record; otherwise a failure arranged for one case
        // would also strike the next.
        harness::glx::Reset();
        // Taken before arrange, so any window that the arranging step opens counts as left over
        // too.
        const std::vector<Window> before = Children(x, DefaultRootWindow(x.get()));
        tkInitDisplayMode(TK_MODE_DEPTH);
        c.arrange();
        // Errors the attempt caused are in once the server has caught up.
        const Output o = Captured([] {
            const int result = tkInitWindow("t");
            if (xDisplay) {
                // X errors arrive asynchronously and are printed when they are read. Waiting for
                // the server inside the capture puts them into this case's output and not the next
                // one's.
                XSync(xDisplay, False);
            }
            return result;
        });
        EXPECT_EQ(o.err, c.message);
        EXPECT_EQ(o.result, c.result);
        if (o.result == 0) {
            // A failed attempt leaves no window on the screen and an empty record.
            EXPECT_EQ(Children(x, DefaultRootWindow(x.get())), before);
            ExpectNoWindowResources();
        }
        c.check(x, o);
        // Teardown after any of these releases each thing made, once.
        tkCloseWindow();
        // The second close finds no connection. A context released again here would appear twice
        // in the destroy record and fail the comparison below.
        tkCloseWindow();
        EXPECT_EQ(xDisplay, nullptr);
        ExpectEachContextDestroyedOnce();
    }
}

// Here the context has to be released by the failed attempt itself, as tkCloseWindow is not called
// before the checks. The error capture also shows that undoing an indirect context raises no X
// error.
TEST_F(IndirectWindowTest, FailedMakeCurrentLeavesNoWindowAndAnEmptyRecord) {
    harness::Connection x;
    const std::vector<Window> before = Children(x, DefaultRootWindow(x.get()));
    Inject().failMakeCurrent = 1;
    tkInitDisplayMode(TK_MODE_INDIRECT | TK_MODE_DEPTH);
    const Output o = Captured([] {
        const int result = tkInitWindow("t");
        XSync(xDisplay, False);
        return result;
    });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.err, "Can't make window current drawable!\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Children(x, DefaultRootWindow(x.get())), before);
    ExpectNoWindowResources();
    ExpectEachContextDestroyedOnce();
}

TYPED_TEST(EachContextTest, AFurtherWindowReplacesTheOpenOne) {
    tkInitDisplayMode(TypeParam::kMode);
    ASSERT_EQ(InitWindow("first").result, 1);
    const Window first = w.mainWindow;
    const GLXContext firstContext = w.mainContext;
    // The sync is inside the capture because replacing a window destroys the old one and its
    // context; a request sent to something already gone would be reported only once the server
    // answers.
    const Output o = Captured([] {
        const int result = tkInitWindow("second");
        XSync(xDisplay, False);
        return result;
    });
    ASSERT_EQ(o.result, 1) << o.err;
    EXPECT_EQ(o.out, "");
    harness::Connection x;
    // Comparing the full list of root children shows both that the new window is there and that
    // the old one is not.
    EXPECT_EQ(Children(x, DefaultRootWindow(x.get())), std::vector<Window>{w.mainWindow});
    EXPECT_NE(w.mainWindow, first);
    EXPECT_EQ(Calls().destroyContext, std::vector<GLXContext>{firstContext});
    EXPECT_EQ(glXGetCurrentContext(), w.mainContext);
    tkCloseWindow();
    ExpectEachContextDestroyedOnce();
}

// ------------------------------------------------------------ a window destroyed by another client

Display *otherClient = nullptr; // the client that destroys the toolkit's window
bool asWindowManager = false;   // it takes the map request as a window manager
// Set once the destruction has gone through, after which the hook does nothing more. Each case
// runs in a child process of its own, so both start with this flag false.
bool destroyedByOther = false;

// Runs after each of the toolkit's requests (XSetAfterFunction): once the main
// window exists, or once its map request has reached the window manager, the
// other client destroys it. The syncs order the two clients' requests.
int DestroyMainWindow(Display *display) {
    if (destroyedByOther || !w.mainWindow) {
        return 0;
    }
    // The creation request may still be in the toolkit's output buffer. The server must have
    // handled it before another connection can name the window.
    XSync(display, False);
    Window victim = w.mainWindow;
    if (asWindowManager) {
        // Fetches whatever the server has redirected so far. Until the toolkit's map request has
        // arrived there is no MapRequest event, and the hook returns to try again after the next
        // request.
        XSync(otherClient, False);
        XEvent request;
        if (!XCheckTypedEvent(otherClient, MapRequest, &request)) {
            return 0;
        }
        victim = request.xmaprequest.window;
    }
    XDestroyWindow(otherClient, victim);
    // Makes the destruction final before the toolkit sends anything further, so its next request
    // for the window is certain to meet a missing one.
    XSync(otherClient, False);
    destroyedByOther = true;
    return 0;
}

TYPED_TEST(EachContextTest, WindowDestroyedBeforeItsMapEndsTheSetUp) {
    struct Case {
        const char *name;
        bool windowManager;
    };
    const Case cases[] = {
        {"destroyed as soon as it exists: its properties and map are refused", false},
        {"destroyed by the window manager instead of mapped", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool windowManager = c.windowManager;
        // The hook and its globals stay inside the child, and its exit status and output come back
        // together for checking.
        const harness::ChildResult r = harness::RunInChild([windowManager] {
            tkInitDisplayMode(TypeParam::kMode);
            // A first attempt that stops at the context opens the connection.
            Inject().failCreateContext = 1;
            if (tkInitWindow("t") != 0) {
                return 10;
            }
            otherClient = XOpenDisplay(nullptr);
            asWindowManager = windowManager;
            if (windowManager) {
                // With this selection on the root, another client's map request is handed to
                // otherClient as an event instead of being carried out. The sync after it makes
                // sure that it is in force before the toolkit maps anything.
                XSelectInput(otherClient, wRoot, SubstructureRedirectMask);
                XSync(otherClient, False);
            }
            // Installed on the toolkit's connection for the second attempt only, so neither the
            // attempt that opened the connection nor the last one is disturbed.
            XSetAfterFunction(xDisplay, DestroyMainWindow);
            const int result = tkInitWindow("t");
            XSetAfterFunction(xDisplay, nullptr);
            // Each failed expectation adds its own bit: 1 if the set-up did not fail, 2 if the
            // window was not destroyed, 4 if the record is not empty, 8 if no new window could be
            // made. A status of 6, for example, means bits 2 and 4.
            int status = 0;
            status |= result != 0 ? 1 : 0;
            status |= destroyedByOther ? 0 : 2;
            status |= !w.mainWindow && !w.mainContext && !w.mainColormap && !w.mainVisual ? 0 : 4;
            // With the other client gone, the connection serves a new window.
            XCloseDisplay(otherClient);
            // In the window-manager case the redirection ended with the other client's connection,
            // so this map request is carried out and the wait for it can finish.
            status |= tkInitWindow("t") == 1 ? 0 : 8;
            tkCloseWindow();
            return status;
        });
        EXPECT_TRUE(r.Exited(0)) << r.Describe();
        // The first message comes from the attempt that merely opened the connection, the second
        // from the one whose window vanished. The last attempt succeeds and adds nothing.
        EXPECT_EQ(r.err, "Can't create a context!\nCan't create a window!\n");
        // No report for each request the vanished window missed.
        EXPECT_EQ(r.out, "");
    }
}

// ------------------------------------------------------------ DirectColor

struct DrawnColor {
    float red, green, blue;
};

// What GL drew is read back in 8-bit fields and composed into the pixel the
// window holds; the color shown is that pixel looked up in the colormap. Where
// nothing drawn can be read back, the fields are those GL would write and only
// the colormap is checked.
TYPED_TEST(EachContextTest, RgbaWindowOnDirectColorShowsTheColorsGlDraws) {
    const bool readBack = TypeParam::kReadBack;
    // Added to the toolkit's own list so that a DirectColor visual is picked. On such a visual a
    // pixel's fields are indices into the colormap, so the colors come out right only if the map
    // has been filled suitably.
    Inject().addedAttributes = {GLX_X_VISUAL_TYPE, GLX_DIRECT_COLOR};
    tkInitDisplayMode(TypeParam::kMode);
    tkInitPosition(0, 0, 16, 16);
    const Output o = Captured([] {
        const int result = tkInitWindow("t");
        XSync(xDisplay, False);
        return result;
    });
    ASSERT_EQ(o.result, 1) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, ""); // no store into cells nobody allocated
    ASSERT_EQ(w.mainVisual->c_class, DirectColor);
    // Asserted and not just expected, because the code below composes pixels with fixed shifts of
    // 16, 8 and 0 and 8-bit fields, which fits these masks alone.
    ASSERT_EQ(w.mainVisual->red_mask, 0xFF0000ul);
    ASSERT_EQ(w.mainVisual->green_mask, 0xFF00ul);
    ASSERT_EQ(w.mainVisual->blue_mask, 0xFFul);
    EXPECT_EQ(w.mode & TK_MODE_INDEX, 0u);
    EXPECT_EQ(w.mode & TK_MODE_INDIRECT, TypeParam::kMode & TK_MODE_INDIRECT);

    harness::Connection x;
    // The channels differ within the first two colors, so a mix-up of red, green and blue would
    // show.
    const DrawnColor colors[] = {{1.0f, 0.0f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    for (const DrawnColor &color : colors) {
        SCOPED_TRACE(std::to_string(color.red) + " " + std::to_string(color.green) + " " +
                     std::to_string(color.blue));
        glClearColor(color.red, color.green, color.blue, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        // Rounds to the nearest 8-bit value: 0.5 gives 128, 0.25 gives 64 and 0.75 gives 191.
        // Where read-back works, these values are overwritten by what GL really stored.
        unsigned char fields[3] = {static_cast<unsigned char>(color.red * 255.0f + 0.5f),
                                   static_cast<unsigned char>(color.green * 255.0f + 0.5f),
                                   static_cast<unsigned char>(color.blue * 255.0f + 0.5f)};
        if (readBack) {
            glReadPixels(8, 8, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, fields);
        }
        // For the first color the fields 255, 0 and 128 give the pixel 0xFF0080.
        const unsigned long pixel = (fields[0] << 16) | (fields[1] << 8) | fields[2];
        if (readBack) {
            // Reads the window through the second connection, so the comparison is with what the
            // server holds and not with GL's own view. The glFinish above makes sure the drawing
            // is done by then.
            XImage *image = XGetImage(x, w.mainWindow, 8, 8, 1, 1, AllPlanes, ZPixmap);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(XGetPixel(image, 0, 0), pixel);
            XDestroyImage(image);
        }
        const XColor shown = harness::QueryColors(x, w.mainColormap, {pixel})[0];
        // Multiplying by 257 spreads 8 bits evenly over 16: 255 becomes 65535 and 128 becomes
        // 32896. The match must be exact, so the colormap has to be the identity ramp for each
        // field.
        EXPECT_EQ(shown.red, fields[0] * 257);
        EXPECT_EQ(shown.green, fields[1] * 257);
        EXPECT_EQ(shown.blue, fields[2] * 257);
        // The requested color itself is met only to within one field step, which is 257. For 0.5
        // the cell holds 32896 against 32767.5, a difference of 128.5.
        const double step = 65535.0 / 255.0; // one 8-bit field
        EXPECT_NEAR(shown.red, color.red * 65535.0, step);
        EXPECT_NEAR(shown.green, color.green * 65535.0, step);
        EXPECT_NEAR(shown.blue, color.blue * 65535.0, step);
    }
}

// ------------------------------------------------------------ round trips

// Replies waited for by the toolkit's own X requests, GLX's aside: each one is
// a round trip to the server. The map wait is one more, read as an event.
int toolkitReplies = 0;

} // namespace

// Takes the place of Xlib's internal function of the same name, which Xlib calls to wait for a
// reply. It needs C linkage and a place outside the anonymous namespace, or the dynamic linker
// would not bind Xlib's calls to it.
extern "C" Status _XReply(Display *display, xReply *reply, int extra, Bool discard) {
    using Real = Status (*)(Display *, xReply *, int, Bool);
    // RTLD_NEXT finds the next definition after this one, which is Xlib's own. Looking the name up
    // in the ordinary way would return this function again and recurse. The static keeps the
    // lookup to a single time.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_XReply"));
    // GLX waits for replies through the same function, and how many it needs is outside the
    // toolkit's control, so those are passed on uncounted.
    if (!harness::glx::InsideGlx()) {
        ++toolkitReplies;
    }
    return real(display, reply, extra, discard);
}

namespace {

TEST_F(WindowTest, SetUpWaitsForTheColormapAndTheAtomsOnly) {
    // replies is an exact count, so an added XSync or a query with a reply in the set-up path
    // makes the case fail.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        int result;
        int replies;
    };
    const Case cases[] = {
        // The colormap load's synchronisation, and the three atoms at once.
        {"a window", [] {}, 1, 2},
        // The atoms' reply brings the refusal; it needs no round trip of its own.
        {"a refused window", [] { tkInitPosition(0, 0, 0, 10); }, 0, 2},
        // With the atoms in Xlib's cache, the refusal check takes the second.
        {"a further window, the atoms cached", [] { ASSERT_EQ(tkInitWindow("first"), 1); }, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetToolkit();
        harness::glx::Reset();
        // A first attempt that stops at the context opens the connection.
        Inject().failCreateContext = 1;
        // Opening the connection has round trips of its own. Getting it done here keeps them out
        // of the count.
        ASSERT_EQ(InitWindow().result, 0);
        tkInitDisplayMode(TK_MODE_DEPTH);
        c.arrange();
        // Reset after arrange, because the third case opens a whole window there and its replies
        // must not be counted.
        toolkitReplies = 0;
        const Output o = InitWindow();
        EXPECT_EQ(o.result, c.result) << o.err;
        EXPECT_EQ(toolkitReplies, c.replies);
    }
}

TEST_F(IndirectWindowTest, OverlayIsAChildWindowWithItsOwnDirectContext) {
    // Supplies an overlay visual that the plain server would not offer; without this injection the
    // overlay request ends in "Can't create a overlay plane!".
    Inject().overlay = true;
    tkInitDisplayMode(TK_MODE_OVERLAY | TK_MODE_INDIRECT | TK_MODE_DEPTH);
    tkInitPosition(5, 6, 120, 80);
    const Output o = InitWindow();
    ASSERT_EQ(o.result, 1) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(w.mode, TK_MODE_OVERLAY | TK_MODE_INDIRECT | TK_MODE_DEPTH);

    ASSERT_EQ(Calls().chooseVisual.size(), 2u);
    // The overlay asks for level 1 and nothing else; the list ends right after that pair. None of
    // the main window's requests for RGBA or depth are repeated.
    EXPECT_EQ(Calls().chooseVisual[1].attributes, (std::vector<int>{3, 1, 0}));
    ASSERT_EQ(Calls().createContext.size(), 2u);
    EXPECT_FALSE(Calls().createContext[0].direct);
    EXPECT_TRUE(Calls().createContext[1].direct); // always direct

    harness::Connection x;
    EXPECT_EQ(Children(x, w.mainWindow), std::vector<Window>{w.overlayWindow});
    const auto attributes = harness::WindowAttributes(x, w.overlayWindow);
    ASSERT_TRUE(attributes.has_value());
    // The position is relative to the main window, so it is 0, 0 and not the recorded 5, 6. The
    // size is the main window's, so the overlay covers it completely.
    EXPECT_EQ(attributes->x, 0);
    EXPECT_EQ(attributes->y, 0);
    EXPECT_EQ(attributes->width, 120);
    EXPECT_EQ(attributes->height, 80);
    EXPECT_EQ(attributes->border_width, 0);
    EXPECT_EQ(attributes->colormap, w.overlayColormap);
    EXPECT_EQ(XVisualIDFromVisual(attributes->visual), w.overlayVisual->visualid);
    EXPECT_EQ(attributes->all_event_masks, 0L);
    EXPECT_TRUE(harness::WaitViewable(x, w.overlayWindow));
    Window *colormapWindows = nullptr;
    int count = 0;
    // This property on the main window tells a window manager that the overlay has a colormap of
    // its own to be installed.
    ASSERT_TRUE(XGetWMColormapWindows(x, w.mainWindow, &colormapWindows, &count));
    EXPECT_EQ(std::vector<Window>(colormapWindows, colormapWindows + count),
              std::vector<Window>{w.overlayWindow});
    XFree(colormapWindows);
    // The main context is the current one.
    EXPECT_EQ(glXGetCurrentContext(), w.mainContext);

    // Kept in locals because tkCloseWindow clears the record that the checks after it need.
    const Window overlayWindow = w.overlayWindow;
    const GLXContext overlayContext = w.overlayContext;
    const GLXContext mainContext = w.mainContext;
    tkCloseWindow();
    // The order is part of the check: the overlay's context goes first, then the main one.
    EXPECT_EQ(Calls().destroyContext, (std::vector<GLXContext>{overlayContext, mainContext}));
    EXPECT_FALSE(harness::WindowAttributes(x, overlayWindow).has_value());
}

TEST_F(WindowTest, FailedOverlayContextStillMakesTheOverlayWindow) {
    Inject().overlay = true;
    // The number picks the call that fails, counted from 1. The main context is requested first,
    // so 2 hits the overlay's.
    Inject().failCreateContext = 2; // the overlay's
    tkInitDisplayMode(TK_MODE_OVERLAY | TK_MODE_DEPTH);
    const Output o = InitWindow();
    ASSERT_EQ(o.result, 1) << o.err;
    EXPECT_EQ(w.overlayContext, nullptr);
    EXPECT_NE(w.overlayWindow, 0u);
    // The bit stands for the overlay window, which exists, and not for its context. Code that
    // draws into the overlay has to check overlayContext for null even when the bit is set.
    EXPECT_TRUE(w.mode & TK_MODE_OVERLAY);
    tkCloseWindow();
    // One call for the main context and none for the missing overlay context.
    EXPECT_EQ(Calls().destroyContext.size(), 1u);
    ExpectEachContextDestroyedOnce();
}

TEST(WindowNoDisplayTest, EachAttemptTriesToConnectAgain) {
    // This is a plain TEST without the server fixture, so there is no display to connect to, and
    // the record and the toolkit are reset by hand.
    harness::glx::Reset();
    ResetToolkit();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Output o = InitWindow();
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.err, "Can't connect to xDisplay!\n");
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(xDisplay, nullptr);
    }
    // The attempt ends before GLX is asked for anything, so a missing display is reported as such
    // and not as a missing extension.
    EXPECT_EQ(Calls().queryExtension, 0);
    EXPECT_EQ(tkGetColorMapSize(), 0);
}

TEST_F(NoGlxWindowTest, SecondAttemptChecksForGlxAgain) {
    const Output first = InitWindow();
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.err, "No glx extension!\n");
    // Remembered so that the second attempt can be shown to reuse the open connection instead of
    // opening another.
    Display *const connection = xDisplay;
    ASSERT_NE(connection, nullptr);

    const Output second = InitWindow();
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.err, "No glx extension!\n");
    EXPECT_EQ(xDisplay, connection);
    // One query per attempt: the connection is kept but the failed check is not remembered as
    // done, so the toolkit cannot slip past it on the retry.
    EXPECT_EQ(Calls().queryExtension, 2);
    EXPECT_TRUE(Calls().chooseVisual.empty());
}

// After "No glx extension!" the connection stays open with the toolkit's error
// handler already in place, and the next tkInitWindow completes the set-up or
// fails at the same check. Run in a child: without its handler, Xlib's own
// ends the process at the first error.
TEST_F(WindowTest, ConnectionWithoutGlxCheckIsCompletedByTheNextAttempt) {
    struct Case {
        const char *name;
        bool glxOnRetry; // the check passes the second time
    };
    for (const Case &c : {Case{"GLX there on the retry", true}, Case{"GLX still missing", false}}) {
        SCOPED_TRACE(c.name);
        const bool glxOnRetry = c.glxOnRetry;
        // Exit statuses tell the outcomes apart: 0 is a completed set-up, 3 the expected second
        // refusal. Those from 10 up are faults: 10 for the first attempt, 11 for a changed
        // connection, 12 for going past a failed check, 13 for a wrong root or screen, 14 for a
        // wrong number of GLX queries.
        const harness::ChildResult r = harness::RunInChild([glxOnRetry]() -> int {
            Inject().noExtension = true;
            if (tkInitWindow("first") || !xDisplay)
                return 10;
            // An error on the open connection is reported, and the program goes on.
            XFreeColormap(xDisplay, 0x1fffffff);
            // The refusal arrives here at the latest. The line printed next to standard error thus
            // proves that the process outlived it.
            XSync(xDisplay, False);
            std::fflush(stdout);
            std::fprintf(stderr, "after the error\n");
            Display *const connection = xDisplay;
            // Both cases failed the first check; this decides whether the second one passes.
            Inject().noExtension = !glxOnRetry;
            const int result = tkInitWindow("second");
            if (xDisplay != connection)
                return 11;
            if (!result)
                return Calls().chooseVisual.empty() ? 3 : 12;
            // These two are checked because a retry on an open connection could skip the part of
            // the set-up that fills them in.
            if (wRoot != DefaultRootWindow(xDisplay) || xScreen != DefaultScreen(xDisplay))
                return 13;
            return Calls().queryExtension == 2 ? 0 : 14;
        });
        EXPECT_TRUE(r.Exited(glxOnRetry ? 0 : 3)) << r.Describe();
        harness::Connection x;
        EXPECT_EQ(r.out, ErrorReport(BadColor, X_FreeColormap, 0, ErrorText(x, BadColor)));
        // The refusal is printed a second time when GLX is still missing. The marker between the
        // two shows that the second message comes from the retry.
        EXPECT_EQ(r.err, std::string("No glx extension!\nafter the error\n") +
                             (glxOnRetry ? "" : "No glx extension!\n"));
    }
}

// ------------------------------------------------------------ teardown

int KeyCallback(int, int) {
    return 0;
}
// The callbacks do nothing; the tests use their addresses to see whether a registration survives a
// close.
void SizeCallback(int, int) {}

TEST_F(WindowTest, CloseWithoutConnectionChangesNothing) {
    tkKeyDownFunc(KeyCallback);
    tkReshapeFunc(SizeCallback);
    // An arbitrary nonzero value, so that a reset to 0 would be noticed. With no connection,
    // tkCloseWindow has to return before it clears the callbacks, this count or anything in GLX.
    cursorNum = 3;
    tkCloseWindow();
    EXPECT_EQ(KeyDownFunc, &KeyCallback);
    EXPECT_EQ(ReshapeFunc, &SizeCallback);
    EXPECT_EQ(cursorNum, 3);
    EXPECT_TRUE(Calls().sequence.empty());
}

// The size kept for the next window is the last one the loop saw, not the
// one tkInitPosition recorded.
TEST_F(WindowTest, CloseKeepsTheSizeTheLoopLastSaw) {
    tkInitPosition(3, 4, 64, 48);
    ASSERT_EQ(InitWindow().result, 1);
    // The resize goes straight to the server, behind the toolkit's back, so the toolkit can learn
    // of it only from the resulting event.
    XResizeWindow(xDisplay, w.mainWindow, 90, 70);
    XSync(xDisplay, False);
    // Runs the toolkit's own event handling until the queue is empty. The sync before it ensures
    // that the resize event is already there to be found.
    while (XPending(xDisplay) > 0) {
        DoNextEvent();
    }
    ASSERT_EQ(w.width, 90);
    tkCloseWindow();
    EXPECT_EQ(w.width, 90);
    EXPECT_EQ(w.height, 70);
    // Reopens without calling tkInitPosition again, so the 90 x 70 seen by the server must come
    // from the kept record and not from the original 64 x 48.
    ASSERT_EQ(InitWindow().result, 1);
    harness::Connection x;
    const auto attributes = harness::WindowAttributes(x, w.mainWindow);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->width, 90);
    EXPECT_EQ(attributes->height, 70);
}

TEST_F(WindowTest, CloseReleasesOnceAndASecondCloseIsHarmless) {
    tkInitDisplayMode(TK_MODE_DEPTH);
    tkInitPosition(3, 4, 64, 48);
    ASSERT_EQ(InitWindow().result, 1);
    // Handles are copied out because the close clears the record, and the server still has to be
    // asked about the old window afterwards.
    const Window window = w.mainWindow;
    const GLXContext context = w.mainContext;
    tkKeyDownFunc(KeyCallback);
    tkExposeFunc(SizeCallback);
    cursorNum = 2;
    harness::Connection x;
    ASSERT_TRUE(harness::WindowAttributes(x, window).has_value());

    tkCloseWindow();
    EXPECT_EQ(xDisplay, nullptr);
    EXPECT_FALSE(harness::WindowAttributes(x, window).has_value());
    EXPECT_EQ(Calls().destroyContext, std::vector<GLXContext>{context});
    // A context still current is let go before it is destroyed.
    ASSERT_FALSE(Calls().makeCurrent.empty());
    // A make-current call with no drawable releases the context. The destroy call is the last GLX
    // call of all, so the release must have come before it.
    EXPECT_EQ(Calls().makeCurrent.back().drawable, 0u);
    EXPECT_EQ(Calls().sequence.back(), "glXDestroyContext");
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    // A close that had a connection to close also drops the registered callbacks and the cursor
    // count, so a program that reopens must register its callbacks again.
    EXPECT_EQ(KeyDownFunc, nullptr);
    EXPECT_EQ(ExposeFunc, nullptr);
    EXPECT_EQ(cursorNum, 0);
    // The request survives for the next creation.
    EXPECT_EQ(w.x, 3);
    EXPECT_EQ(w.y, 4);
    EXPECT_EQ(w.width, 64);
    EXPECT_EQ(w.height, 48);
    EXPECT_EQ(w.mode, static_cast<unsigned int>(TK_MODE_DEPTH));

    const size_t calls = Calls().sequence.size();
    // Registered after the first close to show that the second one, having no connection, leaves
    // it alone and makes no GLX calls.
    tkKeyDownFunc(KeyCallback);
    tkCloseWindow();
    EXPECT_EQ(Calls().sequence.size(), calls);
    EXPECT_EQ(KeyDownFunc, &KeyCallback);
}

TEST_F(WindowTest, ReopenAfterCloseMakesANewConnection) {
    tkInitDisplayMode(TK_MODE_DEPTH);
    ASSERT_EQ(InitWindow().result, 1);
    tkCloseWindow();

    // A second server: only a fresh connection can reach it.
    harness::XServer other(ServerPreset::Glx);
    // Clears the value from the first server. Atom numbers can coincide between servers, so a
    // stale one could otherwise pass the comparison below.
    deleteWindowAtom = 0;
    const Output o = InitWindow("again");
    ASSERT_EQ(o.result, 1) << o.err;
    EXPECT_EQ(Calls().queryExtension, 2);
    {
        harness::Connection x;
        const auto attributes = harness::WindowAttributes(x, w.mainWindow);
        ASSERT_TRUE(attributes.has_value());
        EXPECT_EQ(attributes->root, DefaultRootWindow(x.get()));
        EXPECT_EQ(wRoot, DefaultRootWindow(x.get()));
        // With True the atom is looked up and not created, so a result other than None shows that
        // it already existed on the new server. The check against None also rules out a match with
        // the 0 stored above.
        const Atom deleteAtom = XInternAtom(x, "WM_DELETE_WINDOW", True);
        EXPECT_NE(deleteAtom, static_cast<Atom>(None));
        EXPECT_EQ(deleteWindowAtom, deleteAtom);
        Atom *protocols = nullptr;
        int count = 0;
        ASSERT_TRUE(XGetWMProtocols(x, w.mainWindow, &protocols, &count));
        EXPECT_EQ(std::vector<Atom>(protocols, protocols + count), std::vector<Atom>{deleteAtom});
        XFree(protocols);
    }
    // The error handler is installed on the new connection too.
    CaptureStdout();
    XDestroyWindow(xDisplay, 0x1fffffff);
    XSync(xDisplay, False);
    EXPECT_EQ(CapturedStdout().rfind("\nReceived X error!\n", 0), 0u);
    // Closed while the second server object still exists: it goes out of scope at the end of this
    // body, before the fixture's own teardown runs.
    tkCloseWindow();
}

// Covers the three states in turn: before any connection, with a window, and after the close. The
// swap record must grow in the middle one alone, and with the main window as its drawable.
TEST_F(WindowTest, SwapBuffersSwapsTheMainWindowOnlyWithAConnection) {
    tkSwapBuffers();
    EXPECT_TRUE(Calls().sequence.empty());
    tkInitDisplayMode(TK_MODE_DOUBLE | TK_MODE_DEPTH);
    ASSERT_EQ(InitWindow().result, 1);
    tkSwapBuffers();
    EXPECT_EQ(Calls().swapBuffers, std::vector<GLXDrawable>{w.mainWindow});
    tkCloseWindow();
    tkSwapBuffers();
    EXPECT_EQ(Calls().swapBuffers.size(), 1u);
}

// ------------------------------------------------------------ X error report

const char kLongText[] = "An error text longer than the handler's buffer: it goes on and on, "
                         "well past the eightieth byte, and is cut there.";

// Has the signature Xlib expects of an extension's error text hook. Xlib passes the buffer and
// size that the error handler gave to XGetErrorText, so how much of the text survives shows how
// large that buffer is.
char *LongErrorText(Display *, int, XExtCodes *, char *buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", kLongText);
    return buffer;
}

TEST_F(WindowTest, XErrorIsReportedInFivePartsAndTheProgramCarriesOn) {
    tkInitDisplayMode(TK_MODE_DEPTH);
    ASSERT_EQ(InitWindow().result, 1);
    harness::Connection x;
    int xtestMajor = 0;
    int firstEvent = 0;
    int firstError = 0;
    // The server assigns an extension's major opcode at run time, so the expected report is built
    // from the queried number. Opcodes from 128 up are reserved for extensions, which makes this a
    // value that a signed 8-bit print would show as negative.
    ASSERT_TRUE(XQueryExtension(xDisplay, "XTEST", &xtestMajor, &firstEvent, &firstError));
    ASSERT_GT(xtestMajor, 127); // printed as an unsigned 8-bit value

    struct Case {
        const char *name;
        // Only has to issue one failing request; the loop does the syncing, which brings the error
        // in while the output is still being captured.
        std::function<void()> fail;
        std::string expected;
    };
    const Case cases[] = {
        {"core request", [] { XDestroyWindow(xDisplay, 0x1fffffff); },
         ErrorReport(BadWindow, X_DestroyWindow, 0, ErrorText(x, BadWindow))},
        {"extension request", [] { XTestFakeButtonEvent(xDisplay, 0, True, CurrentTime); },
         ErrorReport(BadValue, xtestMajor, 2, ErrorText(x, BadValue))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Output o = Captured([&c] {
            c.fail();
            XSync(xDisplay, False);
            return 1;
        });
        EXPECT_EQ(o.out, c.expected);
        EXPECT_EQ(o.err, "");
        // The connection goes on serving requests.
        XWindowAttributes attributes;
        // Needs a reply from the server, so success shows that the handler returned and the same
        // connection still works.
        EXPECT_TRUE(XGetWindowAttributes(xDisplay, w.mainWindow, &attributes));
    }

    // A text longer than the buffer is cut to 79 bytes and its terminator.
    XExtCodes *codes = XAddExtension(xDisplay);
    // Registers an extension on the client side alone, which is enough to attach a hook; the
    // server knows nothing of it.
    ASSERT_NE(codes, nullptr);
    // XGetErrorText lets the hooks of registered extensions write the text even when the code is a
    // core one. The ordinary BadWindow below therefore comes out with the long text.
    XESetErrorString(xDisplay, codes->extension, LongErrorText);
    const Output o = Captured([] {
        XDestroyWindow(xDisplay, 0x1fffffff);
        XSync(xDisplay, False);
        return 1;
    });
    // snprintf keeps one byte of the size for the terminator, so an 80-byte buffer leaves the
    // first 79 characters of the text.
    EXPECT_EQ(o.out,
              ErrorReport(BadWindow, X_DestroyWindow, 0, std::string(kLongText).substr(0, 79)));
}

} // namespace
