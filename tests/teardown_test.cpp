// SPDX-License-Identifier: MIT
// teardown_test.cpp - the end of a window on every kind of context: closing,
// quitting, Escape through the auxiliary layer, close/reopen cycles and the
// example programs end with status 0, no signal and no X error report.
//
// Each case runs in a child, on direct contexts of the Glx preset and on
// indirect ones of the +iglx preset (asked for with TK_MODE_INDIRECT and
// forced with LIBGL_ALWAYS_INDIRECT=1). Registered under other GL drivers
// too (tests/CMakeLists.txt), since how a context lets go of its window
// differs between drivers.
#include "harness/child.h"
#include "harness/glxwrap.h"
#include "harness/sanitizer.h"
#include "harness/timing.h"
#include "harness/wm.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "harness/toolkit.h"

#include "../libaux/aux.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using harness::ServerPreset;

// A kind of context, and the server and environment that give it.
struct ContextKind {
    const char *name; // for the test's name
    ServerPreset preset;
    unsigned int mode; // added to the display mode
    std::vector<std::string> env;
    bool indirect; // what the obtained mode must say
};

const ContextKind kContextKinds[] = {
    {"Direct", ServerPreset::Glx, 0, {}, false},
    {"ModeIndirect", ServerPreset::IndirectGlx, TK_MODE_INDIRECT, {}, true},
    {"AlwaysIndirect", ServerPreset::IndirectGlx, 0, {"LIBGL_ALWAYS_INDIRECT=1"}, true},
};

// How a window is drawn to: the buffer that ends up holding the frame is what
// the context has to let go of at the end.
struct Buffering {
    const char *name;
    unsigned int mode;
    GLenum drawBuffer;
};

const Buffering kBufferings[] = {
    {"single-buffered", TK_MODE_SINGLE, GL_FRONT},
    {"double-buffered", TK_MODE_DOUBLE, GL_BACK},
    {"double-buffered, drawing to the front", TK_MODE_DOUBLE, GL_FRONT},
};

// A fresh server of the kind's preset for each case, GLX injections reset.
class TeardownTest : public testing::TestWithParam<ContextKind> {
  protected:
    TeardownTest() : server(GetParam().preset) { harness::glx::Reset(); }
    ~TeardownTest() override { harness::glx::Reset(); }
    harness::XServer server;
};

std::string KindName(const testing::TestParamInfo<ContextKind> &info) {
    return info.param.name;
}

// Exit statuses of a child that found something wrong before its end.
constexpr int kNoWindow = 10;
constexpr int kWrongContext = 11;
constexpr int kStillCurrent = 12;

// Whether DrawFrame swaps (a frame drawn to the back buffer) or flushes. The
// case sets it from the buffering it asked for: asking GL for its draw buffer
// over an indirect context crashes Mesa's client now and then, under load.
bool swapFrames = false;

// One frame: a clear and a triangle, flushed or swapped to the window.
void DrawFrame() {
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1.0f, 1.0f, 0.0f);
    glBegin(GL_TRIANGLES);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(0.5f, -0.5f);
    glVertex2f(0.0f, 0.5f);
    glEnd();
    if (swapFrames)
        tkSwapBuffers();
    else
        glFlush();
}

// Makes a window of this kind, draws a frame into it; 0 or a failure status.
int OpenAndDraw(const ContextKind &kind, const Buffering &buffering) {
    tkInitDisplayMode(buffering.mode | TK_MODE_DEPTH | kind.mode);
    tkInitPosition(0, 0, 64, 48);
    if (!tkInitWindow("teardown"))
        return kNoWindow;
    if (((w.mode & TK_MODE_INDIRECT) != 0) != kind.indirect)
        return kWrongContext;
    glDrawBuffer(buffering.drawBuffer);
    swapFrames = buffering.drawBuffer == GL_BACK;
    DrawFrame();
    DrawFrame();
    return 0;
}

harness::ChildOptions Options(const ContextKind &kind) {
    harness::ChildOptions options;
    options.env = kind.env;
    return options;
}

// What every end must look like: status 0 and nothing printed, in particular
// no X error report on standard output.
void ExpectCleanEnd(const harness::ChildResult &r) {
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// ------------------------------------------------------------ the core's ends

struct Ending {
    const char *name;
    std::function<int()> end; // after the frame; returns the child's status
};

const Ending kEndings[] = {
    {"tkCloseWindow",
     [] {
         tkCloseWindow();
         return glXGetCurrentContext() ? kStillCurrent : 0;
     }},
    {"tkQuit",
     [] {
         tkQuit();
         return kStillCurrent; // not reached
     }},
};

TEST_P(TeardownTest, EveryEndIsClean) {
    const ContextKind &kind = GetParam();
    for (const Buffering &buffering : kBufferings) {
        for (const Ending &ending : kEndings) {
            SCOPED_TRACE(std::string(buffering.name) + ", " + ending.name);
            const harness::ChildResult r = harness::RunInChild(
                [&] {
                    const int opened = OpenAndDraw(kind, buffering);
                    return opened ? opened : ending.end();
                },
                Options(kind));
            ExpectCleanEnd(r);
        }
    }
}

// Each cycle opens a fresh connection; nothing of the one before may reach it,
// so the context is let go inside GL before its connection closes.
TEST_P(TeardownTest, CloseAndReopenCyclesStayClean) {
    constexpr int kCycles = 4;
    const ContextKind &kind = GetParam();
#if defined(__i386__)
    // The platform's fault, not the toolkit's: a plain Xlib/GLX program with
    // the same cycles crashes in most runs.
    if (kind.indirect)
        GTEST_SKIP() << "on i386, Mesa's indirect GLX client crashes now and then in "
                        "glGetIntegerv once an earlier connection's indirect context is gone";
#endif
    for (const Buffering &buffering : kBufferings) {
        SCOPED_TRACE(buffering.name);
        const harness::ChildResult r = harness::RunInChild(
            [&] {
                for (int cycle = 0; cycle < kCycles; ++cycle) {
                    const int opened = OpenAndDraw(kind, buffering);
                    if (opened)
                        return opened;
                    tkCloseWindow();
                    if (glXGetCurrentContext())
                        return kStillCurrent;
                }
                return 0;
            },
            Options(kind));
        ExpectCleanEnd(r);
    }
}

// The overlay's context current at the end: it is let go before its window,
// the main context after it. The test servers have no overlay plane, so one
// is injected. The main window is double-buffered: with softpipe, a context
// that drew to a front buffer does not survive being switched away from.
TEST_P(TeardownTest, CurrentOverlayContextIsLetGoToo) {
    const ContextKind &kind = GetParam();
    harness::glx::Inject().overlay = true;
    const harness::ChildResult r = harness::RunInChild(
        [&] {
            tkInitDisplayMode(TK_MODE_OVERLAY | TK_MODE_DOUBLE | kind.mode);
            if (!tkInitWindow("overlay") || !(w.mode & TK_MODE_OVERLAY))
                return kNoWindow;
            // Both windows are double-buffered and drawn to their back buffers.
            swapFrames = true;
            DrawFrame();
            if (!tkSetWindowLevel(TK_MODE_OVERLAY))
                return kNoWindow;
            DrawFrame();
            tkCloseWindow();
            return glXGetCurrentContext() ? kStillCurrent : 0;
        },
        Options(kind));
    ExpectCleanEnd(r);
}

// ------------------------------------------------------------ Escape

// A program of the auxiliary layer, ended by Escape from the test's side.
void DrawAux() {
    DrawFrame();
}

harness::ChildResult RunUntilEscape(const ContextKind &kind, unsigned int mode) {
    harness::ChildProcess child = harness::ChildProcess::Start(
        [&] {
            auxInitDisplayMode(mode | AUX_MODE_DEPTH | kind.mode);
            auxInitPosition(0, 0, 64, 48);
            if (!auxInitWindow("escape"))
                return kNoWindow;
            if (((w.mode & TK_MODE_INDIRECT) != 0) != kind.indirect)
                return kWrongContext;
            // A window the layer fell back to double buffering for is drawn at the front.
            swapFrames = mode == AUX_MODE_DOUBLE;
            harness::NotifyParent(std::to_string(w.mainWindow));
            auxMainLoop(DrawAux);
        },
        Options(kind));
    const std::string window = child.ReadLine();
    if (window.empty())
        return child.Wait();
    harness::Connection x;
    const Window id = std::stoul(window);
    if (harness::WaitViewable(x, id)) {
        harness::MovePointer(x, id, 10, 10);
        harness::TypeKey(x, XK_Escape);
    }
    return child.Wait();
}

TEST_P(TeardownTest, EscapeThroughTheAuxiliaryLayerIsClean) {
    const std::string fallback = "Window type not found!\n"
                                 "Can't initialize a single buffer visual.\n"
                                 "Will use a double buffer visual instead,"
                                 "only drawing into the front buffer.\n";
    struct Case {
        const char *name;
        unsigned int mode;
        bool onlyDoubleBuffered; // the layer falls back and draws to the front
    };
    const Case cases[] = {
        {"single-buffered", AUX_MODE_SINGLE, false},
        {"double-buffered", AUX_MODE_DOUBLE, false},
        {"single-buffered, fallen back to double", AUX_MODE_SINGLE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::glx::Inject().onlyDoubleBuffered = c.onlyDoubleBuffered;
        const harness::ChildResult r = RunUntilEscape(GetParam(), c.mode);
        EXPECT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.onlyDoubleBuffered ? fallback : "");
    }
}

// ------------------------------------------------------------ destroyed by another client

[[maybe_unused]] bool Softpipe() {
    const char *driver = std::getenv("GALLIUM_DRIVER");
    return driver && std::string(driver) == "softpipe";
}

// softpipe's front-buffer path, given a frame for a window that has just gone,
// now and then writes a pixel past a heap block of its own, as a plain Xlib/GLX
// program shows too: fatal under AddressSanitizer, and on i386, where the heap
// it spoils ends the program with a segfault now and then. That driver fault is
// not this test's.
bool FrontBufferFramesMayOverrun() {
#if defined(CAPSHEET_TEST_ASAN) || defined(__i386__)
    return Softpipe();
#else
    return false;
#endif
}

// Set-up of a window another client destroys while the loop runs.
struct Destruction {
    bool idle;    // the loop polls, drawing every pass (an animation)
    bool overlay; // an overlay window over the main one, gone with it
    const Buffering *buffering;
    bool forgedFirst = false; // a client first sends the window a DestroyNotify of its own
};

// Runs the loop on a window of this kind, destroys the window from another
// connection once frames are on their way, and returns how the program ended.
harness::ChildResult RunUntilDestroyed(const ContextKind &kind, const Destruction &d) {
    harness::ChildProcess child = harness::ChildProcess::Start(
        [&kind, d]() -> int {
            harness::glx::Inject().overlay = d.overlay;
            tkInitDisplayMode(d.buffering->mode | TK_MODE_DEPTH | kind.mode |
                              (d.overlay ? TK_MODE_OVERLAY : 0));
            tkInitPosition(0, 0, 64, 48);
            if (!tkInitWindow("destroyed"))
                return kNoWindow;
            if (((w.mode & TK_MODE_OVERLAY) != 0) != d.overlay)
                return kWrongContext;
            glDrawBuffer(d.buffering->drawBuffer);
            swapFrames = d.buffering->drawBuffer == GL_BACK;
            DrawFrame();
            tkDisplayFunc(DrawFrame);
            if (d.idle)
                tkIdleFunc([] {});
            harness::NotifyParent(std::to_string(w.mainWindow));
            tkExec();
        },
        Options(kind));
    const std::string window = child.ReadLine();
    if (!window.empty()) {
        harness::Connection x;
        const Window id = std::stoul(window);
        if (d.forgedFirst) {
            XEvent forged{};
            forged.xdestroywindow.type = DestroyNotify;
            forged.xdestroywindow.event = id;
            forged.xdestroywindow.window = id;
            XSendEvent(x, id, False, StructureNotifyMask, &forged);
            XSync(x, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The program went on: its window is still there.
            if (!harness::WindowAttributes(x, id).has_value())
                ADD_FAILURE() << "a forged DestroyNotify ended the program";
        }
        // Long enough for frames, swaps among them, to be on their way.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XDestroyWindow(x, id);
        XSync(x, False);
    }
    return child.Wait();
}

// The program ends with status 1, as the loop does without a window, and
// nothing is said about the requests that still named the window.
TEST_P(TeardownTest, WindowDestroyedByAnotherClientEndsTheLoopWithStatusOne) {
    for (const bool managed : {false, true}) {
        std::unique_ptr<harness::WindowManager> manager;
        if (managed)
            manager = std::make_unique<harness::WindowManager>(
                std::vector<std::string>{"openbox", "--sm-disable"});
        for (const bool idle : {false, true}) {
            for (const bool overlay : {false, true}) {
                for (const Buffering &buffering : {kBufferings[0], kBufferings[1]}) {
                    if (buffering.drawBuffer == GL_FRONT && idle && FrontBufferFramesMayOverrun())
                        continue;
                    SCOPED_TRACE(std::string(managed ? "managed, " : "") +
                                 (idle ? "idle, " : "waiting, ") + (overlay ? "overlay, " : "") +
                                 buffering.name);
                    const harness::ChildResult r = RunUntilDestroyed(
                        GetParam(), {idle, overlay, &buffering, !overlay && managed});
                    EXPECT_TRUE(r.Exited(1)) << r.Describe();
                    EXPECT_EQ(r.out, "");
                    EXPECT_EQ(r.err, "");
                }
            }
        }
    }
}

// Destroys a window of the toolkit from a connection of the child's own, and
// waits until the server has done it; the toolkit has read nothing of it yet.
void DestroyFromAnotherClient(Window window) {
    harness::Connection other;
    XDestroyWindow(other, window);
    XSync(other, False);
}

// The toolkit's own release of a window that another client destroyed, before
// or after the loop has read of it: what the release raises about the window
// is none of the program's concern, so nothing is printed, and the program
// ends as it would with the window there.
struct VanishedRelease {
    const char *name;
    bool overlay;             // an overlay over the main window, whose context drew last
    std::function<int()> run; // after the frames; returns the child's status
};

int HandleQueuedEvents() {
    XSync(xDisplay, False);
    while (XPending(xDisplay) > 0)
        DoNextEvent();
    return 0;
}

const VanishedRelease kVanishedReleases[] = {
    {"main window gone, then tkCloseWindow", false,
     [] {
         DestroyFromAnotherClient(w.mainWindow);
         tkCloseWindow();
         return glXGetCurrentContext() ? kStillCurrent : 0;
     }},
    {"main window gone, then a second tkInitWindow", false,
     [] {
         DestroyFromAnotherClient(w.mainWindow);
         if (!tkInitWindow("again"))
             return kNoWindow;
         DrawFrame();
         tkCloseWindow();
         return 0;
     }},
    {"overlay gone alone, then tkQuit", true,
     [] {
         DestroyFromAnotherClient(w.overlayWindow);
         tkQuit();
         return kStillCurrent; // not reached
     }},
    // The overlay selects its structure events: the loop learns that it is
    // gone, drawing goes to the main window again, and there is no overlay to
    // draw to any more.
    {"overlay gone alone, learnt by the loop, then tkQuit", true,
     [] {
         DestroyFromAnotherClient(w.overlayWindow);
         HandleQueuedEvents();
         if (w.overlayWindow || w.overlayContext || (w.mode & TK_MODE_OVERLAY))
             return kWrongContext;
         if (glXGetCurrentContext() != w.mainContext || tkSetWindowLevel(TK_MODE_OVERLAY) != 0)
             return kWrongContext;
         DrawFrame();
         tkQuit();
         return kStillCurrent; // not reached
     }},
};

TEST_P(TeardownTest, ReleaseOfAWindowAnotherClientDestroyedPrintsNothing) {
    const ContextKind &kind = GetParam();
    for (const Buffering &buffering : {kBufferings[0], kBufferings[1]}) {
        for (const VanishedRelease &release : kVanishedReleases) {
            SCOPED_TRACE(std::string(buffering.name) + ", " + release.name);
            harness::glx::Inject().overlay = release.overlay;
            const harness::ChildResult r = harness::RunInChild(
                [&] {
                    tkInitDisplayMode(buffering.mode | TK_MODE_DEPTH | kind.mode |
                                      (release.overlay ? TK_MODE_OVERLAY : 0));
                    tkInitPosition(0, 0, 64, 48);
                    if (!tkInitWindow("vanished"))
                        return kNoWindow;
                    glDrawBuffer(buffering.drawBuffer);
                    DrawFrame();
                    if (release.overlay) {
                        if (!tkSetWindowLevel(TK_MODE_OVERLAY))
                            return kNoWindow;
                        DrawFrame();
                    }
                    return release.run();
                },
                Options(kind));
            ExpectCleanEnd(r);
        }
    }
}

// A window destroyed by another client between its map and the make-current
// fails the set-up with the make-current's message, and with nothing on
// standard output; the connection then serves a new window.
TEST_P(TeardownTest, WindowDestroyedBeforeTheMakeCurrentFailsTheSetUp) {
    const ContextKind &kind = GetParam();
#if defined(__i386__)
    // The platform's fault, not the toolkit's: a plain Xlib/GLX program that
    // makes a context current on a window another client destroyed, lets go of
    // it and destroys it crashes or hangs in most runs there.
    if (!kind.indirect && Softpipe())
        GTEST_SKIP() << "on i386, softpipe crashes or hangs now and then destroying a direct "
                        "context made current on a window another client destroyed";
#endif
    const harness::ChildResult r = harness::RunInChild(
        [&] {
            harness::glx::Inject().beforeMakeCurrent = [](GLXDrawable drawable) {
                if (drawable == w.mainWindow && drawable != 0) {
                    harness::glx::Inject().beforeMakeCurrent = nullptr;
                    DestroyFromAnotherClient(drawable);
                }
            };
            tkInitDisplayMode(TK_MODE_DEPTH | kind.mode);
            if (tkInitWindow("vanished") != 0)
                return kWrongContext;
            if (w.mainWindow || w.mainContext || w.mainColormap || w.mainVisual)
                return kWrongContext;
            if (!tkInitWindow("again"))
                return kNoWindow;
            DrawFrame();
            tkCloseWindow();
            return 0;
        },
        Options(kind));
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't make window current drawable!\n");
}

INSTANTIATE_TEST_SUITE_P(Contexts, TeardownTest, testing::ValuesIn(kContextKinds), KindName);

// ------------------------------------------------------------ the examples

#ifdef CAPSHEET_EXAMPLE_SPIN
// The program's one top-level window, once it is viewable. (What an indirect
// context draws does not reach the test server's windows, so it is not looked at;
// the map's Expose is queued before the test's Escape, so a frame is drawn first.)
std::optional<Window> ViewableWindow(Display *x) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + harness::Scaled(5s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (const Window viewable = harness::ViewableTopLevel(x))
            return viewable;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// The example programs on an indirect context: each comes up, is ended by Escape
// with status 0 and prints nothing, no X error report in particular.
// (examples_test checks what they draw on direct contexts.)
TEST(IndirectExamplesTest, EndCleanlyOnEscape) {
    const char *const programs[] = {CAPSHEET_EXAMPLE_SPIN, CAPSHEET_EXAMPLE_RAMPS,
                                    CAPSHEET_EXAMPLE_INPUT};
    harness::XServer server(ServerPreset::IndirectGlx);
    for (const char *program : programs) {
        SCOPED_TRACE(program);
        harness::ChildOptions options;
        options.env = {"LIBGL_ALWAYS_INDIRECT=1"};
        harness::ChildProcess child = harness::ChildProcess::StartProgram({program}, options);
        {
            harness::Connection x;
            const std::optional<Window> window = ViewableWindow(x);
            ASSERT_TRUE(window.has_value()) << child.Wait().Describe();
            harness::MovePointer(x, *window, 20, 20);
            harness::TypeKey(x, XK_Escape);
        }
        ExpectCleanEnd(child.Wait());
    }
}
#endif

} // namespace
