// SPDX-License-Identifier: MIT
// wm.cpp - a window manager started with a private home, waited for by a probe.
#include "wm.h"

#include "timing.h"
#include "xinput.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Generous: only a manager that never comes up waits this long.
constexpr std::chrono::seconds kLimit{30};
constexpr std::chrono::milliseconds kPoll{2};
// A map request may fall into the manager's start-up and be lost: the probe
// is mapped again after this many polls.
constexpr int kPollsPerMap = 50;

// Has the process ended? Asked without reaping it, which its ChildProcess does.
bool Ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Does a client hold the root's substructure redirection? Asked without
// trying to take it, which would race the manager's start.
bool Redirected(Display *x) {
    XWindowAttributes a;
    return XGetWindowAttributes(x, DefaultRootWindow(x), &a) &&
           (a.all_event_masks & SubstructureRedirectMask) != 0;
}

// A window placed and sized by its own hints, so that no manager asks for
// its place by hand.
Window MakeProbe(Display *x) {
    const Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 16, 16, 0, 0, 0);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.width = 16;
    hints.height = 16;
    XSetWMNormalHints(x, probe, &hints);
    return probe;
}

bool TakenIn(Display *x, Window probe) {
    const std::optional<XWindowAttributes> a = WindowAttributes(x, probe);
    return a && a->map_state == IsViewable && WmState(x, probe) == NormalState;
}

ChildOptions ManagerOptions(const std::string &home) {
    ChildOptions options;
    options.timeout = std::chrono::seconds(300); // ended by its owner long before
    options.env = {"HOME=" + home,
                   "XDG_CONFIG_HOME=" + home + "/config",
                   "XDG_CACHE_HOME=" + home + "/cache",
                   "XDG_DATA_HOME=" + home + "/data",
                   "XDG_RUNTIME_DIR=" + home,
                   "NO_AT_BRIDGE=1"};
    return options;
}

} // namespace

WindowManager::PrivateHome::PrivateHome() {
    std::string pattern = std::filesystem::temp_directory_path() / "capsheet-wm-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("no private home for the window manager");
    }
    path = pattern;
}

WindowManager::PrivateHome::~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

WindowManager::WindowManager(const std::vector<std::string> &command, bool compositor)
    : child_(ChildProcess::StartProgram(command, ManagerOptions(home_.path))) {
    const std::string missing = WaitUntilManaging(compositor);
    if (!missing.empty()) {
        child_.Signal(SIGKILL);
        std::string words;
        for (const std::string &word : command) {
            words += (words.empty() ? "" : " ") + word;
        }
        throw std::runtime_error("the window manager (" + words + ") did not come up: " + missing +
                                 "\n" + child_.Wait().Describe());
    }
}

WindowManager::~WindowManager() = default; // the child is killed and reaped, then the home goes

std::string WindowManager::WaitUntilManaging(bool compositor) {
    Connection x;
    const auto deadline = Clock::now() + Scaled(kLimit);
    const pid_t pid = child_.Pid();
    // Polls until done; false at the deadline or when the manager has ended.
    bool ended = false;
    const auto until = [&](const std::function<bool()> &done) {
        while (!done()) {
            ended = Ended(pid);
            if (ended || Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(kPoll);
        }
        return true;
    };
    const auto before = [&ended](const std::string &stage) {
        return (ended ? "it ended before " : "the time ran out before ") + stage;
    };

    if (!until([&x] { return Redirected(x); })) {
        return before("it held the root's substructure redirection");
    }
    const Window probe = MakeProbe(x);
    int polls = 0;
    const bool taken = until([&x, probe, &polls] {
        if (polls++ % kPollsPerMap == 0) {
            XMapWindow(x, probe);
        }
        return TakenIn(x, probe);
    });
    XDestroyWindow(x, probe);
    XSync(x, False);
    if (!taken) {
        return before("it took in a window it was asked to map");
    }

    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x.get()));
    const Atom cm = XInternAtom(x, selection.c_str(), False);
    if (compositor && !until([&x, cm] { return XGetSelectionOwner(x, cm) != None; })) {
        return before("the compositing selection " + selection + " had an owner");
    }
    return "";
}

} // namespace harness
