// SPDX-License-Identifier: MIT
// examples_test.cpp - the example programs, each run under a private Xvfb,
// driven with XTEST and checked by what its window shows, ending with Escape.
#include <gtest/gtest.h>

#include "harness/child.h"
#include "harness/timing.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using harness::ServerPreset;

// Polls until the condition holds; false if it never does within the (scaled) time.
bool Eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + harness::Scaled(timeout);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// An example running as a program of its own, and a connection of the test's
// that finds its window, drives it and looks at it.
class ExampleTest : public harness::XServerTest<ServerPreset::Glx> {
  protected:
    // Starts the program (before this process opens a connection, as the
    // child runner wants), then waits for its window and puts the pointer on it.
    void Start(const char *path) {
        child.emplace(harness::ChildProcess::StartProgram({path}));
        connection.emplace();
        x = connection->get();
        ASSERT_TRUE(Eventually([this] { return FindWindow(); })) << "no window appeared";
        ASSERT_TRUE(harness::WaitViewable(x, window));
        harness::MovePointer(x, window, 20, 20);
    }

    // The one viewable top-level window on this private server.
    bool FindWindow() {
        window = harness::ViewableTopLevel(x);
        return window != 0;
    }

    // The window's pixels as 0xRRGGBB, row by row.
    std::vector<unsigned long> Pixels() {
        std::optional<XWindowAttributes> a = harness::WindowAttributes(x, window);
        if (!a)
            return {};
        XImage *image = XGetImage(x, window, 0, 0, static_cast<unsigned>(a->width),
                                  static_cast<unsigned>(a->height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        std::vector<unsigned long> pixels;
        for (int py = 0; py < a->height; ++py)
            for (int px = 0; px < a->width; ++px)
                pixels.push_back(XGetPixel(image, px, py) & 0xFFFFFF);
        XDestroyImage(image);
        width = a->width;
        return pixels;
    }
    unsigned long PixelAt(int px, int py) {
        std::vector<unsigned long> pixels = Pixels();
        const std::size_t i = static_cast<std::size_t>(py * width + px);
        return i < pixels.size() ? pixels[i] : 0xDEAD;
    }

    // The pointer's cursor hot spot as the server shows it (XFIXES).
    std::pair<int, int> HotSpot() {
        XFixesCursorImage *image = XFixesGetCursorImage(x);
        if (!image)
            return {-1, -1};
        std::pair<int, int> hot{image->xhot, image->yhot};
        XFree(image);
        return hot;
    }

    // Escape ends every example with status 0.
    harness::ChildResult Quit() {
        harness::TypeKey(x, XK_Escape);
        return child->Wait();
    }

    std::optional<harness::ChildProcess> child;
    std::optional<harness::Connection> connection;
    Display *x = nullptr;
    Window window = 0;
    int width = 0;
};

TEST_F(ExampleTest, SpinAnimatesPausesOnSpaceAndQuitsOnEscape) {
    Start(CAPSHEET_EXAMPLE_SPIN);
    std::vector<unsigned long> first;
    ASSERT_TRUE(Eventually([&] {
        first = Pixels();
        return !first.empty() && first != std::vector<unsigned long>(first.size(), 0);
    })) << "nothing drawn";
    EXPECT_TRUE(Eventually([&] { return Pixels() != first; })) << "no motion";

    // Stopped: the picture stays the same over several looks. One pair of
    // equal looks is not enough on a loaded machine, where the program may
    // simply not have been scheduled between them.
    harness::TypeKey(x, XK_space);
    std::vector<unsigned long> still;
    EXPECT_TRUE(Eventually([&] {
        still = Pixels();
        for (int look = 0; look < 5; ++look) {
            std::this_thread::sleep_for(100ms);
            if (Pixels() != still) {
                return false;
            }
        }
        return true;
    }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Pixels(), still);

    harness::TypeKey(x, XK_space);
    EXPECT_TRUE(Eventually([&] { return Pixels() != still; })) << "did not restart";
    harness::TypeKey(x, XK_r);

    harness::ChildResult r = Quit();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "");
}

// The test server has no color-index visual, so this runs the RGB stand-in:
// bands in the greys the ramps would load, two pixels a band at 256 entries.
// The renderer may round a grey either way, hence the tolerance.
TEST_F(ExampleTest, RampsShowsBothRampsAndQuitsOnEscape) {
    Start(CAPSHEET_EXAMPLE_RAMPS);
    auto greyNear = [this](int px, unsigned long level) {
        const unsigned long pixel = PixelAt(px, 60);
        const unsigned long grey = pixel & 0xFF;
        return pixel == grey * 0x010101 && grey + 2 >= level && grey <= level + 2;
    };
    // Grey ramp: entry k at k / 256 of full intensity.
    ASSERT_TRUE(Eventually([&] { return greyNear(508, 0xFD); })) << "no grey ramp";
    EXPECT_TRUE(greyNear(1, 0x00));
    EXPECT_TRUE(greyNear(33, 0x10));
    EXPECT_TRUE(greyNear(257, 0x80));

    // Fog ramp of 16 blocks of 16: band 15 is at intensity 240, band 16
    // starts the next block at 16.
    harness::TypeKey(x, XK_f);
    EXPECT_TRUE(Eventually([&] { return greyNear(31, 0xF0); })) << "no fog ramp";
    EXPECT_TRUE(greyNear(33, 0x10));
    EXPECT_TRUE(greyNear(1, 0x00));

    // Down: 16 blocks of 8, 128 bands of four pixels. Band 7 is at 112, band 8 at 8.
    harness::TypeKey(x, XK_Down);
    EXPECT_TRUE(Eventually([&] { return greyNear(30, 0x70); })) << "no smaller fog ramp";
    EXPECT_TRUE(greyNear(33, 0x08));

    harness::TypeKey(x, XK_g);
    EXPECT_TRUE(Eventually([&] { return greyNear(33, 0x10) && greyNear(257, 0x80); }));

    harness::ChildResult r = Quit();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "");
}

TEST_F(ExampleTest, InputMovesTheMarkerSwitchesCursorsAndQuitsOnEscape) {
    int eventBase = 0;
    int errorBase = 0;
    Start(CAPSHEET_EXAMPLE_INPUT);
    ASSERT_TRUE(XFixesQueryExtension(x, &eventBase, &errorBase));
    constexpr unsigned long kYellow = 0xFFFF00;
    constexpr unsigned long kCyan = 0x00FFFF;

    // The marker starts in the middle of the 320 x 240 window, with the cross-hair.
    ASSERT_TRUE(Eventually([&] { return PixelAt(160, 120) == kYellow; })) << "no marker";
    EXPECT_TRUE(Eventually([&] { return HotSpot() == std::pair<int, int>{7, 7}; }));

    // Right button and c switch cursors: the arrow points with its tip.
    harness::ClickButton(x, Button3);
    EXPECT_TRUE(Eventually([&] { return HotSpot() == std::pair<int, int>{1, 1}; }));
    harness::TypeKey(x, XK_c);
    EXPECT_TRUE(Eventually([&] { return HotSpot() == std::pair<int, int>{7, 7}; }));

    // Left button puts the marker under the pointer.
    harness::MovePointer(x, window, 50, 60);
    harness::ClickButton(x, Button1);
    EXPECT_TRUE(Eventually([&] { return PixelAt(50, 60) == kYellow; }));
    EXPECT_EQ(PixelAt(160, 120), 0u);

    // Dragging carries it along.
    harness::ButtonDown(x, Button1);
    harness::MovePointer(x, window, 120, 80);
    harness::MovePointer(x, window, 250, 200);
    harness::ButtonUp(x, Button1);
    EXPECT_TRUE(Eventually([&] { return PixelAt(250, 200) == kYellow; }));
    EXPECT_EQ(PixelAt(50, 60), 0u);

    // Space centres it, middle button changes its color, an arrow moves it.
    harness::TypeKey(x, XK_space);
    EXPECT_TRUE(Eventually([&] { return PixelAt(160, 120) == kYellow; }));
    harness::ClickButton(x, Button2);
    EXPECT_TRUE(Eventually([&] { return PixelAt(160, 120) == kCyan; }));
    harness::TypeKey(x, XK_Right);
    EXPECT_TRUE(Eventually([&] { return PixelAt(176, 120) == kCyan; }));
    EXPECT_EQ(PixelAt(155, 120), 0u);

    harness::ChildResult r = Quit();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "");
}

} // namespace

// On a 30-bit server the colormap has 1024 entries, and the stand-in's greys
// are what the ramps store for that size: a fog level of 256 or more wraps
// round in the 16-bit component to a dark grey instead of staying white.
class DeepColorExampleTest : public ExampleTest {
  protected:
    void TearDown() override {
        // Both end before the server they talk to.
        child.reset();
        connection.reset();
    }

    // The grey at (px, 60) in 10-bit levels; -1 when the pixel is no grey.
    int Grey10(int px) {
        XImage *image = XGetImage(x, window, px, 60, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return -1;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const int blue = static_cast<int>(pixel & 0x3FF);
        const bool grey = ((pixel >> 10) & 0x3FF) == (pixel & 0x3FF) &&
                          ((pixel >> 20) & 0x3FF) == (pixel & 0x3FF);
        return grey ? blue : -1;
    }
    bool GreyNear(int px, int level) {
        const int grey = Grey10(px);
        return grey >= 0 && grey + 4 >= level && grey <= level + 4;
    }

    harness::XServer deep{std::vector<std::string>{"-screen", "0", "640x480x30"}};
};

TEST_F(DeepColorExampleTest, RampsStandInShowsTheRampsOfALargerColormap) {
    Start(CAPSHEET_EXAMPLE_RAMPS);
    // Grey ramp: 1024 entries over 512 pixels, so pixel px shows entry 2 px + 1.
    ASSERT_TRUE(Eventually([&] { return GreyNear(256, 513); })) << "no grey ramp";
    EXPECT_TRUE(GreyNear(1, 3));
    EXPECT_TRUE(GreyNear(511, 1022));

    // Fog ramp, 16 blocks of 16, two pixels a band: band 15 holds level 240
    // (component 0xF0F0), band 31 level 256 (0x0100), band 47 level 272 (0x1110).
    harness::TypeKey(x, XK_f);
    EXPECT_TRUE(Eventually([&] { return GreyNear(31, 963); })) << "no fog ramp";
    EXPECT_TRUE(GreyNear(63, 4));
    EXPECT_TRUE(GreyNear(95, 68));

    harness::ChildResult r = Quit();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "");
}
