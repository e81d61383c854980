// SPDX-License-Identifier: MIT
// examples_env_test.cpp - the example programs under each window manager the
// harness can start, and under each GL driver: start, draw, react to their
// keys and mouse bindings, resize, iconify and restore, end with status 0.
// First, that each manager takes in a window mapped the moment it is up.
#include <gtest/gtest.h>

#include "env/env.h"
#include "harness/child.h"
#include "harness/wm.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "aux.h"

#include <GL/gl.h>
#include <X11/Xatom.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;
using env::Driver;

// ------------------------------------------------------------------ the examples

class Session;

struct Example {
    const char *name;
    const char *path;
    // Is the picture the program shows at the start there?
    std::function<bool(const env::Image &)> drawn;
    // Drives its keys and mouse bindings; failures are recorded by gtest.
    std::function<void(Session &)> exercise;
};

// A running example, the test's connection to its server, and its window.
class Session {
  public:
    Session(const Example &example, const harness::ChildOptions &options)
        : example_(example), child_(harness::ChildProcess::StartProgram({example.path}, options)) {
        connection_.emplace();
        x = connection_->get();
        env::Eventually(
            [this] { return (window = harness::FindNamedWindow(x, example_.path)) != 0; });
    }

    bool Found() { return window != 0 && harness::WaitViewable(x, window); }
    env::Image Grab() { return env::Grab(x, window); }
    bool ShowsStart() {
        return env::Eventually([this] { return example_.drawn(Grab()); });
    }
    // Keys go to the window with the focus, the pointer stays over it.
    void Point(int px = 20, int py = 20) {
        harness::FocusWindow(x, window);
        harness::MovePointer(x, window, px, py);
    }
    bool Changes(const env::Image &from) {
        return env::Eventually([&] {
            env::Image now = Grab();
            return !now.pixels.empty() && now.pixels != from.pixels;
        });
    }
    // A key typed into the window; the focus is given again first, since a
    // manager may have moved it since (say, on a click).
    void Key(KeySym keysym) {
        harness::FocusWindow(x, window);
        harness::TypeKey(x, keysym);
    }
    harness::ChildResult Wait() { return child_.Wait(); }

    Display *x = nullptr;
    Window window = 0;

  private:
    const Example &example_;
    harness::ChildProcess child_;
    std::optional<harness::Connection> connection_;
};

bool GreyNear(const env::Image &image, int px, int py, unsigned long level) {
    const unsigned long pixel = image.At(px, py);
    const unsigned long grey = pixel & 0xFF;
    return pixel == grey * 0x010101 && grey + 2 >= level && grey <= level + 2;
}

constexpr unsigned long kYellow = 0xFFFF00;
constexpr unsigned long kCyan = 0x00FFFF;

const Example kExamples[] = {
    {"spin", CAPSHEET_EXAMPLE_SPIN,
     [](const env::Image &image) { return !image.pixels.empty() && !image.Blank(); },
     [](Session &s) {
         // Space stops the animation and starts it again.
         s.Point();
         EXPECT_TRUE(s.Changes(s.Grab())) << "no motion";
         s.Key(XK_space);
         env::Image still;
         EXPECT_TRUE(env::Eventually([&] {
             still = s.Grab();
             std::this_thread::sleep_for(100ms);
             return s.Grab().pixels == still.pixels;
         })) << "space did not stop it";
         s.Key(XK_space);
         EXPECT_TRUE(s.Changes(still)) << "space did not restart it";
     }},
    {"ramps", CAPSHEET_EXAMPLE_RAMPS,
     [](const env::Image &image) { return GreyNear(image, 257, 60, 0x80); },
     [](Session &s) {
         s.Point();
         s.Key(XK_f);
         EXPECT_TRUE(env::Eventually([&] { return GreyNear(s.Grab(), 31, 60, 0xF0); }))
             << "f showed no fog ramp";
         s.Key(XK_g);
         EXPECT_TRUE(env::Eventually([&] { return GreyNear(s.Grab(), 257, 60, 0x80); }))
             << "g showed no grey ramp";
     }},
    {"input", CAPSHEET_EXAMPLE_INPUT,
     [](const env::Image &image) { return image.At(160, 120) == kYellow; },
     [](Session &s) {
         s.Point(50, 60);
         harness::ClickButton(s.x, Button1);
         EXPECT_TRUE(env::Eventually([&] { return s.Grab().At(50, 60) == kYellow; }))
             << "the left button did not move the marker";
         harness::ClickButton(s.x, Button2);
         EXPECT_TRUE(env::Eventually([&] { return s.Grab().At(50, 60) == kCyan; }))
             << "the middle button did not change its color";
         s.Key(XK_space);
         EXPECT_TRUE(env::Eventually([&] { return s.Grab().At(160, 120) == kCyan; }))
             << "space did not centre it";
         s.Key(XK_Right);
         EXPECT_TRUE(env::Eventually([&] { return s.Grab().At(176, 120) == kCyan; }))
             << "Right did not move it";
     }},
};

void PrintTo(const Example &example, std::ostream *os) {
    *os << example.name;
}

// ------------------------------------------------------------ the window managers

struct Manager {
    const char *name;
    std::vector<std::string> command;   // empty: no manager at all
    std::vector<const char *> programs; // what must be installed, and in which packages
    const char *package;
    bool ewmh;       // closes through _NET_CLOSE_WINDOW (wmctrl -c)
    bool compositor; // owns the compositing selection once up
};

const Manager kManagers[] = {
    {"none", {}, {}, nullptr, false, false},
    {"openbox", {"openbox", "--sm-disable"}, {"openbox"}, "openbox", true, false},
    {"fluxbox", {"fluxbox"}, {"fluxbox"}, "fluxbox", true, false},
    {"icewm", {"icewm"}, {"icewm"}, "icewm", true, false},
    // Its settings daemon is reached through a session bus of its own.
    {"xfwm4",
     {"dbus-run-session", "--", "xfwm4", "--compositor=on", "--sm-client-disable"},
     {"xfwm4", "dbus-run-session", "/usr/lib/" CAPSHEET_MULTIARCH "/xfce4/xfconf/xfconfd"},
     "xfwm4, dbus-daemon and xfconf",
     true,
     true},
    {"twm", {"twm"}, {"twm"}, "twm", false, false},
};

bool OnPath(const char *program) {
    if (std::string(program).find('/') != std::string::npos) {
        return access(program, X_OK) == 0;
    }
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// What a manager sends when its close button is used.
void SendDelete(Display *x, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XSync(x, False);
}

void PrintTo(const Manager &manager, std::ostream *os) {
    *os << manager.name;
}

using ManagedExample = std::tuple<Manager, Example>;

const Manager &ManagerOf(const Manager &manager) {
    return manager;
}
const Manager &ManagerOf(const ManagedExample &param) {
    return std::get<0>(param);
}

// A screen and the case's manager on it, up before the case starts anything;
// skipped when the manager is not installed.
template <typename Param> class UnderManager : public ::testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        const Manager &manager = ManagerOf(this->GetParam());
        for (const char *program : manager.programs) {
            if (!OnPath(program)) {
                GTEST_SKIP() << manager.name << " cannot run: " << program
                             << " is not installed (packages " << manager.package << ")";
            }
        }
        harness::ServerChoice choice;
        choice.width = 1024;
        choice.height = 768;
        server = std::make_unique<harness::XServer>(choice);
        if (manager.command.empty()) {
            return;
        }
        wm = std::make_unique<harness::WindowManager>(manager.command, manager.compositor);
    }

    void TearDown() override { wm.reset(); }

    std::unique_ptr<harness::XServer> server;
    std::unique_ptr<harness::WindowManager> wm;
};

using ManagerReadyEnvTest = UnderManager<Manager>;

// A window mapped the moment the manager is up is taken in: openbox, for one,
// holds the root's redirection before it handles map requests, and a window
// mapped in between would never be shown.
TEST_P(ManagerReadyEnvTest, WindowMappedAtOnceIsTakenIn) {
    harness::Connection x;
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x.get()), 0, 0, 40, 30, 0, 0, 0);
    XSizeHints hints{}; // placed by its own hints, as the toolkit's windows are
    hints.flags = USPosition | USSize;
    XSetWMNormalHints(x, window, &hints);
    XMapWindow(x, window);
    XSync(x, False);
    EXPECT_TRUE(harness::WaitViewable(x, window)) << "never shown";
    EXPECT_TRUE(env::Eventually([&x, window] {
        return harness::WmState(x, window) == NormalState;
    })) << "never given WM_STATE NormalState";
}

// Every manager but the first, which is none.
INSTANTIATE_TEST_SUITE_P(Matrix, ManagerReadyEnvTest,
                         ::testing::ValuesIn(std::begin(kManagers) + 1, std::end(kManagers)),
                         [](const ::testing::TestParamInfo<Manager> &info) {
                             return std::string(info.param.name);
                         });

using ManagerEnvTest = UnderManager<ManagedExample>;

TEST_P(ManagerEnvTest, ExampleDrawsReactsResizesIconifiesAndCloses) {
    const auto &[manager, example] = GetParam();
    harness::ChildOptions options;
    options.timeout = 60s;
    options.env = {"GALLIUM_DRIVER=llvmpipe", "LIBGL_ALWAYS_INDIRECT"};
    Session s(example, options);
    ASSERT_TRUE(s.Found()) << "no window\n" << s.Wait().Describe();
    ASSERT_TRUE(s.ShowsStart()) << "nothing drawn";

    example.exercise(s);

    // Resize, as a user dragging the frame would have the manager do.
    XResizeWindow(s.x, s.window, 240, 200);
    XSync(s.x, False);
    EXPECT_TRUE(env::Eventually([&] {
        std::optional<XWindowAttributes> a = harness::WindowAttributes(s.x, s.window);
        return a && a->width == 240 && a->height == 200;
    })) << "not resized";
    EXPECT_TRUE(env::Eventually([&] {
        env::Image image = s.Grab();
        return image.width == 240 && !image.Blank();
    })) << "nothing drawn at the new size";

    // Iconify (the manager unmaps it), then restore; it draws again.
    if (manager.command.empty()) {
        XUnmapWindow(s.x, s.window);
    } else {
        XIconifyWindow(s.x, s.window, DefaultScreen(s.x));
    }
    XSync(s.x, False);
    const bool managed = !manager.command.empty(); // a structured binding cannot be captured
    EXPECT_TRUE(env::Eventually([&] {
        std::optional<XWindowAttributes> a = harness::WindowAttributes(s.x, s.window);
        return a && a->map_state != IsViewable &&
               (!managed || harness::WmState(s.x, s.window) == IconicState);
    })) << "not iconified";
    XMapWindow(s.x, s.window);
    XSync(s.x, False);
    EXPECT_TRUE(harness::WaitViewable(s.x, s.window)) << "not restored";
    EXPECT_TRUE(env::Eventually([&] { return !s.Grab().Blank(); }))
        << "nothing drawn after restore";

    // Close the way the manager's close button does.
    if (manager.ewmh) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", s.window);
        const harness::ChildResult closed = harness::RunProgram({"wmctrl", "-i", "-c", id});
        EXPECT_TRUE(closed.Exited(0)) << closed.Describe();
    } else {
        SendDelete(s.x, s.window);
    }
    const harness::ChildResult r = s.Wait();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

std::string ManagedName(const ::testing::TestParamInfo<ManagedExample> &info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Matrix, ManagerEnvTest,
                         ::testing::Combine(::testing::ValuesIn(kManagers),
                                            ::testing::ValuesIn(kExamples)),
                         ManagedName);

// ------------------------------------------------------------------ the drivers

using DrivenExample = std::tuple<Driver, Example>;

class DriverEnvTest : public ::testing::TestWithParam<DrivenExample> {
  protected:
    void SetUp() override {
        const Driver driver = std::get<0>(GetParam());
        if (std::string why = env::DriverUnavailable(driver); !why.empty()) {
            GTEST_SKIP() << why;
        }
        server = std::make_unique<harness::XServer>(driver == Driver::Indirect
                                                        ? harness::ServerPreset::IndirectGlx
                                                        : harness::ServerPreset::Glx);
        options.timeout = 60s;
        options.env = env::DriverEnv(driver, runtime.path());
    }

    env::ScratchDir runtime;
    std::unique_ptr<harness::XServer> server;
    harness::ChildOptions options;
};

// Start, draw where the driver's pixels reach the window, the example's own
// keys and mouse bindings there, and Escape ends it with status 0 and nothing
// written.
// Escape over the window ends the program with status 0, silently.
void ExpectQuitOnEscape(Session &s) {
    s.Point();
    s.Key(XK_Escape);
    const harness::ChildResult r = s.Wait();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_P(DriverEnvTest, ExampleRunsAndQuitsOnEscape) {
    const auto &[driver, example] = GetParam();
    // Zink's pixels do not reach an Xvfb window, and indirect contexts draw
    // nothing on Xvfb: only the program's life is checked there.
    const bool visible = driver == Driver::Llvmpipe || driver == Driver::Softpipe;
    Session s(example, options);
    ASSERT_TRUE(s.Found()) << "no window\n" << s.Wait().Describe();
    if (visible) {
        ASSERT_TRUE(s.ShowsStart()) << "nothing drawn";
        example.exercise(s);
    }
    ExpectQuitOnEscape(s);
}

std::string DrivenName(const ::testing::TestParamInfo<DrivenExample> &info) {
    return std::string(env::DriverName(std::get<0>(info.param))) + "_" +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Matrix, DriverEnvTest,
                         ::testing::Combine(::testing::Values(Driver::Llvmpipe, Driver::Softpipe,
                                                              Driver::Zink, Driver::Indirect),
                                            ::testing::ValuesIn(kExamples)),
                         DrivenName);

// ------------------------------------------------------------------ the servers

using ServedExample = std::tuple<harness::ServerKind, Example>;

class ServerExampleEnvTest : public ::testing::TestWithParam<ServedExample> {};

// Each example on each server kind, with the default driver: it draws, takes
// its keys and mouse bindings, and Escape ends it with status 0.
TEST_P(ServerExampleEnvTest, ExampleDrawsReactsAndQuitsOnEscape) {
    const auto &[kind, example] = GetParam();
    harness::ServerChoice choice;
    choice.kind = kind;
    std::string skip;
    std::unique_ptr<harness::XServer> server = env::StartServer(choice, &skip);
    if (!server) {
        GTEST_SKIP() << skip;
    }
    harness::ChildOptions options;
    options.timeout = 60s;
    options.env = {"GALLIUM_DRIVER=llvmpipe", "LIBGL_ALWAYS_INDIRECT"};
    Session s(example, options);
    ASSERT_TRUE(s.Found()) << "no window\n" << s.Wait().Describe();
    ASSERT_TRUE(s.ShowsStart()) << "nothing drawn";
    example.exercise(s);
    ExpectQuitOnEscape(s);
}

std::string ServedName(const ::testing::TestParamInfo<ServedExample> &info) {
    return std::string(harness::KindName(std::get<0>(info.param))) + "_" +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Matrix, ServerExampleEnvTest,
                         ::testing::Combine(::testing::Values(harness::ServerKind::Xephyr,
                                                              harness::ServerKind::XorgDummy,
                                                              harness::ServerKind::Xwayland),
                                            ::testing::ValuesIn(kExamples)),
                         ServedName);

class TeardownEnvTest : public ::testing::TestWithParam<Driver> {
  protected:
    void SetUp() override {
        if (std::string why = env::DriverUnavailable(GetParam()); !why.empty()) {
            GTEST_SKIP() << why;
        }
        server = std::make_unique<harness::XServer>(GetParam() == Driver::Indirect
                                                        ? harness::ServerPreset::IndirectGlx
                                                        : harness::ServerPreset::Glx);
        options.env = env::DriverEnv(GetParam(), runtime.path());
    }

    env::ScratchDir runtime;
    std::unique_ptr<harness::XServer> server;
    harness::ChildOptions options;
};

// Three windows made, drawn in and closed on one process, then a fourth that
// the quit ends: each draws what it was told (read back through GL where the
// driver renders), and nothing is printed on the way.
TEST_P(TeardownEnvTest, CloseReopenCyclesAndQuitPrintNothing) {
    const bool renders = GetParam() != Driver::Indirect;
#if defined(__i386__)
    // The platform's fault, not the toolkit's: a plain Xlib/GLX program with
    // the same cycles crashes in most runs.
    if (!renders)
        GTEST_SKIP() << "on i386, Mesa's indirect GLX client crashes now and then in "
                        "glGetIntegerv once an earlier connection's indirect context is gone";
#endif
    const harness::ChildResult r = harness::RunInChild(
        [renders] {
            const float reds[] = {1.0f, 0.0f, 1.0f};
            for (int cycle = 0; cycle < 3; ++cycle) {
                auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_DOUBLE | AUX_MODE_DEPTH);
                auxInitPosition(10 * cycle, 0, 40, 40);
                if (!auxInitWindow("cycle")) {
                    return 10 + cycle;
                }
                glClearColor(reds[cycle], 0.0f, 1.0f - reds[cycle], 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                glFinish();
                unsigned char pixel[4] = {};
                glReadPixels(20, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
                if (renders && (pixel[0] != (cycle == 1 ? 0 : 255) || pixel[2] != 255 - pixel[0])) {
                    return 20 + cycle;
                }
                auxSwapBuffers();
                auxCloseWindow();
            }
            if (!auxInitWindow("quit")) {
                return 30;
            }
            auxQuit();
        },
        options);
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Matrix, TeardownEnvTest,
                         ::testing::Values(Driver::Llvmpipe, Driver::Softpipe, Driver::Zink,
                                           Driver::Indirect),
                         [](const ::testing::TestParamInfo<Driver> &info) {
                             return std::string(env::DriverName(info.param));
                         });

} // namespace
