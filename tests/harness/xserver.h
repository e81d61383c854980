/* SPDX-License-Identifier: MIT */
// xserver.h - a private X server per test, and the DISPLAY it answers on.
//
// Usage:
//   harness::XServer server(harness::ServerPreset::Glx);   // starts, sets DISPLAY
//   Display *d = XOpenDisplay(nullptr);                   // reaches that server
//   ...
//   server.Kill();        // optional: abrupt end (SIGKILL), for fault tests
//   // destructor: SIGTERM, reap, DISPLAY points at no server again
//
// Or derive the test fixture from harness::XServerTest<ServerPreset::Glx>, which
// starts the server before each test and puts the GLX injections back to
// pass-through (see glxwrap.h) around it.
//
// The server is never an ambient one: the harness's main points DISPLAY at a
// display nobody listens on before any test runs, and each XServer replaces it
// with its own. Servers pick a free display number themselves (-displayfd), so
// any number of test processes may run at once. A server also dies with the
// test process that started it (parent-death signal), so a crashed test leaves
// no Xvfb behind. Start servers in the test process only: a child made by
// child.h never stops a server it inherited an XServer object for.
//
// Other servers than Xvfb: name the kind and the screen, and skip the case
// when the kind cannot run on this machine:
//
//   harness::ServerChoice choice;
//   choice.kind = harness::ServerKind::Xephyr;                 // nested in an Xvfb
//   if (std::string why = harness::ServerUnavailable(choice.kind); !why.empty())
//       GTEST_SKIP() << why;
//   harness::XServer server(choice);
//
// Xephyr runs nested in a private Xvfb of its own; Xorg runs with the dummy
// video driver from a generated configuration, as an unprivileged user when the
// test runs as root; Xwayland runs under a private headless weston. All take
// -displayfd, so they pick their display numbers like Xvfb does.
//
// The servers listen on no TCP port, but on local sockets every user of the
// machine can reach (the file /tmp/.X11-unix/X<n> and the abstract socket of
// that name): each requires the process's cookie (AuthorityFile below). Their
// generated files live in directories private to the test's user from the
// start; a server run as nobody may read only its configuration and cookie
// and write only its log directory.
//
// Under ctest every test case is a process of its own, so process-wide
// toolkit state starts fresh in each. A binary run by hand runs all its cases
// in one process: a fixture that uses the toolkit derives from
// harness::ToolkitTest or harness::ToolkitWindowTest (toolkit.h), which reset
// it around each test, before the server stops.
#ifndef CAPSHEET_TESTS_HARNESS_XSERVER_H
#define CAPSHEET_TESTS_HARNESS_XSERVER_H

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace harness {

// The server set-ups the suite uses.
enum class ServerPreset {
    Glx,         // -screen 0 640x480x24: TrueColor and DirectColor (masks ff0000, ff00, ff), GLX
    NoGlx,       // the same screen with -extension GLX: no GLX extension at all
    Depth8,      // -screen 0 640x480x8: PseudoColor, GrayScale, StaticColor, StaticGray,
                 // TrueColor and DirectColor at depth 8; no GLX there
    IndirectGlx, // the Glx screen with +iglx: indirect contexts can be made too
};

// Xvfb's set-up arguments for a preset (not counting the harness's own).
std::vector<std::string> PresetArguments(ServerPreset preset);

// The X servers the harness can start.
enum class ServerKind {
    Xvfb,      // the virtual framebuffer
    Xephyr,    // nested in a private Xvfb
    XorgDummy, // Xorg with the dummy video driver, unprivileged
    Xwayland,  // under a private headless weston
};

// A server to start: its kind and its screen, or two screens of one size.
struct ServerChoice {
    ServerKind kind = ServerKind::Xvfb;
    int width = 640;
    int height = 480;
    int depth = 24;
    int secondDepth = 0;            // a second screen of this depth; 0: none (Xwayland: never)
    bool glx = true;                // false: the GLX extension turned off
    bool indirect = false;          // true: +iglx, indirect contexts allowed
    std::vector<std::string> extra; // further server arguments
};

// Short name of a kind, e.g. "Xephyr", for test names and messages.
const char *KindName(ServerKind kind);
// Why the kind cannot run on this machine (a missing program or module), or ""
// when it can.
std::string ServerUnavailable(ServerKind kind);

class XServer {
  public:
    // Starts Xvfb, waits until it accepts connections and sets DISPLAY. Throws
    // std::runtime_error (with the server's own output) if it does not come up.
    explicit XServer(ServerPreset preset = ServerPreset::Glx);
    explicit XServer(const std::vector<std::string> &setupArguments);
    // Starts a server of any kind; throws like the others when it does not come up.
    explicit XServer(const ServerChoice &choice);
    ~XServer(); // Stop()

    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    int DisplayNumber() const { return number_; }
    // The directory of the server's generated files, "" where it has none.
    const std::string &ScratchDirectory() const { return scratch_; }
    std::string DisplayName() const { return ":" + std::to_string(number_); } // e.g. ":3"
    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0; }

    // Sets DISPLAY to this server again (after UseNoDisplay, say), and
    // XAUTHORITY to the process's authority file.
    void UseAsDefault() const;
    // SIGTERM and reap; if DISPLAY named this server, it then names none.
    // Harmless when stopped.
    void Stop();
    // SIGKILL and reap, removing the socket file the server leaves behind.
    // Clients still connected see their connection break.
    void Kill();

  private:
    void Start(const std::vector<std::string> &setupArguments);
    // Runs the server command (arguments[0] is the program) with these
    // additions to the environment, as nobody when asUnprivileged and root.
    // The server gets the process's cookie (-auth), or authority_ where set.
    void Launch(std::vector<std::string> arguments, const std::vector<std::string> &env,
                bool asUnprivileged);
    void StartXephyr(const ServerChoice &choice);
    void StartXorg(const ServerChoice &choice);
    void StartXwayland(const ServerChoice &choice);
    void End(int signal);

    std::vector<pid_t> companions_; // started for the server (weston), ended after it
    std::unique_ptr<XServer> host_; // the Xvfb that a nested server shows on
    std::string scratch_;           // generated files; removed at the end
    std::string authority_;         // the server's copy of the cookie, in scratch_
    pid_t pid_ = -1;
    pid_t owner_ = -1; // process that started the server; only it stops it
    int number_ = -1;
    struct stat socket_ {}; // the server's socket file, to clean up after Kill
};

// The authority file of this process's servers (made at the first call): one
// random MIT-MAGIC-COOKIE-1 for every display, in a directory of its own that
// only this user can read; removed when the process that made it exits. Every
// server started here requires the cookie, and XAUTHORITY names this file
// once one is up, so the test and its children get in and other users do not.
std::string AuthorityFile();

// Points DISPLAY at a display number nobody listens on (unix transport only, so
// there is no TCP fallback): XOpenDisplay(NULL) then fails at once.
void UseNoDisplay();
// The value UseNoDisplay puts into DISPLAY, e.g. "unix:4321".
std::string NoDisplayName();

// Fixture: a fresh server of one preset for every test, GLX injections reset.
template <ServerPreset Preset> class XServerTest : public ::testing::Test {
  protected:
    XServerTest();
    ~XServerTest() override;
    XServer server{Preset};
};

// Called by XServerTest around each test; a no-op in binaries built without the
// GLX wraps.
void ResetGlxInjections();

template <ServerPreset Preset> XServerTest<Preset>::XServerTest() {
    ResetGlxInjections();
}
template <ServerPreset Preset> XServerTest<Preset>::~XServerTest() {
    ResetGlxInjections();
}

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_XSERVER_H
