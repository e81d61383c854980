// SPDX-License-Identifier: MIT
// harness_test.cpp - the test harness checked on its own, with raw Xlib and GLX
// calls only: servers and their presets, the child runner, window managers,
// XTEST input and the GLX wraps.
#include <gtest/gtest.h>

#include "harness/capture.h"
#include "harness/child.h"
#include "harness/glxwrap.h"
#include "harness/timing.h"
#include "harness/wm.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef CAPSHEET_DYNAMIC_TLS_MODULE
#include <dlfcn.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using harness::ServerPreset;
using harness::XServer;

// Which file a path names now: inode and change time, empty when absent. Under
// ctest -j another server may take a display number as soon as it is free (and
// its socket the freed inode), so "our socket is gone" means "the path no
// longer names the same file".
std::string FileIdentity(const std::string &path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        return "";
    }
    return std::to_string(s.st_ino) + "@" + std::to_string(s.st_ctim.tv_sec) + "." +
           std::to_string(s.st_ctim.tv_nsec);
}

// A process that has been reaped no longer exists, zombie or otherwise.
bool ProcessGone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

bool CanOpenDefaultDisplay() {
    Display *d = XOpenDisplay(nullptr);
    if (d) {
        XCloseDisplay(d);
    }
    return d != nullptr;
}

// ---------------------------------------------------------------- servers

struct PresetCase {
    ServerPreset preset;
    const char *name;
    int depth;
    bool glx;
};

class PresetTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetTest, StartsWithItsDepthAndGlxAsSetUp) {
    harness::glx::Reset();
    XServer server(GetParam().preset);
    EXPECT_EQ(std::getenv("DISPLAY"), server.DisplayName());
    harness::Connection x;
    EXPECT_EQ(DefaultDepth(x.get(), DefaultScreen(x.get())), GetParam().depth);
    int errorBase = 0;
    int eventBase = 0;
    EXPECT_EQ(glXQueryExtension(x, &errorBase, &eventBase) != False, GetParam().glx);
    // With GLX, the main path's request finds a visual; without, nothing does.
    int request[] = {GLX_LEVEL, 0, GLX_RGBA, GLX_RED_SIZE, 1, GLX_DEPTH_SIZE, 1, None};
    XVisualInfo *visual = glXChooseVisual(x, DefaultScreen(x.get()), request);
    EXPECT_EQ(visual != nullptr, GetParam().glx);
    if (visual) {
        XFree(visual);
    }
    harness::glx::Reset();
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetTest,
                         ::testing::Values(PresetCase{ServerPreset::Glx, "Glx", 24, true},
                                           PresetCase{ServerPreset::NoGlx, "NoGlx", 24, false},
                                           PresetCase{ServerPreset::Depth8, "Depth8", 8, false},
                                           PresetCase{ServerPreset::IndirectGlx, "IndirectGlx", 24,
                                                      true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ServerVisuals, DepthEightOffersEveryClass) {
    XServer server(ServerPreset::Depth8);
    harness::Connection x;
    std::set<int> classes;
    for (const XVisualInfo &v : harness::Visuals(x, DefaultScreen(x.get()))) {
        EXPECT_EQ(v.depth, 8);
        classes.insert(v.c_class);
    }
    EXPECT_EQ(classes, (std::set<int>{StaticGray, GrayScale, StaticColor, PseudoColor, TrueColor,
                                      DirectColor}));
}

TEST(ServerVisuals, GlxScreenOffersDirectColorWithByteMasks) {
    XServer server(ServerPreset::Glx);
    harness::Connection x;
    auto direct = harness::FindVisual(x, DefaultScreen(x.get()), DirectColor, 24);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->red_mask, 0xFF0000u);
    EXPECT_EQ(direct->green_mask, 0xFF00u);
    EXPECT_EQ(direct->blue_mask, 0xFFu);
}

// Indirect contexts need +iglx; elsewhere the request fails with an X error.
TEST(ServerVisuals, IndirectContextsOnlyWithIndirectPreset) {
    for (ServerPreset preset : {ServerPreset::Glx, ServerPreset::IndirectGlx}) {
        harness::glx::Reset();
        XServer server(preset);
        harness::Connection x;
        int request[] = {GLX_RGBA, None};
        XVisualInfo *visual = glXChooseVisual(x, DefaultScreen(x.get()), request);
        ASSERT_NE(visual, nullptr);
        harness::ErrorTrap trap(x);
        GLXContext context = glXCreateContext(x, visual, nullptr, False);
        bool failed = trap.Caught() || !context;
        EXPECT_EQ(failed, preset == ServerPreset::Glx);
        if (context) {
            EXPECT_FALSE(glXIsDirect(x, context));
            glXDestroyContext(x, context);
        }
        XFree(visual);
    }
    harness::glx::Reset();
}

TEST(ServerLifetime, StopLeavesNothingBehind) {
    auto server = std::make_unique<XServer>();
    pid_t pid = server->Pid();
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(server->DisplayNumber());
    std::string identity = FileIdentity(socket);
    EXPECT_NE(identity, "");
    server->Stop();
    EXPECT_FALSE(server->Running());
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_NE(FileIdentity(socket), identity);
    EXPECT_EQ(std::getenv("DISPLAY"), harness::NoDisplayName());
    EXPECT_FALSE(CanOpenDefaultDisplay());
    server->Stop(); // a second stop is harmless
}

TEST(ServerLifetime, KillEndsServerAbruptlyAndCleansUp) {
    XServer server;
    pid_t pid = server.Pid();
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(server.DisplayNumber());
    std::string identity = FileIdentity(socket);
    // Fault tests kill the server under a live client: the client sees the break.
    harness::ChildProcess client = harness::ChildProcess::Start([] {
        // A server gone between the X library's poll and its write raises
        // SIGPIPE; ignored, the break always ends the client with a status.
        signal(SIGPIPE, SIG_IGN);
        Display *d = XOpenDisplay(nullptr);
        if (!d) {
            return 1;
        }
        harness::NotifyParent("connected");
        for (;;) {
            XSync(d, False);
            usleep(1000);
        }
    });
    ASSERT_EQ(client.ReadLine(), "connected");
    server.Kill();
    EXPECT_TRUE(ProcessGone(pid));
    harness::ChildResult ended = client.Wait();
    EXPECT_FALSE(ended.timedOut) << ended.Describe();
    EXPECT_TRUE(ended.exited && ended.status != 0) << ended.Describe();
    EXPECT_NE(FileIdentity(socket), identity);
}

TEST(ServerLifetime, ServersRunSideBySide) {
    XServer first;
    XServer second(ServerPreset::Depth8);
    EXPECT_NE(first.DisplayNumber(), second.DisplayNumber());
    EXPECT_EQ(std::getenv("DISPLAY"), second.DisplayName());
    first.UseAsDefault();
    {
        harness::Connection x;
        EXPECT_EQ(DefaultDepth(x.get(), 0), 24);
    }
    // Stopping one server leaves DISPLAY alone while it names the other.
    second.UseAsDefault();
    first.Stop();
    EXPECT_EQ(std::getenv("DISPLAY"), second.DisplayName());
    harness::Connection x;
    EXPECT_EQ(DefaultDepth(x.get(), 0), 8);
}

// A child that inherited an XServer object must not stop the parent's server.
TEST(ServerLifetime, OnlyTheStartingProcessStopsTheServer) {
    XServer *server = new XServer();
    harness::ChildResult r = harness::RunInChild([server] {
        delete server;
        return 0;
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_TRUE(server->Running());
    EXPECT_FALSE(ProcessGone(server->Pid()));
    EXPECT_TRUE(CanOpenDefaultDisplay());
    delete server;
}

TEST(NoDisplay, DefaultDisplayFailsWithoutServer) {
    EXPECT_FALSE(CanOpenDefaultDisplay()); // the harness's main saw to it
    XServer server;
    EXPECT_TRUE(CanOpenDefaultDisplay());
    harness::UseNoDisplay();
    EXPECT_FALSE(CanOpenDefaultDisplay());
    server.UseAsDefault();
    EXPECT_TRUE(CanOpenDefaultDisplay());
}

// ---------------------------------------------------------------- children

TEST(Child, SeparatesOutputAndReportsStatus) {
    harness::ChildResult r = harness::RunInChild([] {
        std::printf("to out\n");
        std::fprintf(stderr, "to err\n");
        return 7;
    });
    EXPECT_TRUE(r.Exited(7)) << r.Describe();
    EXPECT_EQ(r.out, "to out\n");
    EXPECT_EQ(r.err, "to err\n");
}

TEST(Child, ExitFromDeepInsideIsSeen) {
    harness::ChildResult r = harness::RunInChild([]() -> int {
        std::printf("unflushed");
        std::exit(3); // as tkQuit does: stdio is flushed by exit
    });
    EXPECT_TRUE(r.Exited(3)) << r.Describe();
    EXPECT_EQ(r.out, "unflushed");
}

TEST(Child, ReportsSignalAndTimeout) {
    // Not SIGSEGV: the sanitizer build's runtime catches that one itself.
    harness::ChildResult crashed = harness::RunInChild([] {
        raise(SIGUSR1);
        return 0;
    });
    EXPECT_TRUE(crashed.signaled && crashed.signal == SIGUSR1) << crashed.Describe();

    harness::ChildOptions quick;
    quick.timeout = std::chrono::milliseconds(200);
    auto start = std::chrono::steady_clock::now();
    harness::ChildResult hung = harness::RunInChild(
        []() -> int {
            for (;;) {
                pause();
            }
        },
        quick);
    EXPECT_TRUE(hung.timedOut) << hung.Describe();
    EXPECT_FALSE(hung.exited);
    EXPECT_LT(std::chrono::steady_clock::now() - start, harness::Scaled(std::chrono::seconds(5)));
}

// A whole number from 1 to 100, in decimal whatever its leading zeros; any
// other value stops the binary before it lists or runs a test.
TEST(TimeScale, RefusesAnythingButAWholeNumberFromOneToAHundred) {
    struct Case {
        std::string value;
        bool accepted;
    };
    const Case cases[] = {
        {"1", true},    {"007", true},
        {"100", true},  {"0", false},
        {"000", false}, {"101", false},
        {"-5", false},  {"+3", false},
        {"1.5", false}, {" 3", false},
        {"3 ", false},  {"abc", false},
        {"", false},    {"99999999999999999999", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("CAPSHEET_TIME_SCALE='" + c.value + "'");
        harness::ChildOptions options;
        options.env = {"CAPSHEET_TIME_SCALE=" + c.value};
        const harness::ChildResult r =
            harness::RunProgram({"/proc/self/exe", "--gtest_list_tests"}, options);
        if (c.accepted) {
            EXPECT_TRUE(r.Exited(0)) << r.Describe();
            EXPECT_NE(r.out.find("TimeScale."), std::string::npos);
        } else {
            EXPECT_TRUE(r.Exited(2)) << r.Describe();
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "CAPSHEET_TIME_SCALE must be a whole number from 1 to 100, not '" +
                                 c.value + "'\n");
        }
    }
}

TEST(Child, RunsProgramsWithEnvironmentAndRedirection) {
    setenv("HARNESS_DROPPED", "x", 1);
    harness::ChildOptions options;
    options.env = {"HARNESS_SET=yes", "HARNESS_DROPPED"};
    options.stdinData = "fed\n";
    harness::ChildResult r =
        harness::RunProgram({"/bin/sh", "-c",
                             "read line; echo \"$line:$HARNESS_SET:${HARNESS_DROPPED-unset}\"; "
                             "echo oops >&2; exit 4"},
                            options);
    unsetenv("HARNESS_DROPPED");
    EXPECT_TRUE(r.Exited(4)) << r.Describe();
    EXPECT_EQ(r.out, "fed:yes:unset\n");
    EXPECT_EQ(r.err, "oops\n");

    harness::ChildOptions full;
    full.stdoutPath = "/dev/full";
    harness::ChildResult refused =
        harness::RunInChild([] { return std::printf("data\n") < 0 || std::fflush(stdout); }, full);
    EXPECT_TRUE(refused.Exited(1)) << refused.Describe();

    harness::ChildResult missing = harness::RunProgram({"/nonexistent/program"});
    EXPECT_TRUE(missing.Exited(127)) << missing.Describe();
}

TEST(Child, LinesReachTheParentWhileTheChildRuns) {
    harness::ChildProcess child = harness::ChildProcess::Start([] {
        harness::NotifyParent("ready 42");
        harness::NotifyParent("second");
        pause(); // until the parent ends it
        return 0;
    });
    EXPECT_EQ(child.ReadLine(), "ready 42");
    EXPECT_EQ(child.ReadLine(), "second");
    EXPECT_EQ(child.ReadLine(std::chrono::milliseconds(50)), "");
    child.Signal(SIGTERM);
    harness::ChildResult r = child.Wait();
    EXPECT_TRUE(r.signaled && r.signal == SIGTERM) << r.Describe();
}

// The descriptors open in this process (fcntl opens none itself).
int OpenDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        count += fcntl(fd, F_GETFD) != -1;
    }
    return count;
}

TEST(Child, StartThatFailsHalfWayClosesWhatItOpened) {
    // In a child: the descriptor limit is lowered until the harness can open the
    // child's stdin, stdout and stderr files but not its pipe.
    harness::ChildResult r = harness::RunInChild([] {
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0 && fd < 64;) {
        } // holes filled: the next descriptors come after all the open ones
        const int before = OpenDescriptors();
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(before + 3);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 10;
        }
        try {
            harness::ChildProcess::Start([] { return 0; });
            return 11;
        } catch (const std::runtime_error &) {
        }
        std::printf("%d open before, %d after\n", before, OpenDescriptors());
        return OpenDescriptors() == before ? 0 : 1;
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
}

TEST(Capture, TakesEveryWayOfWritingThenGivesTheStreamBack) {
    harness::ChildResult r = harness::RunInChild([] {
        std::printf("before\n");
        harness::CaptureStdout();
        harness::CaptureStderr();
        if (write(STDOUT_FILENO, "write ", 6) != 6) {
            return 10;
        }
        std::printf("printf ");
        std::cout << "cout";
        std::fprintf(stderr, "fprintf ");
        std::cerr << "cerr";
        const std::string out = harness::CapturedStdout();
        const std::string err = harness::CapturedStderr();
        std::printf("after\n");
        std::fprintf(stderr, "[%s] [%s]\n", out.c_str(), err.c_str());
        return 0;
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "before\nafter\n");
    EXPECT_EQ(r.err, "[write printf cout] [fprintf cerr]\n");
}

// ---------------------------------------------------------------- window managers

// One that ends before it manages fails at once, with its own output, and its
// private home is gone.
TEST(WindowManager, OneThatEndsFailsAtOnceWithItsOutput) {
    XServer server;
    std::string message;
    try {
        harness::WindowManager wm({"sh", "-c", "echo \"no screen for $HOME\" >&2; exit 3"});
    } catch (const std::runtime_error &e) {
        message = e.what();
    }
    EXPECT_NE(message.find("it ended before"), std::string::npos) << message;
    const std::size_t said = message.find("no screen for /");
    ASSERT_NE(said, std::string::npos) << message;
    const std::size_t begin = said + std::string("no screen for ").size();
    const std::string home = message.substr(begin, message.find('\n', begin) - begin);
    EXPECT_FALSE(std::filesystem::exists(home)) << home;
}

// One that comes up has its home while it runs; both end together.
TEST(WindowManager, HomeLastsAsLongAsTheManager) {
    XServer server;
    auto wm = std::make_unique<harness::WindowManager>(
        std::vector<std::string>{"openbox", "--sm-disable"});
    const std::string home = wm->Home();
    const pid_t pid = wm->Pid();
    EXPECT_TRUE(std::filesystem::is_directory(home));
    wm.reset();
    EXPECT_FALSE(std::filesystem::exists(home));
    EXPECT_TRUE(ProcessGone(pid));
}

// ---------------------------------------------------------------- input and state

using InputTest = harness::XServerTest<ServerPreset::Glx>;

// The next key press that is not one of a modifier key itself.
XEvent NextKeyPress(Display *x, Window window) {
    XEvent e;
    do {
        XWindowEvent(x, window, KeyPressMask, &e);
    } while (IsModifierKey(XLookupKeysym(&e.xkey, 0)));
    return e;
}

TEST_F(InputTest, KeysButtonsAndMotionArriveAtTheWindow) {
    harness::Connection x;
    Window window = XCreateSimpleWindow(x, DefaultRootWindow(x.get()), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(x, window, KeyPressMask | ButtonPressMask | PointerMotionMask);
    XMapWindow(x, window);
    ASSERT_TRUE(harness::WaitViewable(x, window));

    harness::MovePointer(x, window, 30, 40);
    harness::TypeKey(x, XK_A); // the shifted level: Shift is added
    harness::TypeKey(x, XK_b, ControlMask);
    harness::ClickButton(x, Button3);

    XEvent e;
    XWindowEvent(x, window, PointerMotionMask, &e);
    EXPECT_EQ(e.xmotion.x, 30);
    EXPECT_EQ(e.xmotion.y, 40);
    e = NextKeyPress(x, window);
    EXPECT_EQ(XLookupKeysym(&e.xkey, 1), static_cast<KeySym>(XK_A));
    EXPECT_EQ(e.xkey.state & (ShiftMask | ControlMask), static_cast<unsigned>(ShiftMask));
    e = NextKeyPress(x, window);
    EXPECT_EQ(XLookupKeysym(&e.xkey, 0), static_cast<KeySym>(XK_b));
    EXPECT_EQ(e.xkey.state & (ShiftMask | ControlMask), static_cast<unsigned>(ControlMask));
    XWindowEvent(x, window, ButtonPressMask, &e);
    EXPECT_EQ(e.xbutton.button, static_cast<unsigned>(Button3));
    EXPECT_EQ(e.xbutton.x, 30);
    EXPECT_EQ(e.xbutton.y, 40);
}

TEST_F(InputTest, MissingWindowIsNotViewableAndRaisesNoFatalError) {
    harness::Connection x;
    Window window = XCreateSimpleWindow(x, DefaultRootWindow(x.get()), 0, 0, 10, 10, 0, 0, 0);
    EXPECT_FALSE(harness::WaitViewable(x, window, std::chrono::milliseconds(20)));
    XDestroyWindow(x, window);
    EXPECT_FALSE(harness::WindowAttributes(x, window).has_value());
    EXPECT_FALSE(harness::WaitViewable(x, window, std::chrono::milliseconds(20)));
}

using ColorTest = harness::XServerTest<ServerPreset::Depth8>;

TEST_F(ColorTest, QueryColorsReadsStoredCells) {
    harness::Connection x;
    auto pseudo = harness::FindVisual(x, DefaultScreen(x.get()), PseudoColor);
    ASSERT_TRUE(pseudo.has_value());
    Colormap map = XCreateColormap(x, DefaultRootWindow(x.get()), pseudo->visual, AllocAll);
    XColor red{};
    red.pixel = 5;
    red.red = 0xFFFF;
    red.flags = DoRed | DoGreen | DoBlue;
    XStoreColor(x, map, &red);
    std::vector<XColor> cells = harness::QueryColors(x, map, {5, 6});
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].pixel, 5u);
    EXPECT_EQ(cells[0].red, 0xFFFF);
    EXPECT_EQ(cells[0].green, 0);
    EXPECT_EQ(cells[1].pixel, 6u);
    XFreeColormap(x, map);
}

// ---------------------------------------------------------------- GLX wraps

// A GLX window of the test's own, to make contexts current on.
class GlxWrapTest : public harness::XServerTest<ServerPreset::Glx> {
  protected:
    void SetUp() override {
        int request[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
        visual = harness::glx::RealChooseVisual(x, DefaultScreen(x.get()), request);
        ASSERT_NE(visual, nullptr);
        XSetWindowAttributes a{};
        a.colormap = XCreateColormap(x, DefaultRootWindow(x.get()), visual->visual, AllocNone);
        window = XCreateWindow(x, DefaultRootWindow(x.get()), 0, 0, 50, 50, 0, visual->depth,
                               InputOutput, visual->visual, CWColormap, &a);
    }
    void TearDown() override {
        if (visual) {
            XFree(visual);
        }
    }
    int Screen() const { return DefaultScreen(x.get()); }

    harness::Connection x;
    XVisualInfo *visual = nullptr;
    Window window = 0;
};

TEST_F(GlxWrapTest, PassesThroughAndRecords) {
    int request[] = {GLX_LEVEL, 0, GLX_RGBA, GLX_RED_SIZE, 1, GLX_DEPTH_SIZE, 1, None, 99};
    XVisualInfo *chosen = glXChooseVisual(x, Screen(), request);
    ASSERT_NE(chosen, nullptr);
    GLXContext context = glXCreateContext(x, visual, nullptr, True);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(glXMakeCurrent(x, window, context));
    EXPECT_TRUE(glXIsDirect(x, context));
    int value = -1;
    EXPECT_EQ(glXGetConfig(x, visual, GLX_DOUBLEBUFFER, &value), 0);
    EXPECT_EQ(value, 1);
    glXMakeCurrent(x, None, nullptr);
    glXDestroyContext(x, context);
    XFree(chosen);

    const harness::glx::Record &calls = harness::glx::Calls();
    ASSERT_EQ(calls.chooseVisual.size(), 1u);
    // The level's 0 is a value, not the end; copying stops at the real None.
    EXPECT_EQ(calls.chooseVisual[0].attributes, (std::vector<int>{3, 0, 4, 8, 1, 12, 1, 0}));
    EXPECT_TRUE(calls.chooseVisual[0].answered);
    ASSERT_EQ(calls.createContext.size(), 1u);
    EXPECT_TRUE(calls.createContext[0].direct);
    EXPECT_EQ(calls.createContext[0].visualid, visual->visualid);
    EXPECT_EQ(calls.createContext[0].result, context);
    ASSERT_EQ(calls.makeCurrent.size(), 2u);
    EXPECT_EQ(calls.makeCurrent[0].drawable, window);
    EXPECT_TRUE(calls.makeCurrent[0].result);
    EXPECT_EQ(calls.destroyContext, (std::vector<GLXContext>{context}));
    EXPECT_EQ(calls.isDirect, 1);
    EXPECT_EQ(calls.getConfig, 1);
    EXPECT_EQ(calls.sequence,
              (std::vector<std::string>{"glXChooseVisual", "glXCreateContext", "glXMakeCurrent",
                                        "glXIsDirect", "glXGetConfig", "glXMakeCurrent",
                                        "glXDestroyContext"}));
}

TEST_F(GlxWrapTest, OnlyDoubleBufferedAndOverlayVisuals) {
    harness::glx::Inject().onlyDoubleBuffered = true;
    int single[] = {GLX_LEVEL, 0, GLX_RGBA, None};
    int twice[] = {GLX_LEVEL, 0, GLX_DOUBLEBUFFER, GLX_RGBA, None};
    int overlay[] = {GLX_LEVEL, 1, None};
    EXPECT_EQ(glXChooseVisual(x, Screen(), single), nullptr);
    XVisualInfo *doubled = glXChooseVisual(x, Screen(), twice);
    EXPECT_NE(doubled, nullptr);
    EXPECT_EQ(glXChooseVisual(x, Screen(), overlay), nullptr);

    harness::glx::Inject().overlay = true;
    XVisualInfo *plane = glXChooseVisual(x, Screen(), overlay);
    ASSERT_NE(plane, nullptr);
    int level = -1;
    int doubleBuffer = 0;
    glXGetConfig(x, plane, GLX_LEVEL, &level);
    glXGetConfig(x, plane, GLX_DOUBLEBUFFER, &doubleBuffer);
    EXPECT_EQ(level, 0); // a real visual: contexts can be made on it
    EXPECT_EQ(doubleBuffer, 1);
    GLXContext context = glXCreateContext(x, plane, nullptr, True);
    EXPECT_NE(context, nullptr);
    glXDestroyContext(x, context);

    const auto &calls = harness::glx::Calls().chooseVisual;
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_FALSE(calls[0].answered);
    EXPECT_TRUE(calls[1].answered);
    EXPECT_FALSE(calls[2].answered);
    EXPECT_EQ(calls[3].attributes, (std::vector<int>{3, 1, 0}));
    EXPECT_EQ(calls[3].visualid, plane->visualid);
    XFree(doubled);
    XFree(plane);
}

TEST_F(GlxWrapTest, FailsTheChosenCallsOnly) {
    harness::glx::Inject().failCreateContext = 2;
    GLXContext first = glXCreateContext(x, visual, nullptr, True);
    GLXContext second = glXCreateContext(x, visual, nullptr, False);
    GLXContext third = glXCreateContext(x, visual, nullptr, True);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    const auto &created = harness::glx::Calls().createContext;
    ASSERT_EQ(created.size(), 3u);
    EXPECT_FALSE(created[1].direct);
    EXPECT_EQ(created[1].result, nullptr);

    harness::glx::Inject().failMakeCurrent = harness::glx::kEveryCall;
    EXPECT_FALSE(glXMakeCurrent(x, window, first));
    harness::glx::Inject().failMakeCurrent = 0;
    harness::glx::Inject().failMakeCurrentOn = window;
    EXPECT_FALSE(glXMakeCurrent(x, window, first));
    harness::glx::Inject().failMakeCurrentOn = window + 1;
    EXPECT_TRUE(glXMakeCurrent(x, window, first));
    glXMakeCurrent(x, None, nullptr);

    harness::glx::Inject().indirect = true;
    EXPECT_FALSE(glXIsDirect(x, first));
    harness::glx::Inject().noExtension = true;
    int errorBase;
    int eventBase;
    EXPECT_FALSE(glXQueryExtension(x, &errorBase, &eventBase));
    harness::glx::Inject().config[GLX_STENCIL_SIZE] = 8;
    int stencil = 0;
    EXPECT_EQ(glXGetConfig(x, visual, GLX_STENCIL_SIZE, &stencil), 0);
    EXPECT_EQ(stencil, 8);

    harness::glx::Reset();
    EXPECT_TRUE(harness::glx::Calls().sequence.empty());
    EXPECT_TRUE(glXIsDirect(x, first));
    EXPECT_TRUE(glXQueryExtension(x, &errorBase, &eventBase));
    EXPECT_TRUE(glXMakeCurrent(x, window, first));
    glXMakeCurrent(x, None, nullptr);
    glXDestroyContext(x, first);
    glXDestroyContext(x, third);
}

// Counting restarts with every Reset, so "the Nth call" is per test.
TEST_F(GlxWrapTest, ResetRestartsCallCounting) {
    GLXContext made = glXCreateContext(x, visual, nullptr, True);
    harness::glx::Reset();
    harness::glx::Inject().failCreateContext = 1;
    EXPECT_EQ(glXCreateContext(x, visual, nullptr, True), nullptr);
    glXDestroyContext(x, made);
}

#ifdef CAPSHEET_DYNAMIC_TLS_MODULE
// The sanitize pass's run-time options (its test preset, CMakePresets.json) keep the
// leak check at exit whole when a thread's dynamic TLS block begins 16 bytes
// into a page, as one does that sits in the first chunk of a page. The
// runtime took the 16 bytes before such a block for the header of an old C
// library, and scanned the range they made up.
namespace tls {

using BlockFunction = char *(*)();
BlockFunction block = nullptr;
std::atomic<int> outcome{0}; // 0 not yet, 1 placed, 2 elsewhere

// In a fresh thread: takes 24-byte blocks (the allocator hands out a thread's
// chunks one after the other, 48 bytes apart, upwards or downwards) until the
// next one is the first chunk of a page, then touches the module's TLS, whose
// block is allocated next. A thread whose block landed elsewhere ends, and its
// block goes with it; the one that placed it waits for the exit.
void *Place(void *) {
    void *held[1000];
    int count = 0;
    while (count < 1000) {
        held[count] = std::malloc(24);
        if (++count >= 2) {
            const auto last = reinterpret_cast<std::intptr_t>(held[count - 1]);
            const auto step = last - reinterpret_cast<std::intptr_t>(held[count - 2]);
            if ((last + step) % 4096 == 16) {
                break;
            }
        }
    }
    const bool placed = reinterpret_cast<std::uintptr_t>(block()) % 4096 == 16;
    for (int i = 0; i < count; ++i) {
        std::free(held[i]);
    }
    outcome = placed ? 1 : 2;
    while (placed) {
        pause();
    }
    return nullptr;
}

} // namespace tls

TEST(SanitizerOptions, LeakCheckSurvivesADynamicTlsBlockAtAPageStart) {
    if (!std::getenv("ASAN_OPTIONS")) {
        GTEST_SKIP() << "run without the sanitize pass's options (ctest --preset sanitize)";
    }
    const harness::ChildResult r = harness::RunInChild([]() -> int {
        void *module = dlopen(CAPSHEET_DYNAMIC_TLS_MODULE, RTLD_NOW);
        if (!module) {
            return 3;
        }
        tls::block =
            reinterpret_cast<tls::BlockFunction>(dlsym(module, "capsheet_dynamic_tls_block"));
        for (int attempt = 0; attempt < 50 && tls::block; ++attempt) {
            tls::outcome = 0;
            pthread_t thread;
            if (pthread_create(&thread, nullptr, tls::Place, nullptr) != 0) {
                return 4;
            }
            while (tls::outcome == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (tls::outcome == 1) {
                std::exit(0); // the leak check runs here, the thread still there
            }
            pthread_join(thread, nullptr);
        }
        return 5; // no block at a page start: nothing shown
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "");
}
#endif

// A server without GLX, the 8-bit one, answered for by the stand-in: the
// screen's real visual of the class asked for, a context no GL call sees.
TEST(GlxStandIn, AnswersForAServerWithoutGlx) {
    harness::XServer server(harness::ServerPreset::Depth8);
    harness::glx::Reset();
    harness::Connection x;
    harness::glx::Inject().standIn = harness::glx::StandIn{GrayScale, 8, 16, true};
    int errorBase = 0;
    int eventBase = 0;
    EXPECT_TRUE(glXQueryExtension(x, &errorBase, &eventBase));
    int request[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo *chosen = glXChooseVisual(x, DefaultScreen(x.get()), request);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->c_class, GrayScale);
    EXPECT_EQ(chosen->depth, 8);
    EXPECT_EQ(chosen->colormap_size, 16);
    int rgba = -1;
    int doubleBuffer = -1;
    glXGetConfig(x, chosen, GLX_RGBA, &rgba);
    glXGetConfig(x, chosen, GLX_DOUBLEBUFFER, &doubleBuffer);
    EXPECT_EQ(rgba, 1);
    EXPECT_EQ(doubleBuffer, 0);
    GLXContext context = glXCreateContext(x, chosen, nullptr, True);
    EXPECT_NE(context, nullptr);
    EXPECT_TRUE(glXMakeCurrent(x, DefaultRootWindow(x.get()), context));
    EXPECT_TRUE(glXIsDirect(x, context));
    glXMakeCurrent(x, None, nullptr);
    glXDestroyContext(x, context);
    EXPECT_EQ(harness::glx::Calls().destroyContext, std::vector<GLXContext>{context});
    XFree(chosen);
    harness::glx::Reset();
}

} // namespace
