// SPDX-License-Identifier: MIT
// fault_test.cpp - faults from outside the program: the X server dying under
// the event loop and under the report's start-up, a standard stream closed,
// full or losing part of the report, a real window manager on the server, and
// many set-ups and events in one process without descriptors, threads or
// memory piling up. The README's C program runs here too, with and without
// a window manager.
//
// Everything that ends or may end the process runs in a child (harness/child.h),
// whose time limit turns a hang into a failure.
#include "harness/child.h"
#include "harness/report.h"
#include "harness/sanitizer.h"
#include "harness/timing.h"
#include "harness/wm.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "aux.h"
#include "auxprivate.h"
#include "harness/toolkit.h"

#include <GL/gl.h>
#include <X11/Xatom.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef CAPSHEET_TEST_ASAN
// The sanitizer allocator's count of live bytes (not every compiler ships its header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

using harness::ServerPreset;
using namespace std::chrono_literals;

using FaultTest = harness::XServerTest<ServerPreset::Glx>;

const char kSeparator[] = "----------------------------------------------------";

// ---------------------------------------------------------------- helpers

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void ExpectWholeReport(const harness::ChildResult &r) {
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 31u) << r.Describe();
    EXPECT_EQ(lines.front(), kSeparator);
    EXPECT_EQ(lines.back(), kSeparator);
}

// An end caused by a fault: prompt (within the child's limit), by exit with a
// failure status, not by a signal (so no core dump either).
void ExpectFailureExit(const harness::ChildResult &r) {
    EXPECT_FALSE(r.timedOut) << r.Describe();
    EXPECT_FALSE(r.signaled) << r.Describe();
    EXPECT_TRUE(r.exited && r.status != 0) << r.Describe();
}

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + harness::Scaled(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

int CountEntries(const char *directory) {
    DIR *dir = opendir(directory);
    if (!dir) {
        return -1;
    }
    int count = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

bool HasSocketOpen(pid_t pid) {
    const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(directory.c_str());
    if (!dir) {
        return false;
    }
    bool found = false;
    while (const dirent *entry = readdir(dir)) {
        char target[64] = {};
        const std::string path = directory + "/" + entry->d_name;
        if (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).rfind("socket:", 0) == 0) {
            found = true;
        }
    }
    closedir(dir);
    return found;
}

std::vector<Window> TopLevelWindows(Display *display) {
    return harness::Children(display, DefaultRootWindow(display));
}

// What the process holds: descriptors, threads, heap in use and resident pages.
struct Usage {
    long long fds = -1;
    long long threads = -1;
    long long heap = -1;
    long long resident = -1;
};

long long HeapInUse() {
#ifdef CAPSHEET_TEST_ASAN
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

long long ResidentBytes() {
    long long size = 0;
    long long resident = -1;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld %lld", &size, &resident) != 2) {
            resident = -1;
        }
        std::fclose(statm);
    }
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

Usage Measure() {
    Usage usage;
    usage.fds = CountEntries("/proc/self/fd") - 1; // less the one reading the directory
    usage.threads = CountEntries("/proc/self/task");
    usage.heap = HeapInUse();
    usage.resident = ResidentBytes();
    return usage;
}

void PrintUsage(const Usage &u) {
    std::printf("%lld %lld %lld %lld\n", u.fds, u.threads, u.heap, u.resident);
}

// Growth allowed between the two measurements a child printed with PrintUsage:
// descriptors and threads none at all, memory a small bound.
void ExpectNoGrowth(const harness::ChildResult &r, long long heapBound, long long residentBound) {
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    Usage before;
    Usage after;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%lld %lld %lld %lld\n%lld %lld %lld %lld", &before.fds,
                          &before.threads, &before.heap, &before.resident, &after.fds,
                          &after.threads, &after.heap, &after.resident),
              8)
        << r.Describe();
    EXPECT_EQ(after.fds, before.fds);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_LE(after.heap - before.heap, heapBound) << before.heap << " -> " << after.heap;
#ifndef CAPSHEET_TEST_ASAN
    // Under AddressSanitizer freed blocks wait in quarantine, resident or not.
    EXPECT_LE(after.resident - before.resident, residentBound)
        << before.resident << " -> " << after.resident;
#else
    (void)residentBound;
#endif
}

// ---------------------------------------------------------------- the X server dies

void Draw() {
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
}

// Returns once the server's end of the connection has hung up (or after 10 s).
void WaitForHangUp(Display *display) {
    pollfd connection{ConnectionNumber(display), POLLRDHUP, 0};
    for (int tries = 0; tries < 100 && connection.revents == 0; ++tries) {
        poll(&connection, 1, 100);
    }
}

// The X library ends the process with status 1 when it meets the server's
// end: before it writes it polls, and reads the hang-up first. Only a server
// gone in the instant between that poll and the write raises SIGPIPE; the
// toolkit leaves the program's signal actions alone, so ignoring it gives 1.
enum class Loop { Waiting, Polling, PollingDrawingAfterTheLoss, PollingDrawingEveryPass };

struct ServerDeathCase {
    const char *name;
    Loop loop;
    bool pipeIgnored;
    bool mayEndBySigpipe;
};

const ServerDeathCase kServerDeathCases[] = {
    {"waiting for the next event", Loop::Waiting, false, false},
    {"polling with an idle callback", Loop::Polling, false, false},
    {"polling, drawing after the loss", Loop::PollingDrawingAfterTheLoss, false, false},
    {"polling, drawing every pass", Loop::PollingDrawingEveryPass, false, true},
    {"polling, drawing every pass, SIGPIPE ignored", Loop::PollingDrawingEveryPass, true, false},
};

// The child's state: the case it runs, and whether the parent was told that
// the loop runs (with nothing left to send, but for drawing every pass).
ServerDeathCase deathCase{};
bool looping = false;

void TellParentLoopRuns() {
    XSync(xDisplay, False);
    looping = true;
    harness::NotifyParent("looping");
}

void DisplayForTheCase() {
    if (looping && deathCase.loop != Loop::PollingDrawingEveryPass)
        return;
    Draw();
    if (!looping && deathCase.loop == Loop::Waiting)
        TellParentLoopRuns();
}

void IdleForTheCase() {
    if (looping)
        return;
    TellParentLoopRuns();
    if (deathCase.loop == Loop::PollingDrawingEveryPass)
        return;
    WaitForHangUp(xDisplay);
    if (deathCase.loop == Loop::PollingDrawingAfterTheLoss)
        Draw();
}

TEST(ServerDeathTest, EventLoopEndsWithAFailureStatus) {
    for (const ServerDeathCase &c : kServerDeathCases) {
        SCOPED_TRACE(c.name);
        harness::XServer server;
        harness::ChildProcess child = harness::ChildProcess::Start([c]() -> int {
            deathCase = c;
            if (c.pipeIgnored)
                signal(SIGPIPE, SIG_IGN);
            auxInitPosition(0, 0, 64, 64);
            if (!auxInitWindow("server death")) {
                return 10;
            }
            if (c.loop != Loop::Waiting) {
                auxIdleFunc(IdleForTheCase);
            }
            auxMainLoop(DisplayForTheCase);
        });
        ASSERT_EQ(child.ReadLine(), "looping") << child.Wait().Describe();
        server.Kill();
        const harness::ChildResult r = child.Wait();
        const bool bySigpipe = c.mayEndBySigpipe && r.signaled && r.signal == SIGPIPE;
        EXPECT_TRUE(r.Exited(1) || bySigpipe) << r.Describe();
        EXPECT_EQ(r.out, "");
    }
}

// Set in a child before it runs the report: its map request waits until the
// server's end has reached the connection, so the start-up meets a dead server
// at a known step (the wait for the map).
bool holdMapUntilHangUp = false;

} // namespace

extern "C" int __real_XMapWindow(Display *display, Window window);
extern "C" int __wrap_XMapWindow(Display *display, Window window) {
    if (holdMapUntilHangUp) {
        holdMapUntilHangUp = false;
        harness::NotifyParent("mapping");
        WaitForHangUp(display);
    }
    return __real_XMapWindow(display, window);
}

namespace {

TEST(ServerDeathTest, ReportStartUpEndsWithAFailureStatus) {
    {
        SCOPED_TRACE("server gone while the report connects");
        harness::XServer server;
        // The report reaches the server through a name of this test's own: once
        // the server is gone, its number may go to a server another test
        // starts, and the fallback's second attempt must not find that one.
        const std::string alias = harness::NoDisplayName();
        const std::string aliasPath = "/tmp/.X11-unix/X" + alias.substr(alias.find(':') + 1);
        ASSERT_EQ(symlink(("/tmp/.X11-unix/X" + std::to_string(server.DisplayNumber())).c_str(),
                          aliasPath.c_str()),
                  0);
        harness::ChildOptions options;
        options.env = {"DISPLAY=" + alias};
        // A stopped server still accepts the connection into its backlog but
        // never answers the set-up, so the report is caught inside its connect.
        ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
        harness::ChildProcess report =
            harness::ChildProcess::StartProgram({CAPSHEET_REPORT_EXE}, options);
        const pid_t pid = report.Pid();
        const bool connecting = WaitUntil([pid] { return HasSocketOpen(pid); });
        unlink(aliasPath.c_str());
        server.Kill();
        const harness::ChildResult r = report.Wait();
        EXPECT_TRUE(connecting);
        EXPECT_TRUE(r.Exited(1)) << r.Describe();
        EXPECT_EQ(r.out, "");
        // Both attempts of the double-buffer fallback find no server.
        EXPECT_EQ(r.err, "Can't connect to xDisplay!\nCan't connect to xDisplay!\n");
    }
    {
        SCOPED_TRACE("server gone while the report waits for its window");
        harness::XServer server;
        harness::ChildProcess report = harness::ChildProcess::Start([] {
            holdMapUntilHangUp = true;
            return harness::RunReport({"capsheet"});
        });
        ASSERT_EQ(report.ReadLine(), "mapping") << report.Wait().Describe();
        server.Kill();
        const harness::ChildResult r = report.Wait();
        ExpectFailureExit(r);
        EXPECT_EQ(r.out, "");
    }
}

// ---------------------------------------------------------------- a screen the display lacks

// The X library takes any screen number from DISPLAY and reports it as the
// default screen; one that is not among the display's screens is no display.
const char *const kScreensOutOfRange[] = {"-1", "-2000000", "4294967295", "2147483648", "1"};

TEST_F(FaultTest, ScreenOutsideTheDisplayIsAConnectionFailure) {
    for (const char *screen : kScreensOutOfRange) {
        SCOPED_TRACE(std::string("screen ") + screen);
        harness::ChildOptions options;
        options.env = {"DISPLAY=" + server.DisplayName() + "." + screen};
        const harness::ChildResult report = harness::RunProgram({CAPSHEET_REPORT_EXE}, options);
        EXPECT_TRUE(report.Exited(1)) << report.Describe();
        EXPECT_EQ(report.out, "");
        EXPECT_EQ(report.err, "Can't connect to xDisplay!\nCan't connect to xDisplay!\n");

        // The core closes that connection and is left as with no display at all.
        const harness::ChildResult core = harness::RunInChild(
            [] {
                if (tkInitWindow("screen"))
                    return 10;
                if (xDisplay)
                    return 11;
                return HasSocketOpen(getpid()) ? 12 : 0;
            },
            options);
        EXPECT_TRUE(core.Exited(0)) << core.Describe();
        EXPECT_EQ(core.out, "");
        EXPECT_EQ(core.err, "Can't connect to xDisplay!\n");
    }
}

// ---------------------------------------------------------------- standard streams

// A run of the report with its standard streams redirected by a shell.
struct StreamCase {
    const char *redirection;
    int status;
    bool report; // the 31 lines reach standard output
};

// The status and output the case asks for, and no window of the report left
// on the server once it has ended.
void ExpectStreamCase(const StreamCase &c, const harness::ChildResult &r) {
    EXPECT_TRUE(r.Exited(c.status)) << r.Describe();
    EXPECT_EQ(r.err, "");
    if (c.report) {
        ExpectWholeReport(r);
    } else {
        EXPECT_EQ(r.out, "");
    }
    harness::Connection x;
    EXPECT_TRUE(TopLevelWindows(x).empty());
}

TEST_F(FaultTest, ClosedOrFullStandardStreamsGiveTheReportsStatus) {
    const StreamCase cases[] = {
        {">&-", 255, false}, {">/dev/full", 255, false},   {"2>&-", 0, true},
        {"<&-", 0, true},    {"<&- >&- 2>&-", 255, false},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.redirection);
        ExpectStreamCase(
            c, harness::RunProgram({"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirection,
                                    CAPSHEET_REPORT_EXE}));
    }
}

// Where the report's standard output goes: a descriptor the case made ready,
// and the descriptors the test keeps open until the report has ended.
struct Destination {
    int fd = -1;
    std::vector<int> held;
};

int OpenHungUpTerminal(Destination &d) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    d.fd = open(ptsname(master), O_RDWR | O_NOCTTY);
    close(master); // the other side is gone: every write fails with EIO
    return d.fd;
}

int OpenFullTerminal(Destination &d) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    d.held.push_back(master); // never read: the terminal stays full
    d.fd = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const std::string fill(512, 'x');
    while (write(d.fd, fill.data(), fill.size()) > 0) {
    }
    return errno == EAGAIN ? d.fd : -1;
}

int OpenFullPipe(Destination &d) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK) != 0) {
        return -1;
    }
    d.held.push_back(ends[0]);
    d.fd = ends[1];
    const std::string fill(4096, 'x');
    while (write(d.fd, fill.data(), fill.size()) > 0) {
    }
    return errno == EAGAIN ? d.fd : -1;
}

int OpenPipeWithoutReader(Destination &d) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    close(ends[0]);
    d.fd = ends[1];
    return d.fd;
}

int OpenFile(Destination &d) {
    char pattern[] = "/tmp/capsheet-report-XXXXXX";
    d.fd = mkstemp(pattern);
    unlink(pattern);
    return d.fd;
}

std::string ReadBack(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// A program the report runs under: strace failing the Nth write with EIO,
// once, the writes before and after it going through.
std::vector<std::string> FailingWrite(int n) {
    const std::string inject = "inject=write:error=EIO:when=" + std::to_string(n);
    return {"strace", "-o", "/dev/null", "-e", "trace=write", "-e", inject};
}

TEST_F(FaultTest, ReportLostOnTheWayNeverEndsWithSuccess) {
    struct Case {
        const char *name;
        int (*open)(Destination &);
        std::vector<std::string> under; // program the report runs under, if any
        bool ignoreBrokenPipe;          // SIGPIPE ignored, as a parent may leave it
        int status;                     // 0 or more: exit status; below: killed by SIGPIPE
        bool partial;                   // some lines, not all, reached the file
    };
    const Case cases[] = {
        {"a file whose first block fails", OpenFile, FailingWrite(1), false, 255, true},
        {"a file whose second block fails", OpenFile, FailingWrite(2), false, 255, true},
        {"a terminal whose other side has closed", OpenHungUpTerminal, {}, false, 255, false},
        {"a full non-blocking terminal", OpenFullTerminal, {}, false, 255, false},
        {"a full non-blocking pipe", OpenFullPipe, {}, false, 255, false},
        {"a pipe without reader", OpenPipeWithoutReader, {}, false, -SIGPIPE, false},
        {"a pipe without reader, SIGPIPE ignored", OpenPipeWithoutReader, {}, true, 255, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Destination d;
        ASSERT_GE(c.open(d), 0) << std::strerror(errno);
        std::vector<std::string> argv = c.under;
        argv.push_back(CAPSHEET_REPORT_EXE);
        const int fd = d.fd;
        const bool ignore = c.ignoreBrokenPipe;
        const bool traced = !c.under.empty();
        const harness::ChildResult r = harness::RunInChild([&argv, fd, ignore, traced] {
            dup2(fd, STDOUT_FILENO);
            if (ignore) {
                signal(SIGPIPE, SIG_IGN); // kept across exec
            }
            if (traced) {
                // A sanitizer build's leak check cannot stop the threads of a
                // traced process; the untraced runs check for leaks.
                const char *options = std::getenv("ASAN_OPTIONS");
                const std::string more = options ? std::string(options) + ":" : std::string();
                setenv("ASAN_OPTIONS", (more + "detect_leaks=0").c_str(), 1);
            }
            std::vector<char *> args;
            for (std::string &arg : argv) {
                args.push_back(arg.data());
            }
            args.push_back(nullptr);
            execvp(args[0], args.data());
            std::perror(args[0]);
            return 127;
        });
        if (c.status >= 0) {
            EXPECT_TRUE(r.Exited(c.status)) << r.Describe();
        } else {
            EXPECT_TRUE(r.signaled && r.signal == -c.status) << r.Describe();
        }
        EXPECT_EQ(r.err, "");
        if (c.partial) {
            const size_t lines = Lines(ReadBack(fd)).size();
            EXPECT_GT(lines, 0u);
            EXPECT_LT(lines, 31u);
        }
        close(d.fd);
        for (int held : d.held) {
            close(held);
        }
    }
}

// Runs the report in a mount namespace whose /dev is an empty file system, so
// that /dev/null cannot be opened. Empty when no such namespace can be made.
std::vector<std::string> WithoutDevNull(const std::string &redirection) {
    const std::string script = "mount -t tmpfs none /dev && test ! -e /dev/null && exec \"$0\" ";
    // Without privileges a user namespace is needed for the mount namespace.
    for (const std::vector<std::string> &unshare :
         {std::vector<std::string>{"unshare", "--mount", "--map-root-user"},
          std::vector<std::string>{"unshare", "--mount"}}) {
        std::vector<std::string> probe = unshare;
        probe.insert(probe.end(), {"/bin/sh", "-c", script, "true"});
        if (harness::RunProgram(probe).Exited(0)) {
            std::vector<std::string> argv = unshare;
            argv.insert(argv.end(), {"/bin/sh", "-c", script + redirection, CAPSHEET_REPORT_EXE});
            return argv;
        }
    }
    return {};
}

TEST_F(FaultTest, ClosedStandardStreamsAreHeldWithoutDevNull) {
    const StreamCase cases[] = {
        {">&-", 255, false},
        {"<&- 2>&-", 0, true},
        {"<&- >&- 2>&-", 255, false},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.redirection);
        const std::vector<std::string> argv = WithoutDevNull(c.redirection);
        if (argv.empty()) {
            GTEST_SKIP() << "no mount namespace can be made here";
        }
        // Taken over by the X connection, standard output would carry the
        // report into the socket and end with status 0.
        ExpectStreamCase(c, harness::RunProgram(argv));
    }
}

// ---------------------------------------------------------------- a window manager

// openbox, a reparenting manager that speaks EWMH.
class WindowManagerTest : public harness::XServerTest<ServerPreset::Glx> {
  protected:
    void SetUp() override {
        manager_ = std::make_unique<harness::WindowManager>(
            std::vector<std::string>{"openbox", "--sm-disable"});
    }
    void TearDown() override { manager_.reset(); }

    std::unique_ptr<harness::WindowManager> manager_;
};

TEST_F(WindowManagerTest, ReportIsCompleteUnderTheManager) {
    const harness::ChildResult r = harness::RunProgram({CAPSHEET_REPORT_EXE});
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "");
    ExpectWholeReport(r);
}

TEST_F(WindowManagerTest, CloseRequestThroughTheManagerEndsTheProgramWithStatusZero) {
    harness::ChildProcess program = harness::ChildProcess::Start([]() -> int {
        auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_DEPTH);
        auxInitPosition(20, 20, 120, 90);
        if (!auxInitWindow("close me")) {
            return 10;
        }
        harness::NotifyParent(std::to_string(auxXWindow()));
        auxMainLoop(Draw);
    });
    const std::string window = program.ReadLine();
    ASSERT_NE(window, "") << program.Wait().Describe();
    {
        // The manager has framed the window, so the request goes its way.
        harness::Connection x;
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        ASSERT_TRUE(XQueryTree(x, std::stoul(window), &root, &parent, &children, &count));
        if (children) {
            XFree(children);
        }
        EXPECT_NE(parent, root);
    }
    const harness::ChildResult close = harness::RunProgram({"wmctrl", "-i", "-c", window});
    EXPECT_TRUE(close.Exited(0)) << close.Describe();
    const harness::ChildResult r = program.Wait();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------- the README's program

// The README's C program draws a yellow square of 200 pixels at 50, 50 from
// the bottom-left corner of its 300 x 300 window, on its first frame; Escape
// ends it with status 0.
void ExpectReadmeSquare(const std::vector<std::string> &env = {}) {
    harness::ChildOptions options;
    options.env = env;
    harness::ChildProcess program =
        harness::ChildProcess::StartProgram({CAPSHEET_README_EXAMPLE}, options);
    harness::Connection x;
    Window window = 0;
    ASSERT_TRUE(WaitUntil([&] {
        window = harness::FindNamedWindow(x, CAPSHEET_README_EXAMPLE);
        return window != 0;
    })) << program.Wait().Describe();
    ASSERT_TRUE(harness::WaitViewable(x, window));
    const auto yellow = [&x, window](int px, int py) {
        XImage *image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0xDEAD;
        if (image) {
            XDestroyImage(image);
        }
        return pixel == 0xFFFF00;
    };
    ASSERT_TRUE(WaitUntil([&] { return yellow(150, 150); })) << "the square never appeared";
    XImage *image = XGetImage(x, window, 0, 0, 300, 300, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (int py = 0; py < 300; ++py) {
        for (int px = 0; px < 300; ++px) {
            const bool inside = px >= 50 && px < 250 && py >= 50 && py < 250;
            wrong += (XGetPixel(image, px, py) & 0xFFFFFF) != (inside ? 0xFFFF00u : 0u);
        }
    }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0) << "pixels other than the square and its black surround";
    harness::MovePointer(x, window, 150, 150);
    harness::FocusWindow(x, window);
    harness::TypeKey(x, XK_Escape);
    const harness::ChildResult r = program.Wait();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "");
}

// With no window manager no resize ever comes to set the projection, which
// the set-up then takes from the GL's first viewport: every driver's.
TEST(ReadmeTest, ProgramDrawsItsSquareOnABareServer) {
    struct Case {
        const char *name;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"llvmpipe", {}},
        {"softpipe", {"GALLIUM_DRIVER=softpipe"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::XServer server;
        ExpectReadmeSquare(c.env);
    }
}

TEST_F(WindowManagerTest, ReadmeProgramDrawsItsSquareUnderTheManager) {
    ExpectReadmeSquare();
}

// The README's core-layer program clears its 200 x 200 window in red, and
// Escape ends it with status 0.
TEST(ReadmeTest, CoreProgramClearsItsWindowInRed) {
    harness::XServer server;
    harness::ChildProcess program =
        harness::ChildProcess::StartProgram({CAPSHEET_README_TK_EXAMPLE}, {});
    harness::Connection x;
    Window window = 0;
    ASSERT_TRUE(WaitUntil([&] {
        window = harness::FindNamedWindow(x, "red");
        return window != 0;
    })) << program.Wait().Describe();
    ASSERT_TRUE(harness::WaitViewable(x, window));
    const auto red = [&x, window] {
        XImage *image = XGetImage(x, window, 0, 0, 200, 200, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        int wrong = 0;
        for (int py = 0; py < 200; ++py) {
            for (int px = 0; px < 200; ++px) {
                wrong += (XGetPixel(image, px, py) & 0xFFFFFF) != 0xFF0000u;
            }
        }
        XDestroyImage(image);
        return wrong == 0;
    };
    EXPECT_TRUE(WaitUntil(red)) << "the window never showed red all over";
    harness::MovePointer(x, window, 100, 100);
    harness::FocusWindow(x, window);
    harness::TypeKey(x, XK_Escape);
    const harness::ChildResult r = program.Wait();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------- many set-ups, many events

// The platform's libraries fill caches of their own over the first cycles, up
// to a fixed size: with the C library's allocator the heap grows for some 300
// to 500 cycles, and a few hundred bytes more may come later; under
// AddressSanitizer it is flat to the byte from some tens on. A hundred cycles
// after those show a leak of a cycle's visual record (640 bytes a cycle with
// the toolkit's XFree of it left out) at either bound, in a fraction of the
// time a thousand cycles took under the sanitizers.
#ifdef CAPSHEET_TEST_ASAN
constexpr int kSettleCycles = 100;
constexpr long long kGrowthPerCycle = 32;
#else
constexpr int kSettleCycles = 600;
constexpr long long kGrowthPerCycle = 160;
#endif
constexpr int kMeasuredCycles = 100;

TEST_F(FaultTest, ManySetUpCyclesLeaveDescriptorsThreadsAndMemoryAsTheyWere) {
    harness::ChildOptions options;
    options.timeout = 110s;
    const harness::ChildResult r = harness::RunInChild(
        [] {
            // Mesa unloads its driver with the last GLX connection and loads it
            // again with the next; the loader keeps a little of every load. A
            // GLX connection of the test's own keeps the driver loaded, so only
            // what the toolkit holds is measured.
            Display *keeper = XOpenDisplay(nullptr);
            int attributes[] = {GLX_RGBA, None};
            XFree(glXChooseVisual(keeper, DefaultScreen(keeper), attributes));
            const auto cycle = [] {
                tkInitPosition(0, 0, 32, 32);
                if (!tkInitWindow("cycle")) {
                    std::exit(10);
                }
                tkCloseWindow();
            };
            for (int settling = 0; settling < kSettleCycles; ++settling) {
                cycle();
            }
            const Usage before = Measure();
            for (int measured = 0; measured < kMeasuredCycles; ++measured) {
                cycle();
            }
            const Usage after = Measure();
            PrintUsage(before);
            PrintUsage(after);
            XCloseDisplay(keeper);
            return 0;
        },
        options);
    EXPECT_EQ(r.err, "");
    ExpectNoGrowth(r, kMeasuredCycles * kGrowthPerCycle, 2 * 1024 * 1024);
}

constexpr long kEvents = 1000000;
constexpr long kSettleEvents = 100000;
constexpr int kBatch = 1000;

long floodSent = 0;
long floodFired = 0;
Usage floodBefore;

void FloodBinding() {
    ++floodFired;
}

void FloodMouse(AUX_EVENTREC *) {
    ++floodFired;
}

// One batch of the event kinds the loop handles, sent to the window itself.
void SendFloodBatch() {
    static const KeyCode bound = XKeysymToKeycode(xDisplay, XK_a);
    static const KeyCode unbound = XKeysymToKeycode(xDisplay, XK_F1);
    for (int i = 0; i < kBatch; ++i) {
        XEvent e{};
        e.xany.display = xDisplay;
        e.xany.window = w.mainWindow;
        long mask = NoEventMask;
        switch (i % 10) {
        case 0:
        case 1:
            e.type = KeyPress;
            e.xkey.keycode = i % 10 == 0 ? bound : unbound;
            e.xkey.state = (i & 2) ? ShiftMask : 0;
            mask = KeyPressMask;
            break;
        case 2:
        case 3:
            e.type = i % 10 == 2 ? ButtonPress : ButtonRelease;
            e.xbutton.button = static_cast<unsigned int>(1 + (i / 10) % 5);
            e.xbutton.x = i % 64;
            e.xbutton.y = i % 48;
            mask = i % 10 == 2 ? ButtonPressMask : ButtonReleaseMask;
            break;
        case 4:
        case 5:
            e.type = MotionNotify;
            e.xmotion.x = i % 64;
            e.xmotion.y = i % 48;
            e.xmotion.state = (i & 4) ? Button1Mask | Button3Mask : 0;
            mask = PointerMotionMask;
            break;
        case 6:
            e.type = Expose;
            e.xexpose.width = 64;
            e.xexpose.height = 48;
            mask = ExposureMask;
            break;
        case 7:
            e.type = ConfigureNotify;
            e.xconfigure.event = w.mainWindow;
            e.xconfigure.window = w.mainWindow;
            e.xconfigure.width = 64;
            e.xconfigure.height = 48;
            mask = StructureNotifyMask;
            break;
        case 8:
            e.type = (i & 1) ? MapNotify : UnmapNotify;
            e.xmap.event = w.mainWindow;
            e.xmap.window = w.mainWindow;
            mask = StructureNotifyMask;
            break;
        default:
            e.type = ClientMessage;
            e.xclient.format = 32;
            e.xclient.message_type = XA_STRING;
            e.xclient.data.l[0] = static_cast<long>(deleteWindowAtom + 1);
            break;
        }
        // A message selects no mask: sent with none, it goes to the window's owner.
        XSendEvent(xDisplay, w.mainWindow, False, mask, &e);
    }
    floodSent += kBatch;
}

// Sends the next batch once the loop has handled the last one (one event per
// pass, since an idle callback is set); measures after the settling events and
// at the end.
void Flood() {
    if (XQLength(xDisplay) > 0) {
        return;
    }
    if (floodSent == kSettleEvents) {
        floodBefore = Measure();
    }
    if (floodSent >= kEvents) {
        const Usage after = Measure();
        PrintUsage(floodBefore);
        PrintUsage(after);
        if (floodFired < kEvents / 10) {
            std::fprintf(stderr, "only %ld bindings fired\n", floodFired);
        }
        std::exit(0);
    }
    SendFloodBatch();
    XSync(xDisplay, False); // every event of the batch is in the queue now
}

TEST_F(FaultTest, MillionEventsThroughTheLoopKeepMemoryFlat) {
    harness::ChildOptions options;
    options.timeout = 110s;
    const harness::ChildResult r = harness::RunInChild(
        []() -> int {
            auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_DEPTH);
            auxInitPosition(0, 0, 64, 48);
            if (!auxInitWindow("flood")) {
                return 10;
            }
            auxKeyFunc('a', FloodBinding);
            auxKeyFunc('A', FloodBinding);
            auxMouseFunc(AUX_BUTTON_LEFT, AUX_EVENT_MOUSEDOWN, FloodMouse);
            auxMouseFunc(AUX_BUTTON_RIGHT, AUX_EVENT_MOUSEUP, FloodMouse);
            auxMouseFunc(0, AUX_EVENT_MOUSELOC, FloodMouse);
            auxIdleFunc(Flood);
            auxMainLoop([] {});
        },
        options);
    EXPECT_EQ(r.err, "");
    ExpectNoGrowth(r, 64 * 1024, 1024 * 1024);
}

} // namespace
