// SPDX-License-Identifier: MIT
// aux_setup_test.cpp - the auxiliary layer's set-up: the window with its one
// double-buffered retry and the three fallback messages, the handlers it
// installs, the pixel-exact default projection, and the key and mouse
// bindings as the core's slots dispatch them, Escape included.
#include "harness/capture.h"
#include "harness/child.h"
#include "harness/glxwrap.h"
#include "harness/toolkit.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "auxprivate.h"
#include "private.h"

#include <GL/gl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using harness::CapturedStderr;
using harness::CaptureStderr;
using harness::ServerPreset;
using harness::glx::Calls;
using harness::glx::Inject;
using harness::glx::kEveryCall;

// Written to stderr after the first attempt's own message, and compared byte for byte: the last
// two pieces share one line with no space after the comma. The text belongs to a retry that
// succeeded; when both attempts fail, the tests expect the two error messages and none of this.
const char kFallbackMessages[] = "Can't initialize a single buffer visual.\n"
                                 "Will use a double buffer visual instead,"
                                 "only drawing into the front buffer.\n";

using AuxSetupTest = harness::ToolkitTest<ServerPreset::Glx>;
using AuxNoGlxTest = harness::ToolkitTest<ServerPreset::NoGlx>;

struct Attempt {
    int result;
    std::string err;
};

// Capture starts just before the call and ends right after it, so err holds the output of this one
// set-up and a test may call it repeatedly without mixing messages. The result is 1 for a window
// and 0 for a failure, as auxInitWindow returns it.
Attempt InitWindow(const char *title = "aux") {
    CaptureStderr();
    Attempt attempt;
    attempt.result = auxInitWindow(title);
    attempt.err = CapturedStderr();
    return attempt;
}

// GL leaves the variable untouched when a query fails, so an error shows as -1, which matches none
// of the enum values the tests compare with.
GLint Integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// DisplayFunc and IdleFunc are left out because set-up does not install them even when it
// succeeds, so they would tell nothing about a failed one.
bool NoHandlerInstalled() {
    return !ReshapeFunc && !ExposeFunc && !KeyDownFunc && !MouseDownFunc && !MouseUpFunc &&
           !MouseMoveFunc;
}

// ------------------------------------------------------------ set-up

std::vector<std::string> fired; // what the bound functions saw, in order

// Serves where a test needs something to bind. If a dispatch calls it for the wrong key, its entry
// in fired makes the comparison fail.
void Quiet() {
    fired.push_back("quiet");
}

// Covers the plain path, in which the first attempt succeeds: geometry as asked, handlers in
// place, Escape appended behind the program's own binding, and the GL state a program finds when
// it starts drawing.
TEST_F(AuxSetupTest, WindowInstallsHandlersBindsEscapeAndSetsClearState) {
    auxKeyFunc('q', Quiet); // made before the window: stays first
    auxInitDisplayMode(TK_MODE_DEPTH);
    auxInitPosition(7, 9, 100, 80);
    const Attempt attempt = InitWindow("aux");
    ASSERT_EQ(attempt.result, 1);
    EXPECT_EQ(attempt.err, "");
    EXPECT_EQ(displayModeType, static_cast<unsigned int>(TK_MODE_DEPTH));
    // One visual lookup means that no retry took place; a fallback would have added a second.
    EXPECT_EQ(Calls().chooseVisual.size(), 1u);

    // A second connection asks the server itself, so the geometry compared is what the window
    // really has, not what the toolkit recorded.
    harness::Connection x;
    const auto attributes = harness::WindowAttributes(x, w.mainWindow);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->x, 7);
    EXPECT_EQ(attributes->y, 9);
    EXPECT_EQ(attributes->width, 100);
    EXPECT_EQ(attributes->height, 80);

    EXPECT_NE(ReshapeFunc, nullptr);
    EXPECT_NE(ExposeFunc, nullptr);
    EXPECT_NE(MouseUpFunc, nullptr);
    EXPECT_NE(MouseDownFunc, nullptr);
    EXPECT_NE(MouseMoveFunc, nullptr);
    EXPECT_NE(KeyDownFunc, nullptr);
    EXPECT_EQ(DisplayFunc, nullptr);
    EXPECT_EQ(IdleFunc, nullptr);
    // An assertion, since the lines below read entries 0 and 1, which mean something only if both
    // were filed.
    ASSERT_EQ(keyTableCount, 2);
    EXPECT_EQ(keyTable[0].key, 'q');
    EXPECT_EQ(keyTable[1].key, TK_KEY_ESCAPE);
    EXPECT_EQ(keyTable[1].func, &auxQuit);

    // GL's own default clear color has alpha 0, so the 1 expected in the last place proves that
    // set-up changed it. The -1 start values would expose a query that stored nothing.
    GLfloat clear[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::vector<GLfloat>(clear, clear + 4), (std::vector<GLfloat>{0, 0, 0, 1}));
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
    // Single-buffered: GL's own default buffers, both the front one.
    EXPECT_EQ(Integer(GL_DRAW_BUFFER), GL_FRONT);
    EXPECT_EQ(Integer(GL_READ_BUFFER), GL_FRONT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Escape's binding is one of the 200 like any other: a table filled before
// the window has no room for it.
TEST_F(AuxSetupTest, KeyTableFilledBeforeTheWindowLeavesEscapeUnbound) {
    // Takes all the entries, so the binding that set-up makes for Escape is dropped like any other
    // surplus one. The window must still open: a full table is no reason for set-up to fail.
    for (int i = 0; i < kKeyTableCapacity; ++i) {
        auxKeyFunc('a', Quiet);
    }
    ASSERT_EQ(InitWindow().result, 1);
    EXPECT_EQ(keyTableCount, kKeyTableCapacity);
    for (int i = 0; i < keyTableCount; ++i) {
        EXPECT_NE(keyTable[static_cast<std::size_t>(i)].key, TK_KEY_ESCAPE);
    }
    EXPECT_EQ(KeyDownFunc(TK_KEY_ESCAPE, 0), 0); // nothing bound: no quit, no redraw
}

// One way to make the first attempt fail, with what the retry must ask for and leave behind.
// arrange runs after the resets, so its injections and its mode are in force for the attempt.
struct FallbackCase {
    const char *name;
    std::function<void()> arrange;
    const char *firstMessage; // the failed attempt's own message
    // Compared whole with the second recorded visual lookup, final 0 included. The pair 12, 1
    // stands in the cases whose layer mode has TK_MODE_DEPTH and is missing from the one that set
    // depth through the core alone.
    std::vector<int> retryList;
    unsigned int modeType; // displayModeType afterwards
    unsigned int obtained; // bits w.mode must have
};

// Each case makes the first, single-buffered attempt fail and the second succeed. The caller sees
// result 1, the failed attempt's message followed by the fallback text, and a mode with
// TK_MODE_DOUBLE added.
TEST_F(AuxSetupTest, SingleBufferFailureFallsBackOnceToDoubleBuffering) {
    const FallbackCase cases[] = {
        {"only double-buffered visuals",
         [] {
             Inject().onlyDoubleBuffered = true;
             auxInitDisplayMode(TK_MODE_DEPTH);
         },
         "Window type not found!\n",
         {3, 0, 5, 4, 8, 1, 9, 1, 10, 1, 12, 1, 0},
         TK_MODE_DOUBLE | TK_MODE_DEPTH,
         TK_MODE_DOUBLE | TK_MODE_DEPTH},
        {"any first failure is retried",
         [] {
             // A count of failures: the first context is refused and the retry's is made. Visuals
             // are not restricted here, which shows that the retry does not depend on why the
             // first attempt failed.
             Inject().failCreateContext = 1;
             auxInitDisplayMode(TK_MODE_DEPTH);
         },
         "Can't create a context!\n",
         {3, 0, 5, 4, 8, 1, 9, 1, 10, 1, 12, 1, 0},
         TK_MODE_DOUBLE | TK_MODE_DEPTH,
         TK_MODE_DOUBLE | TK_MODE_DEPTH},
        {"the retry comes from the layer's mode, not the core's",
         [] {
             Inject().onlyDoubleBuffered = true;
             // Sets the core's mode and leaves the layer's without these bits. The retry adds
             // TK_MODE_DOUBLE to the layer's mode, so depth and stencil are gone and the result is
             // TK_MODE_DOUBLE alone.
             tkInitDisplayMode(TK_MODE_DEPTH | TK_MODE_STENCIL);
         },
         "Window type not found!\n",
         {3, 0, 5, 4, 8, 1, 9, 1, 10, 1, 0},
         TK_MODE_DOUBLE,
         TK_MODE_DOUBLE},
        {"the overlay request survives the retry",
         [] {
             Inject().onlyDoubleBuffered = true;
             Inject().overlay = true;
             // The attribute list is the same as in the first case, so the overlay bit has to be
             // checked in displayModeType and w.mode.
             auxInitDisplayMode(TK_MODE_OVERLAY | TK_MODE_DEPTH);
         },
         "Window type not found!\n",
         {3, 0, 5, 4, 8, 1, 9, 1, 10, 1, 12, 1, 0},
         TK_MODE_OVERLAY | TK_MODE_DOUBLE | TK_MODE_DEPTH,
         TK_MODE_OVERLAY | TK_MODE_DOUBLE | TK_MODE_DEPTH},
    };
    for (const FallbackCase &c : cases) {
        SCOPED_TRACE(c.name);
        harness::ResetToolkit();
        harness::glx::Reset();
        c.arrange();
        const Attempt attempt = InitWindow();
        ASSERT_EQ(attempt.result, 1) << attempt.err;
        EXPECT_EQ(attempt.err, std::string(c.firstMessage) + kFallbackMessages);
        // Entry 0 is the failed attempt and entry 1 the retry. The assertion keeps the next line
        // from indexing past the end when no retry was made.
        ASSERT_GE(Calls().chooseVisual.size(), 2u);
        EXPECT_EQ(Calls().chooseVisual[1].attributes, c.retryList);
        EXPECT_EQ(displayModeType, c.modeType);
        // Masked, because w.mode may hold more bits than the case names; it must hold at least
        // these.
        EXPECT_EQ(w.mode & c.obtained, c.obtained);
        // A program written for single buffering sees what it draws.
        EXPECT_EQ(Integer(GL_DRAW_BUFFER), GL_FRONT);
        EXPECT_EQ(Integer(GL_READ_BUFFER), GL_FRONT);
        EXPECT_NE(KeyDownFunc, nullptr);
        // Two attempts still leave a single Escape binding: handlers and binding belong to the
        // set-up that succeeded, not to each try.
        EXPECT_EQ(keyTableCount, 1);
    }
}

// The pixel at (px, py) as the server shows the window, 0xRRGGBB.
unsigned long ShownPixel(Window window, int px, int py) {
    // The pixel is read on another connection, and the server keeps requests in order only within
    // one connection. Without this sync the image could be fetched before the toolkit's drawing
    // has been processed.
    XSync(xDisplay, False); // what GL drew has reached the server
    harness::Connection x;
    XImage *image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        // Stands for a failed read. As a color it differs from both the pure red and the pure
        // green that the callers expect.
        return 0xDEAD;
    }
    // Keeps the 24 color bits; a deeper visual could have something in the bits above them.
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Looks at a second set-up after an earlier one that fell back. If the earlier retry's
// double-buffered mode lingered, the new window would open at once, without messages, and draw
// into the back buffer, where an unswapped clear stays hidden. The messages, the buffers and the
// shown pixel each rule that out.
TEST_F(AuxSetupTest, WindowDoubleBufferedOnlyByAFallbackDrawsWhatItShows) {
    struct Case {
        const char *name;
        std::function<void()> before; // the set-ups before the one looked at
        std::string err;              // what the one looked at writes
    };
    const Case cases[] = {
        {"after a failed retry",
         [] {
             Inject().onlyDoubleBuffered = true;
             // The first attempt finds no visual and so never reaches context creation; the one
             // failure is spent on the retry. The set-up looked at afterwards gets its context.
             Inject().failCreateContext = 1; // the retry's context
             auxInitDisplayMode(TK_MODE_DEPTH);
             EXPECT_EQ(InitWindow().result, 0);
         },
         std::string("Window type not found!\n") + kFallbackMessages},
        // The program's own mode is asked for again, and the fallback made again.
        {"after a fallback, closed and opened again",
         [] {
             Inject().onlyDoubleBuffered = true;
             auxInitDisplayMode(TK_MODE_DEPTH);
             EXPECT_EQ(InitWindow().result, 1);
             // The injection stays in force after the close, so the next single-buffered request
             // fails again and has to fall back again.
             auxCloseWindow();
         },
         std::string("Window type not found!\n") + kFallbackMessages},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::ResetToolkit();
        harness::glx::Reset();
        c.before();
        const Attempt attempt = InitWindow();
        ASSERT_EQ(attempt.result, 1) << attempt.err;
        EXPECT_EQ(attempt.err, c.err);
        EXPECT_EQ(displayModeType, static_cast<unsigned int>(TK_MODE_DOUBLE | TK_MODE_DEPTH));
        EXPECT_EQ(Integer(GL_DRAW_BUFFER), GL_FRONT);
        EXPECT_EQ(Integer(GL_READ_BUFFER), GL_FRONT);
        // A program written for single buffering clears, flushes, and sees it.
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        // No swap follows. Red can appear in the window only if the clear went to the front
        // buffer, and glFinish makes sure the drawing is complete before the pixel is read.
        glClear(GL_COLOR_BUFFER_BIT);
        glFlush();
        glFinish();
        EXPECT_EQ(ShownPixel(w.mainWindow, 10, 10), 0xFF0000u);
    }
}

// After a fallback the program asks for double buffering itself, through
// either layer: its window draws into the back buffer, and a swap shows it.
TEST_F(AuxSetupTest, WindowDoubleBufferedAtTheProgramsRequestShowsWhatItSwaps) {
    // The two ways to close the first window and to ask for the next mode, as plain function
    // pointers; the lambdas capture nothing and so convert to them.
    struct Case {
        const char *name;
        void (*close)();
        void (*ask)();
    };
    const Case cases[] = {
        {"through the core, closed by the layer", auxCloseWindow,
         [] { tkInitDisplayMode(TK_MODE_DOUBLE | TK_MODE_DEPTH); }},
        {"through the core, closed by the core", tkCloseWindow,
         [] { tkInitDisplayMode(TK_MODE_DOUBLE); }},
        {"through the layer", auxCloseWindow,
         [] { auxInitDisplayMode(TK_MODE_DOUBLE | TK_MODE_DEPTH); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::ResetToolkit();
        harness::glx::Reset();
        // Gives the first window a fallback, and with it front-buffer drawing. The second request
        // names double buffering itself, so it finds a visual at once under the same restriction
        // and must not inherit that front-buffer choice.
        Inject().onlyDoubleBuffered = true;
        auxInitDisplayMode(TK_MODE_DEPTH);
        ASSERT_EQ(InitWindow().result, 1);
        c.close();
        c.ask();
        const Attempt attempt = InitWindow();
        ASSERT_EQ(attempt.result, 1) << attempt.err;
        EXPECT_EQ(attempt.err, "");
        EXPECT_EQ(Integer(GL_DRAW_BUFFER), GL_BACK);
        EXPECT_EQ(Integer(GL_READ_BUFFER), GL_BACK);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The clear went to the back buffer, so the green pixel below appears only if this swap
        // brings it to the window.
        auxSwapBuffers();
        glFinish();
        EXPECT_EQ(ShownPixel(w.mainWindow, 10, 10), 0x00FF00u);
    }
}

// chooseCalls tells how far the set-up went: 1 where no retry was made, 2 where both attempts got
// as far as looking for a visual.
struct FailureCase {
    const char *name;
    std::function<void()> arrange;
    const char *messages;
    size_t chooseCalls;
    unsigned int modeType;
};

// After a failure the program must find everything as it left it: its own mode in both layers,
// without the retry's added TK_MODE_DOUBLE, no handlers and an empty key table. A later set-up
// then starts from what the program asked for.
TEST_F(AuxSetupTest, FailedSetUpInstallsNothingAndSaysOnlyTheCoresMessages) {
    const FailureCase cases[] = {
        {"double requested: no retry",
         [] {
             Inject().failCreateContext = kEveryCall;
             auxInitDisplayMode(TK_MODE_DOUBLE | TK_MODE_DEPTH);
         },
         "Can't create a context!\n", 1, TK_MODE_DOUBLE | TK_MODE_DEPTH},
        {"the retry fails too",
         [] {
             Inject().failCreateContext = kEveryCall;
             auxInitDisplayMode(TK_MODE_DEPTH);
         },
         "Can't create a context!\nCan't create a context!\n", 2, TK_MODE_DEPTH},
        {"the window is refused both times",
         [] {
             auxInitDisplayMode(TK_MODE_DEPTH);
             // X refuses a window of height 0. This failure comes after the visual was found, so
             // it takes both attempts through the lookup.
             auxInitPosition(0, 0, 100, 0);
         },
         "Can't create a window!\nCan't create a window!\n", 2, TK_MODE_DEPTH},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        harness::ResetToolkit();
        harness::glx::Reset();
        c.arrange();
        // The error report goes to stdout, so it is caught here and dropped below; only the stderr
        // messages are compared in this test.
        harness::CaptureStdout(); // the refused window's X error report
        const Attempt attempt = InitWindow();
        harness::CapturedStdout();
        EXPECT_EQ(attempt.result, 0);
        EXPECT_EQ(attempt.err, c.messages);
        EXPECT_EQ(Calls().chooseVisual.size(), c.chooseCalls);
        EXPECT_EQ(displayModeType, c.modeType);
        // The core is left with the program's mode, not the retry's.
        EXPECT_EQ(w.mode, c.modeType);
        EXPECT_TRUE(NoHandlerInstalled());
        EXPECT_EQ(keyTableCount, 0);
    }
}

// A plain TEST without the server fixture, so there is no display to connect to. The message comes
// twice because the retry tries to connect again, unlike the retry in the test below, which
// already has a connection.
TEST(AuxNoDisplayTest, BothAttemptsSayTheyCannotConnect) {
    harness::glx::Reset();
    harness::ResetToolkit();
    auxInitDisplayMode(TK_MODE_DEPTH);
    const Attempt attempt = InitWindow();
    EXPECT_EQ(attempt.result, 0);
    EXPECT_EQ(attempt.err, "Can't connect to xDisplay!\nCan't connect to xDisplay!\n");
    EXPECT_EQ(displayModeType, static_cast<unsigned int>(TK_MODE_DEPTH));
    EXPECT_TRUE(NoHandlerInstalled());
    EXPECT_EQ(keyTableCount, 0);
}

// The first attempt connects, finds no GLX and stops before looking for a visual. The retry skips
// that check and goes straight to the lookup, which explains its different message and the single
// recorded lookup for two attempts.
TEST_F(AuxNoGlxTest, RetryFindsNoVisual) {
    auxInitDisplayMode(TK_MODE_DEPTH);
    const Attempt attempt = InitWindow();
    EXPECT_EQ(attempt.result, 0);
    EXPECT_EQ(attempt.err, "No glx extension!\nWindow type not found!\n");
    // The retry reused the connection without checking it again.
    EXPECT_EQ(Calls().queryExtension, 1);
    EXPECT_EQ(Calls().chooseVisual.size(), 1u);
    EXPECT_TRUE(NoHandlerInstalled());
}

// ------------------------------------------------------------ default reshape

TEST_F(AuxSetupTest, DefaultReshapeMapsUnitsOntoPixels) {
    struct Case {
        const char *name;
        bool fallback; // double-buffered visual, drawing into the front buffer
        bool reshape;  // called with the size below; else as the set-up left it
        int width, height;
    };
    const Case cases[] = {
        {"the window's size", false, true, 160, 120},
        {"a smaller size than the window", false, true, 101, 57},
        {"after the fallback", true, true, 160, 120},
        // Without a window manager no resize comes before the first frame.
        {"the set-up's own, before any resize", false, false, 160, 120},
        {"the set-up's own after the fallback", true, false, 160, 120},
    };
    // Corners, edges and an inner point. For the 101 x 57 case, (100, 56) is the last column and
    // the last row, where an error in scale would be largest.
    const std::pair<int, int> points[] = {{0, 0}, {1, 0}, {37, 41}, {0, 56}, {100, 56}, {100, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::ResetToolkit();
        harness::glx::Reset();
        Inject().onlyDoubleBuffered = c.fallback;
        auxInitDisplayMode(TK_MODE_DEPTH);
        auxInitPosition(0, 0, 160, 120);
        ASSERT_EQ(InitWindow().result, 1);
        ASSERT_NE(ReshapeFunc, nullptr);
        // Without the call, the viewport and projection must come from set-up itself; those cases
        // therefore give the window's own size, 160 x 120, as the expected one.
        if (c.reshape) {
            ReshapeFunc(c.width, c.height);
        }
        GLint viewport[4] = {-1, -1, -1, -1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4),
                  (std::vector<GLint>{0, 0, c.width, c.height}));
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
        for (auto [px, py] : points) {
            SCOPED_TRACE(std::to_string(px) + ", " + std::to_string(py));
            // Clears the point drawn before, which could otherwise light up in the next block.
            glClear(GL_COLOR_BUFFER_BIT);
            glColor3f(1.0f, 1.0f, 1.0f);
            glBegin(GL_POINTS);
            // The half puts the point on the pixel's centre; on a whole number it would lie on the
            // border between pixels, where rounding decides which one lights.
            glVertex2f(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f);
            glEnd();
            glFinish();
            // The 3 x 3 block around the pixel: only its centre is lit.
            GLubyte block[3][3][4] = {};
            // GL counts rows from the bottom, as the default projection does, so px and py need no
            // flipping. A row is 3 x 4 = 12 bytes, a multiple of GL's default pack alignment of 4,
            // so rows follow each other without padding.
            glReadPixels(px - 1, py - 1, 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, block);
            for (int row = 0; row < 3; ++row) {
                for (int column = 0; column < 3; ++column) {
                    // For the point (0, 0) the block starts at (-1, -1). What GL returns for
                    // pixels outside the window is undefined, so the first row and the first
                    // column are skipped there.
                    const bool inside = px - 1 + column >= 0 && py - 1 + row >= 0;
                    if (!inside) {
                        continue;
                    }
                    const int lit = row == 1 && column == 1 ? 255 : 0;
                    EXPECT_EQ(block[row][column][0], lit)
                        << "at " << px - 1 + column << ", " << py - 1 + row;
                }
            }
        }
    }
}

// ------------------------------------------------------------ key bindings

void First() {
    fired.push_back("first");
}
void Second() {
    fired.push_back("second");
}
void Appended() {
    fired.push_back("appended");
}
// Adds a binding of 'k' while 'k' is being dispatched, to show whether the dispatch sees entries
// appended behind the current one.
void AppendAnother() {
    fired.push_back("append");
    auxKeyFunc('k', Appended);
}

class AuxBindingTest : public AuxSetupTest {
  protected:
    // Opens the window so that the tests can call the installed slots directly, without an event
    // loop. The check is an EXPECT because a fatal assertion cannot be used in a constructor.
    AuxBindingTest() {
        fired.clear();
        auxInitDisplayMode(TK_MODE_DEPTH);
        tkInitPosition(0, 0, 64, 64);
        EXPECT_EQ(InitWindow().result, 1);
        keyTableCount = 0; // without the Escape binding, which would end the test
    }
};

// The slot returns 1 when at least one function was called and 0 otherwise. For 'k', entry 0
// appends entry 1, which runs in the same pass, so fired ends as "append", "appended".
TEST_F(AuxBindingTest, KeyDispatchCallsEveryBindingOfTheKeyInOrder) {
    struct Case {
        const char *name;
        std::function<void()> bind;
        int key;
        int modifiers;
        int result;
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {"two bindings of one key",
         [] {
             auxKeyFunc('a', First);
             auxKeyFunc('b', Quiet);
             auxKeyFunc('a', Second);
         },
         'a',
         0,
         1,
         {"first", "second"}},
        {"modifiers are ignored",
         [] { auxKeyFunc('A', First); },
         'A',
         TK_MOD_SHIFT | TK_MOD_CONTROL,
         1,
         {"first"}},
        {"a key without binding", [] { auxKeyFunc('a', First); }, 'z', 0, 0, {}},
        {"no bindings at all", [] {}, TK_KEY_RETURN, 0, 0, {}},
        {"a binding made during the dispatch is visited",
         [] { auxKeyFunc('k', AppendAnother); },
         'k',
         0,
         1,
         {"append", "appended"}},
        {"a binding without function does not count",
         [] { auxKeyFunc(TK_KEY_SPACE, nullptr); },
         TK_KEY_SPACE,
         0,
         0,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the count to 0 is enough to empty the table for the next case; old entries
        // behind the count are not visited.
        keyTableCount = 0;
        fired.clear();
        c.bind();
        EXPECT_EQ(KeyDownFunc(c.key, c.modifiers), c.result);
        EXPECT_EQ(fired, c.fired);
    }
}

TEST_F(AuxBindingTest, FullTablesDropFurtherBindings) {
    for (int i = 0; i < kKeyTableCapacity + 5; ++i) {
        // Index 199, the last that fits, gets 'y' with First; indices 200 to 204 bring Second and
        // must be dropped. Had a late one overwritten the last entry, the dispatch of 'y' below
        // would no longer report "first".
        auxKeyFunc(i == kKeyTableCapacity - 1 ? 'y' : 'x', i < kKeyTableCapacity ? First : Second);
    }
    EXPECT_EQ(keyTableCount, kKeyTableCapacity);
    fired.clear();
    EXPECT_EQ(KeyDownFunc('y', 0), 1);
    EXPECT_EQ(fired, std::vector<std::string>{"first"});

    for (int mode : {AUX_EVENT_MOUSEDOWN, AUX_EVENT_MOUSEUP, AUX_EVENT_MOUSELOC}) {
        for (int i = 0; i < kMouseTableCapacity + 3; ++i) {
            auxMouseFunc(TK_BUTTON_LEFT, mode, nullptr);
        }
    }
    EXPECT_EQ(mouseDownTableCount, kMouseTableCapacity);
    EXPECT_EQ(mouseUpTableCount, kMouseTableCapacity);
    EXPECT_EQ(mouseLocTableCount, kMouseTableCapacity);
}

// ------------------------------------------------------------ mouse bindings

struct Seen {
    // The record is copied, so the checks made after the dispatch do not depend on storage that
    // belongs to the dispatcher.
    int entry;
    AUX_EVENTREC record;
};
std::vector<Seen> seen;

// A callback receives nothing that tells which binding called it. Each Entry makes a separate
// function, so the number is built into the pointer that is bound.
template <int Entry> void Record(AUX_EVENTREC *record) {
    seen.push_back({Entry, *record});
}

// The fifth binding of a case has no function.
const AuxMouseCallback kRecorders[] = {Record<0>, Record<1>, Record<2>, Record<3>, nullptr};

// Reports itself as 9, a number no recorder uses, and takes the mode from the record, so the new
// binding lands in the table being dispatched.
void BindDuringDispatch(AUX_EVENTREC *record) {
    seen.push_back({9, *record});
    auxMouseFunc(TK_BUTTON_LEFT, record->event, Record<3>);
}

struct MouseCase {
    const char *name;
    int mode;                               // table and event code
    std::vector<int> buttons;               // one entry each, bound to Record<index>
    int pressed;                            // the button bits the slot is called with
    std::vector<std::pair<int, int>> calls; // (entry, status) in order
};

// The cases expect the pressed bits to be masked with 1, 2 and 4 in turn and each result compared
// with the binding's button. With 5 held, the results are 1, 0 and 4: a binding of 1 or 4 fires
// once, a binding of 0 fires for mask 2. A binding of 3 cannot match, since a masked value has at
// most one bit.
TEST_F(AuxBindingTest, MouseDispatchComparesMaskedBitsWithEachBinding) {
    const MouseCase cases[] = {
        {"motion with left and middle held (5)",
         AUX_EVENT_MOUSELOC,
         {TK_BUTTON_LEFT, TK_BUTTON_MIDDLE, TK_BUTTON_RIGHT},
         TK_BUTTON_LEFT | TK_BUTTON_MIDDLE,
         {{0, 1}, {1, 4}}},
        {"motion with left and right held (3)",
         AUX_EVENT_MOUSELOC,
         {TK_BUTTON_RIGHT, TK_BUTTON_MIDDLE},
         TK_BUTTON_LEFT | TK_BUTTON_RIGHT,
         {{0, 2}}},
        {"a binding of 3 never fires", AUX_EVENT_MOUSELOC, {3}, 3, {}},
        {"a binding of 3 never fires, all held", AUX_EVENT_MOUSELOC, {3}, 7, {}},
        {"a binding of 0 fires for each clear bit, no button held",
         AUX_EVENT_MOUSELOC,
         {0},
         0,
         {{0, 1}, {0, 2}, {0, 4}}},
        {"a binding of 0 fires for each clear bit, 5 held", AUX_EVENT_MOUSELOC, {0}, 5, {{0, 2}}},
        {"a press of button 4 or 5 (bits 0)",
         AUX_EVENT_MOUSEDOWN,
         {0, TK_BUTTON_LEFT},
         0,
         {{0, 1}, {0, 2}, {0, 4}}},
        {"a press of the right button", AUX_EVENT_MOUSEDOWN, {TK_BUTTON_RIGHT}, 2, {{0, 2}}},
        {"a release of the middle button",
         AUX_EVENT_MOUSEUP,
         {TK_BUTTON_LEFT, TK_BUTTON_MIDDLE, TK_BUTTON_MIDDLE},
         4,
         {{1, 4}, {2, 4}}},
        {"an empty table", AUX_EVENT_MOUSEUP, {}, 1, {}},
        {"a binding without function is skipped and does not count",
         AUX_EVENT_MOUSEDOWN,
         {TK_BUTTON_RIGHT, TK_BUTTON_RIGHT, TK_BUTTON_RIGHT, TK_BUTTON_RIGHT, TK_BUTTON_LEFT},
         TK_BUTTON_LEFT,
         {}},
    };
    // Holds the addresses of the slot variables, so each call goes through whatever handler set-up
    // installed there.
    const std::pair<int, TkMouseCallback *> slots[] = {{AUX_EVENT_MOUSEDOWN, &MouseDownFunc},
                                                       {AUX_EVENT_MOUSEUP, &MouseUpFunc},
                                                       {AUX_EVENT_MOUSELOC, &MouseMoveFunc}};
    for (const MouseCase &c : cases) {
        SCOPED_TRACE(c.name);
        mouseDownTableCount = mouseUpTableCount = mouseLocTableCount = 0;
        seen.clear();
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            // kRecorders has five entries, so a case may list at most five buttons.
            auxMouseFunc(c.buttons[i], c.mode, kRecorders[i]);
        }
        for (auto [mode, slot] : slots) {
            // Only the slot of the table that holds the bindings may fire them.
            const int result = (*slot)(17, 460, c.pressed);
            if (mode != c.mode) {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(seen.empty());
                continue;
            }
            EXPECT_EQ(result, c.calls.empty() ? 0 : 1);
            // Stops before the loop, which would otherwise index past the shorter of the two
            // lists.
            ASSERT_EQ(seen.size(), c.calls.size());
            for (size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i].entry, c.calls[i].first);
                EXPECT_EQ(seen[i].record.data[AUX_DATA_STATUS], c.calls[i].second);
                EXPECT_EQ(seen[i].record.event, c.mode);
                // Window coordinates as delivered, y downwards.
                EXPECT_EQ(seen[i].record.data[AUX_DATA_X], 17);
                EXPECT_EQ(seen[i].record.data[AUX_DATA_Y], 460);
            }
            // The slots after the matching one check that seen is empty, so its calls must be
            // removed first.
            seen.clear();
        }
    }
}

TEST_F(AuxBindingTest, MouseBindingsMadeDuringADispatchAreVisitedAndBadModesIgnored) {
    auxMouseFunc(TK_BUTTON_LEFT, AUX_EVENT_MOUSEDOWN, BindDuringDispatch);
    EXPECT_EQ(MouseDownFunc(1, 2, TK_BUTTON_LEFT), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].entry, 9);
    EXPECT_EQ(seen[1].entry, 3);
    EXPECT_EQ(seen[1].record.event, AUX_EVENT_MOUSEDOWN);

    // Two by now: the binding made above and the one it appended. The modes below match none of
    // the three events and must not add to a table.
    const int down = mouseDownTableCount;
    for (int mode : {0, 8, 17, 48, 128, -16}) {
        auxMouseFunc(TK_BUTTON_LEFT, mode, Record<0>);
    }
    EXPECT_EQ(mouseDownTableCount, down);
    EXPECT_EQ(mouseUpTableCount, 0);
    EXPECT_EQ(mouseLocTableCount, 0);
}

// ------------------------------------------------------------ Escape

void SayEarly() {
    std::printf("early\n");
}
void SayLate() {
    std::printf("late\n");
}

// Runs in a child, because Escape ends the process. Bindings of a key run in table order and
// set-up appends auxQuit, so a binding made before the window prints first, while one made after
// it stands behind auxQuit and gets no turn.
TEST_F(AuxSetupTest, EscapeThroughTheEventLoopEndsTheProcessWithStatusZero) {
    struct Case {
        const char *name;
        bool bindBefore; // a binding of Escape made before the window
        const char *out; // what the child printed
    };
    const Case cases[] = {
        {"a binding made before the window runs first", true, "early\n"},
        {"a binding made after the window is never reached", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool before = c.bindBefore;
        harness::ChildProcess child = harness::ChildProcess::Start([before] {
            if (before) {
                auxKeyFunc(TK_KEY_ESCAPE, SayEarly);
            }
            auxInitDisplayMode(TK_MODE_DEPTH);
            auxInitPosition(0, 0, 100, 100);
            if (!auxInitWindow("escape")) {
                // A status of its own, so a window that failed to open is not taken for the clean
                // exit the test expects.
                return 3;
            }
            if (!before) {
                auxKeyFunc(TK_KEY_ESCAPE, SayLate);
            }
            // Sent after every binding is made, so the parent cannot press Escape before the table
            // is complete. The id goes as decimal text, which the parent turns back with stoul.
            harness::NotifyParent(std::to_string(w.mainWindow));
            auxMainLoop(nullptr);
        });
        const std::string line = child.ReadLine();
        // An empty line means that the child ended without reporting a window; its fate is then
        // put into the failure message.
        ASSERT_FALSE(line.empty()) << child.Wait().Describe();
        const Window window = std::stoul(line);
        {
            harness::Connection x;
            // The window must be on screen before the key is sent, and the pointer is moved into
            // it because, with X's pointer-root focus, keys go to the window under the pointer.
            ASSERT_TRUE(harness::WaitViewable(x, window));
            harness::MovePointer(x, window, 50, 50);
            harness::TypeKey(x, XK_Escape);
        }
        const harness::ChildResult r = child.Wait();
        EXPECT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
