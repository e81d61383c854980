/* SPDX-License-Identifier: MIT */
// wm.h - a real window manager on the test server, up and managing windows.
//
// Usage:
//   harness::XServer server;                                 // or an XServerTest fixture
//   harness::WindowManager wm({"openbox", "--sm-disable"});  // returns once it manages
//   ... windows the test maps now are taken in by the manager ...
//   // destructor: the manager ends, its private home is removed
//
//   harness::WindowManager xfwm(command, /*compositor=*/true); // also waits for the
//                                                              // compositing selection
//
// The manager runs with HOME and the XDG directories in a private temporary
// directory, so nothing of the machine's configuration comes in and nothing is
// written there. Readiness is shown by a probe window, not by what the manager
// announces: a manager may name itself on the root, and even hold the root's
// substructure redirection, before it handles map requests, and a window mapped
// in between is never managed (its MapNotify never comes). So once a client
// holds the redirection, the probe is mapped (again, now and then) until the
// manager has taken it in (WM_STATE set, the probe viewable), then destroyed.
//
// Start it before the test opens X connections of its own (it forks); the
// wait uses a connection of its own, closed before the constructor returns.
// The constructor throws std::runtime_error with the reason and the manager's
// own output when the manager does not come up.
#ifndef CAPSHEET_TESTS_HARNESS_WM_H
#define CAPSHEET_TESTS_HARNESS_WM_H

#include "child.h"

#include <string>
#include <vector>

namespace harness {

class WindowManager {
  public:
    // Starts the command (command[0] is the program) on the default display and
    // waits until it manages windows and, when compositor, until the screen's
    // compositing selection (_NET_WM_CM_S<screen>) has an owner.
    explicit WindowManager(const std::vector<std::string> &command, bool compositor = false);
    ~WindowManager(); // ends the manager (its process group), removes its home

    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    pid_t Pid() const { return child_.Pid(); }
    const std::string &Home() const { return home_.path; }

  private:
    // The private home, removed at the end whether the manager came up or not.
    struct PrivateHome {
        PrivateHome();
        ~PrivateHome();
        PrivateHome(const PrivateHome &) = delete;
        PrivateHome &operator=(const PrivateHome &) = delete;
        std::string path;
    };
    // "" once the manager manages windows, else what it ended or ran out of
    // time before.
    std::string WaitUntilManaging(bool compositor);

    PrivateHome home_;
    ChildProcess child_;
};

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_WM_H
