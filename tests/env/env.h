/* SPDX-License-Identifier: MIT */
// env.h - what the environment tests share: the GL drivers a child can be
// given, starting a server of any kind or skipping with the reason, and
// reading a window's pixels (harness/xinput.h finds the window).
#ifndef CAPSHEET_TESTS_ENV_ENV_H
#define CAPSHEET_TESTS_ENV_ENV_H

#include <gtest/gtest.h>

#include "harness/child.h"
#include "harness/xserver.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace env {

// The GL drivers a child runs with. Indirect renders in the server (which
// must allow it, +iglx) through the GLX protocol.
enum class Driver { Llvmpipe, Softpipe, Zink, Indirect };

const char *DriverName(Driver driver);
// The child's environment for the driver. Zink's Vulkan loader wants a
// runtime directory; the fixture's is passed in.
std::vector<std::string> DriverEnv(Driver driver, const std::string &runtimeDir);
// What the renderer string of a direct context shows when the driver was
// really loaded ("" for Indirect, where the server picks).
std::string RendererMark(Driver driver);
// Why the driver cannot run here, or "".
std::string DriverUnavailable(Driver driver);

// Starts the server, or says why the environment cannot exist here (returns
// null and fills *skip). A server that is installed but will not start is a
// skip only for Xwayland, which needs a compositor that may not start in
// every sandbox; for the others it throws.
std::unique_ptr<harness::XServer> StartServer(const harness::ServerChoice &choice,
                                              std::string *skip);

// A private directory removed at the end of its scope.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Polls until the condition holds; false if it never does within the time
// (multiplied by the time scale, harness/timing.h).
bool Eventually(const std::function<bool()> &condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(8000));

// The window's pixels as 0xRRGGBB, row by row; empty if it cannot be read.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned long> pixels;
    unsigned long At(int x, int y) const;
    bool Blank() const; // every pixel black (or nothing read)
};
Image Grab(Display *display, Window window);

// The lines of a text, without their ends.
std::vector<std::string> Lines(const std::string &text);

// The toolkit's own set-up messages, as they appear on standard error.
bool IsToolkitMessage(const std::string &line);
// The toolkit's messages in a child's standard error, in order; every other
// line must be the platform's own (the X library's or the GL library's).
std::vector<std::string> ToolkitMessages(const std::string &err, std::string *foreign);

} // namespace env

#endif // CAPSHEET_TESTS_ENV_ENV_H
