// SPDX-License-Identifier: MIT
// env.cpp - the environment tests' shared helpers.
#include "env/env.h"

#include "harness/timing.h"

#include <X11/Xutil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace env {
namespace {

bool Exists(const char *path) {
    return access(path, F_OK) == 0;
}

// A window may vanish while it is read: such errors mean nothing here.
int IgnoreErrors(Display *, XErrorEvent *) {
    // Xlib ignores the returned value. What counts is that this handler is installed, since Xlib's
    // default one ends the process on a protocol error.
    return 0;
}

} // namespace

// The names also become parts of gtest case names, so they must keep to letters, digits and
// underscores.
const char *DriverName(Driver driver) {
    switch (driver) {
    case Driver::Llvmpipe:
        return "llvmpipe";
    case Driver::Softpipe:
        return "softpipe";
    case Driver::Zink:
        return "zink";
    case Driver::Indirect:
        return "indirect";
    }
    return "?";
}

std::vector<std::string> DriverEnv(Driver driver, const std::string &runtimeDir) {
    switch (driver) {
    case Driver::Llvmpipe:
        return {"GALLIUM_DRIVER=llvmpipe", "LIBGL_ALWAYS_INDIRECT"};
    case Driver::Softpipe:
        return {"GALLIUM_DRIVER=softpipe", "LIBGL_ALWAYS_INDIRECT"};
    case Driver::Zink:
        // The entry holds only the path, so the directory itself must outlast the child that uses
        // it.
        return {"GALLIUM_DRIVER=zink", "LIBGL_ALWAYS_SOFTWARE=1", "LIBGL_ALWAYS_INDIRECT",
                "XDG_RUNTIME_DIR=" + runtimeDir};
    case Driver::Indirect:
        return {"LIBGL_ALWAYS_INDIRECT=1", "GALLIUM_DRIVER"};
    }
    return {};
}

std::string RendererMark(Driver driver) {
    // An indirect context names the server's renderer, whatever it is.
    return driver == Driver::Indirect ? "" : DriverName(driver);
}

std::string DriverUnavailable(Driver driver) {
    // CAPSHEET_MULTIARCH must be a string literal, because the path is joined from adjacent
    // literals at compile time.
    if (driver == Driver::Zink && !Exists("/usr/lib/" CAPSHEET_MULTIARCH "/libvulkan_lvp.so")) {
        return "lavapipe, the Vulkan driver under zink, is not installed (package "
               "mesa-vulkan-drivers)";
    }
    return "";
}

std::unique_ptr<harness::XServer> StartServer(const harness::ServerChoice &choice,
                                              std::string *skip) {
    // Asking first turns a server that cannot run here into a skip; *skip is written only on the
    // paths that return null.
    std::string why = harness::ServerUnavailable(choice.kind);
    if (!why.empty()) {
        *skip = why;
        return nullptr;
    }
    if (choice.kind != harness::ServerKind::Xwayland) {
        return std::make_unique<harness::XServer>(choice);
    }
    // Only std::runtime_error becomes a skip; an exception of another type still reaches the
    // caller.
    try {
        return std::make_unique<harness::XServer>(choice);
    } catch (const std::runtime_error &e) {
        *skip = std::string("Xwayland under a headless weston cannot start here: ") + e.what();
        return nullptr;
    }
}

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string and end
    // with them.
    std::string pattern = (std::filesystem::temp_directory_path() / "capsheet-env-XXXXXX");
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    // The umask can take bits away from the mode mkdtemp asks for; chmod sets exactly 0700
    // whatever the umask is.
    chmod(pattern.c_str(), 0700);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error_code, remove_all reports a file system failure there and does not throw out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool Eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + harness::Scaled(timeout);
    for (;;) {
        // The condition is tested before the clock, so it runs at least once even with a zero
        // timeout, and once more after the last sleep.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

unsigned long Image::At(int x, int y) const {
    // An empty image has width 0, so every point lands here. 0xDEAD is neither a grey nor yellow
    // or cyan, so color checks on an unread window simply fail and can be polled again.
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0xDEAD;
    }
    // Rows follow each other without padding: in an image 40 wide, (20, 20) is element 20 * 40 +
    // 20 = 820.
    return pixels[static_cast<std::size_t>(y * width + x)];
}

bool Image::Blank() const {
    for (unsigned long pixel : pixels) {
        if (pixel != 0) {
            return false;
        }
    }
    return true;
}

Image Grab(Display *display, Window window) {
    Image result;
    // Errors from earlier requests are delivered here, to the handler that was set before, and are
    // not swallowed by the one installed next.
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
    XWindowAttributes a;
    // XGetImage on a window that is not viewable is a BadMatch error, so the state is checked
    // first; the window can still change between the two calls.
    if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable) {
        if (XImage *image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width),
                                      static_cast<unsigned>(a.height), AllPlanes, ZPixmap)) {
            result.width = a.width;
            result.height = a.height;
            for (int y = 0; y < a.height; ++y) {
                for (int x = 0; x < a.width; ++x) {
                    // The mask drops whatever lies above the 24 color bits, such as alpha, so
                    // pixels compare equal to plain 0xRRGGBB values.
                    result.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
                }
            }
            XDestroyImage(image);
        }
    }
    // Errors still on their way arrive while they are ignored. The handler belongs to the whole
    // process, not to this display, so it is put back afterwards.
    XSync(display, False);
    XSetErrorHandler(previous);
    return result;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(begin, end - begin));
        // Stepping past the newline means a final one adds no empty line, while inner empty lines
        // are kept: "a\n\nb\n" gives "a", "", "b".
        begin = end + 1;
    }
    return lines;
}

bool IsToolkitMessage(const std::string &line) {
    static const char *const kMessages[] = {
        "Can't connect to xDisplay!",
        "No glx extension!",
        "Window type not found!",
        "Can't create a context!",
        "Can't create a window!",
        "Can't make window current drawable!",
        "Can't create a overlay plane!",
        "Can't initialize a single buffer visual.",
        "Will use a double buffer visual instead,only drawing into the front buffer.",
    };
    for (const char *message : kMessages) {
        // The whole line must match, so a message with anything before or after it is not taken as
        // the toolkit's.
        if (line == message) {
            return true;
        }
    }
    return false;
}

// Foreign lines are appended to *foreign, which is not cleared here, so the caller passes an empty
// string. An empty line matches no prefix and counts as foreign too.
std::vector<std::string> ToolkitMessages(const std::string &err, std::string *foreign) {
    static const char *const kPlatform[] = {"Xlib:", "libGL", "MESA", "glx:"};
    std::vector<std::string> messages;
    for (const std::string &line : Lines(err)) {
        if (IsToolkitMessage(line)) {
            messages.push_back(line);
            continue;
        }
        bool platform = false;
        for (const char *prefix : kPlatform) {
            // Searching backwards from position 0 can match only at the start of the line, which
            // makes this a prefix test.
            platform = platform || line.rfind(prefix, 0) == 0;
        }
        if (!platform) {
            *foreign += line + "\n";
        }
    }
    return messages;
}

} // namespace env
