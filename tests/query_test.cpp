// SPDX-License-Identifier: MIT
// query_test.cpp - the pointer query, the handles handed out, and the drawing
// level, against a real server. The pointer is placed with XTEST on a second
// connection; the level is read back from GLX's current drawable and context,
// and the GLX calls made from the wraps' record.
#include "harness/capture.h"
#include "harness/glxwrap.h"
#include "harness/toolkit.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "private.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using harness::CapturedStderr;
using harness::CapturedStdout;
using harness::CaptureStderr;
using harness::CaptureStdout;
using harness::ServerPreset;
using harness::glx::Calls;
using harness::glx::Inject;
using harness::glx::kEveryCall;

// Root position and size of the test window. Window coordinates differ from root ones by exactly
// this offset: the case (-30, 40) below is root (20, 100), and the last pixel (199, 149) is root
// (249, 209).
constexpr int kX = 50;
constexpr int kY = 60;
constexpr int kWidth = 200;
constexpr int kHeight = 150;

// The window at (kX, kY) on the root, so the pointer can be left of and above it.
class QueryTest : public harness::ToolkitWindowTest<ServerPreset::Glx> {
  protected:
    QueryTest() : ToolkitWindowTest({kX, kY, kWidth, kHeight}) {}
};

// No window made: the toolkit as at the start of a program.
using NoWindowTest = harness::ToolkitTest<ServerPreset::Glx>;

// ---------------------------------------------------------------- pointer

TEST_F(QueryTest, MouseLocIsRelativeToTheWindow) {
    harness::Connection input;
    struct {
        const char *name;
        int x;
        int y;
    } cases[] = {
        {"inside", 10, 20},          {"origin", 0, 0},   {"last pixel", 199, 149},
        {"left of", -30, 40},        {"above", 40, -25}, {"right of and below", 250, 170},
        {"screen corner", -kX, -kY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        harness::MovePointer(input, w.mainWindow, c.x, c.y);
        // No case uses 12345, so an output the query leaves unwritten fails the comparison.
        int x = 12345;
        int y = 12345;
        tkGetMouseLoc(&x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// Builds its own two-screen server instead of using the fixture, so it has to reset the GLX record
// at both ends and close the window itself.
TEST(MouseLocOtherScreen, PointerOnAnotherScreenGivesZero) {
    harness::glx::Reset();
    harness::XServer server(
        std::vector<std::string>{"-screen", "0", "640x480x24", "-screen", "1", "640x480x24"});
    tkInitPosition(0, 0, kWidth, kHeight);
    ASSERT_EQ(tkInitWindow("query_test"), 1);
    {
        // The inner block ends this connection's lifetime before tkCloseWindow runs.
        harness::Connection input;
        // A first query on the window's own screen must give (30, 40); this shows that the zeros
        // further down come from the change of screen and not from a query that gives zero
        // everywhere.
        harness::MovePointer(input, w.mainWindow, 30, 40);
        int x = 0;
        int y = 0;
        tkGetMouseLoc(&x, &y);
        EXPECT_EQ(x, 30);
        EXPECT_EQ(y, 40);

        // With None as the source window the warp is unconditional, and with screen 1's root as
        // the destination (100, 120) is an absolute position there.
        XWarpPointer(input, None, RootWindow(input.get(), 1), 0, 0, 0, 0, 100, 120);
        // Requests on two connections have no fixed order between them. The round trip makes sure
        // the server has moved the pointer before the toolkit asks on its own connection.
        XSync(input, False);
        Window root;
        Window child;
        int rootX;
        int rootY;
        int windowX;
        int windowY;
        unsigned int mask;
        // XQueryPointer returns False when the pointer is on another screen than the window asked
        // about. Checking that here separates a warp that did not work from a wrong answer by the
        // toolkit.
        ASSERT_FALSE(XQueryPointer(input, RootWindow(input.get(), 0), &root, &child, &rootX, &rootY,
                                   &windowX, &windowY, &mask))
            << "the pointer did not leave screen 0";
        // Non-zero start values, so the zeros expected below must have been written by the call.
        x = 7;
        y = 8;
        tkGetMouseLoc(&x, &y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
    }
    tkCloseWindow();
    harness::glx::Reset();
}

// The three ways to be without a window: before any set-up, with the
// connection open after a creation that failed, and after closing.
enum class Without { BeforeSetUp, FailedCreation, AfterClose };

// Expects to start with no window and no connection: BeforeSetUp does nothing and simply relies on
// that. Callers therefore end each turn with tkCloseWindow, which drops the connection a failed
// creation leaves open. An ASSERT that fails here returns from this helper only, and the caller's
// loop goes on.
void EnterWithout(Without state) {
    if (state == Without::FailedCreation) {
        Inject().failCreateContext = kEveryCall;
        CaptureStderr();
        ASSERT_EQ(tkInitWindow("query_test"), 0);
        EXPECT_EQ(CapturedStderr(), "Can't create a context!\n");
        // These two checks pin down what sets this state apart: the connection is open, but the
        // record holds no window.
        ASSERT_NE(xDisplay, nullptr);
        ASSERT_EQ(w.mainWindow, 0u);
    } else if (state == Without::AfterClose) {
        ASSERT_EQ(tkInitWindow("query_test"), 1);
        tkCloseWindow();
    }
    // Clears the injected failure as well as the recorded calls. If the failure stayed, the
    // AfterClose turn that follows FailedCreation could not create its window, and callers would
    // count set-up calls as their own.
    harness::glx::Reset();
}

const char *Name(Without state) {
    switch (state) {
    case Without::BeforeSetUp:
        return "before set-up";
    case Without::FailedCreation:
        return "after a failed creation";
    case Without::AfterClose:
        return "after close";
    }
    return "";
}

TEST_F(NoWindowTest, MouseLocWithoutWindowIsZero) {
    for (Without state : {Without::BeforeSetUp, Without::FailedCreation, Without::AfterClose}) {
        SCOPED_TRACE(Name(state));
        EnterWithout(state);
        CaptureStdout(); // a query on no window would be an X error report
        int x = 5;
        int y = 6;
        tkGetMouseLoc(&x, &y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        // X errors arrive asynchronously. The round trip brings in the report of a bad request
        // before the captured output is read; only the failed creation leaves a connection to do
        // this on.
        if (xDisplay)
            XSync(xDisplay, False);
        EXPECT_EQ(CapturedStdout(), "");
        tkCloseWindow();
    }
}

// ---------------------------------------------------------------- handles

TEST_F(QueryTest, SystemHandlesAreTheConnectionAndTheMainWindow) {
    // A non-null marker that is never dereferenced, so that both a missing write and a stored null
    // are noticed.
    Display *display = reinterpret_cast<Display *>(0x1);
    tkGetSystem(TK_SYSTEM_DISPLAY, &display);
    EXPECT_EQ(display, xDisplay);
    ASSERT_NE(display, nullptr);
    // Compares the server name too, which shows that the handle leads to the server under test and
    // not merely that two pointers agree.
    EXPECT_STREQ(DisplayString(display), std::getenv("DISPLAY"));

    Window window = 12345;
    tkGetSystem(TK_SYSTEM_WINDOW, &window);
    EXPECT_EQ(window, w.mainWindow);
    // The server knows it as the window that was asked for.
    harness::Connection other;
    // Asked on a second connection, so the answer comes from the server and not from the toolkit's
    // record. The x and y are relative to the parent, and equal kX and kY because the window sits
    // directly on the root.
    auto attributes = harness::WindowAttributes(other, window);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->x, kX);
    EXPECT_EQ(attributes->y, kY);
    EXPECT_EQ(attributes->width, kWidth);
    EXPECT_EQ(attributes->height, kHeight);
}

TEST_F(QueryTest, OtherSelectorsLeaveTheStorageAlone) {
    for (int selector : {0, 3, -1, 4, 0x40, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(selector);
        unsigned char storage[32];
        // The buffer has room for a Display pointer or a Window, and the pattern is not zero, so
        // even a stored null or None would show up as changed bytes.
        std::memset(storage, 0xA5, sizeof storage);
        tkGetSystem(selector, storage);
        for (unsigned char byte : storage)
            ASSERT_EQ(byte, 0xA5);
    }
}

// ---------------------------------------------------------------- drawing level

enum class Current { Nothing, Main, Overlay };

struct LevelCase {
    int level;
    int result;
    Current current; // what is current afterwards, starting from nothing current
};

// Reduces GLX's current drawable and context to one enumerator. Both must belong to the same
// level: the main window with the overlay's context, for example, is reported as a failure.
// ADD_FAILURE is used because the fatal assertions need a function returning void.
Current Now() {
    const GLXDrawable drawable = glXGetCurrentDrawable();
    const GLXContext context = glXGetCurrentContext();
    if (drawable == None && context == nullptr)
        return Current::Nothing;
    if (drawable == w.mainWindow && context == w.mainContext)
        return Current::Main;
    if (w.overlayWindow && drawable == w.overlayWindow && context == w.overlayContext)
        return Current::Overlay;
    ADD_FAILURE() << "unexpected drawable " << drawable << " and context " << context;
    return Current::Nothing;
}

// Starts each case with no context current, so "changes nothing" shows.
void ExpectLevels(const std::vector<LevelCase> &cases) {
    for (const LevelCase &c : cases) {
        SCOPED_TRACE(c.level);
        glXMakeCurrent(xDisplay, None, nullptr);
        // Must follow the glXMakeCurrent above, or that release would be counted among the calls
        // made by tkSetWindowLevel.
        harness::glx::Reset();
        EXPECT_EQ(tkSetWindowLevel(c.level), c.result);
        EXPECT_EQ(Now(), c.current);
        const auto &calls = Calls().makeCurrent;
        if (c.current == Current::Nothing) {
            EXPECT_TRUE(calls.empty());
        } else {
            // Exactly one call is expected, and the fatal check also guards the access to
            // calls[0]. The arguments are compared as well, so a switch that reached the right
            // state by way of another context would fail.
            ASSERT_EQ(calls.size(), 1u);
            const bool overlay = c.current == Current::Overlay;
            EXPECT_EQ(calls[0].drawable, overlay ? w.overlayWindow : w.mainWindow);
            EXPECT_EQ(calls[0].context, overlay ? w.overlayContext : w.mainContext);
        }
    }
}

TEST_F(QueryTest, LevelsOfAWindowWithoutOverlay) {
    // Fixes the premise: the expected 0 for TK_MODE_OVERLAY below holds only while the window has
    // no overlay.
    ASSERT_FALSE(w.mode & TK_MODE_OVERLAY);
    ExpectLevels({
        {TK_MODE_RGB, 1, Current::Main},
        {TK_MODE_INDEX, 1, Current::Main},
        {TK_MODE_OVERLAY, 0, Current::Nothing},
        // A level it does not know fails and changes nothing.
        {2, 0, Current::Nothing},
        {3, 0, Current::Nothing},
        {TK_MODE_DEPTH, 0, Current::Nothing},
        {TK_MODE_OVERLAY | TK_MODE_INDEX, 0, Current::Nothing},
        {0x100, 0, Current::Nothing},
        {-1, 0, Current::Nothing},
        {INT_MAX, 0, Current::Nothing},
        {INT_MIN, 0, Current::Nothing},
    });
}

TEST_F(QueryTest, OverlayLevelWithoutOverlayKeepsTheCurrentContext) {
    ASSERT_EQ(Now(), Current::Main); // as tkInitWindow left it
    // Drops the calls made while the window was created, so the empty record below speaks for
    // tkSetWindowLevel alone.
    harness::glx::Reset();
    EXPECT_EQ(tkSetWindowLevel(TK_MODE_OVERLAY), 0);
    EXPECT_EQ(Now(), Current::Main);
    EXPECT_TRUE(Calls().makeCurrent.empty());
}

TEST_F(QueryTest, FailingMakeCurrentGivesZero) {
    for (int level : {TK_MODE_RGB, TK_MODE_INDEX}) {
        SCOPED_TRACE(level);
        harness::glx::Reset();
        // Injected after the reset, which would otherwise clear it. The single recorded call shows
        // that the toolkit tried once and did not repeat the attempt.
        Inject().failMakeCurrent = kEveryCall;
        EXPECT_EQ(tkSetWindowLevel(level), 0);
        EXPECT_EQ(Calls().makeCurrent.size(), 1u);
    }
    harness::glx::Reset();
}

class OverlayQueryTest : public QueryTest {
  protected:
    void SetUp() override {
        // Has to be set before the base SetUp, which creates the window; the overlay must be on
        // offer by then. The checks afterwards stop a test from running on a window that got no
        // overlay.
        Inject().overlay = true;
        QueryTest::SetUp();
        ASSERT_TRUE(w.mode & TK_MODE_OVERLAY);
        ASSERT_NE(w.overlayWindow, 0u);
        ASSERT_NE(w.overlayContext, nullptr);
    }
    unsigned int Mode() const override { return TK_MODE_OVERLAY; }
};

// The level is matched as a whole value and not as a bit mask: -1 has every bit set, and
// TK_MODE_OVERLAY | TK_MODE_INDEX contains the overlay bit, yet both are refused although this
// window has an overlay.
TEST_F(OverlayQueryTest, LevelsOfAWindowWithOverlay) {
    ExpectLevels({
        {TK_MODE_OVERLAY, 1, Current::Overlay},
        {TK_MODE_RGB, 1, Current::Main},
        {TK_MODE_INDEX, 1, Current::Main},
        {2, 0, Current::Nothing},
        {TK_MODE_OVERLAY | TK_MODE_INDEX, 0, Current::Nothing},
        {-1, 0, Current::Nothing},
        {0x100, 0, Current::Nothing},
    });
}

// Unlike ExpectLevels, nothing is released between the steps, so each switch starts with the other
// level current, and the refused level 2 must leave the overlay current.
TEST_F(OverlayQueryTest, LevelsSwitchBackAndForth) {
    EXPECT_EQ(tkSetWindowLevel(TK_MODE_OVERLAY), 1);
    EXPECT_EQ(Now(), Current::Overlay);
    EXPECT_EQ(tkSetWindowLevel(2), 0); // fails and changes nothing
    EXPECT_EQ(Now(), Current::Overlay);
    EXPECT_EQ(tkSetWindowLevel(TK_MODE_RGB), 1);
    EXPECT_EQ(Now(), Current::Main);
    EXPECT_EQ(tkSetWindowLevel(TK_MODE_OVERLAY), 1);
    EXPECT_EQ(Now(), Current::Overlay);
    EXPECT_EQ(tkSetWindowLevel(TK_MODE_INDEX), 1);
    EXPECT_EQ(Now(), Current::Main);
}

TEST_F(OverlayQueryTest, FailingOverlayMakeCurrentGivesZero) {
    // Only calls on the overlay window fail. The main context that window creation left current
    // therefore survives, and switching to the main level still works with the injection in place.
    Inject().failMakeCurrentOn = w.overlayWindow;
    EXPECT_EQ(tkSetWindowLevel(TK_MODE_OVERLAY), 0);
    EXPECT_EQ(Now(), Current::Main);
    EXPECT_EQ(tkSetWindowLevel(TK_MODE_RGB), 1);
}

// What the record holds: no connection before set-up or after close, and an
// open connection with no window after a failed creation.
TEST_F(NoWindowTest, SystemHandlesAreWhatTheRecordHolds) {
    for (Without state : {Without::BeforeSetUp, Without::FailedCreation, Without::AfterClose}) {
        SCOPED_TRACE(Name(state));
        EnterWithout(state);
        Display *display = reinterpret_cast<Display *>(0x1);
        Window window = 12345;
        tkGetSystem(TK_SYSTEM_DISPLAY, &display);
        tkGetSystem(TK_SYSTEM_WINDOW, &window);
        // EnterWithout has checked that xDisplay is non-null after a failed creation, so this
        // compares against a real connection in that state and against null in the other two.
        EXPECT_EQ(display, state == Without::FailedCreation ? xDisplay : nullptr);
        EXPECT_EQ(window, 0u);
        tkCloseWindow();
    }
}

// With a connection and no window too: the size is the window's colormap's.
TEST_F(NoWindowTest, ColorMapSizeWithoutWindowIsZero) {
    for (Without state : {Without::BeforeSetUp, Without::FailedCreation, Without::AfterClose}) {
        SCOPED_TRACE(Name(state));
        EnterWithout(state);
        EXPECT_EQ(tkGetColorMapSize(), 0);
        EXPECT_EQ(auxGetColorMapSize(), 0);
        tkCloseWindow();
    }
}

TEST_F(NoWindowTest, LevelWithoutWindowIsZeroAndCallsNoGlx) {
    for (Without state : {Without::BeforeSetUp, Without::FailedCreation, Without::AfterClose}) {
        SCOPED_TRACE(Name(state));
        EnterWithout(state);
        for (int level : {TK_MODE_RGB, TK_MODE_INDEX, TK_MODE_OVERLAY, 2}) {
            SCOPED_TRACE(level);
            EXPECT_EQ(tkSetWindowLevel(level), 0);
        }
        // Covers all four levels at once, since the record was last cleared at the end of
        // EnterWithout. It looks at the whole call sequence and not just at makeCurrent, so a
        // query made before refusing would be caught too.
        EXPECT_TRUE(Calls().sequence.empty());
        tkCloseWindow();
    }
}

} // namespace
