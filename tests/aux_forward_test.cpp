// SPDX-License-Identifier: MIT
// aux_forward_test.cpp - the auxiliary operations that hand over to the core:
// reshape and expose handlers, closing (which also empties the binding
// tables), the system queries, and each forwarder reaching its core operation.
#include <gtest/gtest.h>

#include "harness/child.h"
#include "harness/glxwrap.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "auxprivate.h"
#include "harness/toolkit.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using harness::ServerPreset;

void NoSize(int, int) {}
void OtherSize(int, int) {}
void NoArguments() {}
void OtherNoArguments() {}
void NoEvent(AUX_EVENTREC *) {}

// Fills every binding table a little.
void BindSome() {
    auxKeyFunc('a', NoArguments);
    auxKeyFunc('b', NoArguments);
    auxMouseFunc(AUX_BUTTON_LEFT, AUX_EVENT_MOUSEDOWN, NoEvent);
    auxMouseFunc(AUX_BUTTON_RIGHT, AUX_EVENT_MOUSEUP, NoEvent);
    auxMouseFunc(AUX_BUTTON_MIDDLE, AUX_EVENT_MOUSELOC, NoEvent);
    auxMouseFunc(AUX_BUTTON_LEFT, AUX_EVENT_MOUSELOC, NoEvent);
}

void ExpectTablesEmpty() {
    EXPECT_EQ(keyTableCount, 0);
    EXPECT_EQ(mouseDownTableCount, 0);
    EXPECT_EQ(mouseUpTableCount, 0);
    EXPECT_EQ(mouseLocTableCount, 0);
}

// ---------------------------------------------------------------- before set-up

TEST(AuxBeforeSetUp, QueriesFindNoWindow) {
    ASSERT_EQ(xDisplay, nullptr);
    EXPECT_EQ(auxXDisplay(), nullptr);
    EXPECT_EQ(auxXWindow(), 0u);
    EXPECT_EQ(auxGetColorMapSize(), 0);
    int x = 5;
    int y = 5;
    auxGetMouseLoc(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(AuxBeforeSetUp, CloseWithoutWindowStillEmptiesTables) {
    auxInitDisplayMode(AUX_MODE_DOUBLE | AUX_MODE_DEPTH);
    BindSome();
    auxCloseWindow();
    ExpectTablesEmpty();
    EXPECT_EQ(xDisplay, nullptr);
    EXPECT_EQ(displayModeType, static_cast<unsigned>(AUX_MODE_DOUBLE | AUX_MODE_DEPTH));
}

// Without a connection the core has nothing to close and keeps its handlers:
// an idle function set before runs in the next window's loop.
TEST(AuxBeforeSetUp, CloseWithoutConnectionLeavesTheCoresHandlers) {
    auxIdleFunc(NoArguments);
    auxReshapeFunc(NoSize);
    auxCloseWindow();
    EXPECT_EQ(IdleFunc, &NoArguments);
    EXPECT_EQ(ReshapeFunc, &NoSize);
    EXPECT_EQ(ExposeFunc, &NoSize);
    auxIdleFunc(nullptr);
    auxReshapeFunc(nullptr);
}

// Handler setters need no window: each fills its own core slot.
struct SlotCase {
    const char *name;
    std::function<void()> set;
    std::function<bool()> holds;
};

class AuxSlot : public ::testing::TestWithParam<SlotCase> {};

TEST_P(AuxSlot, ReachesItsCoreSlot) {
    tkExposeFunc(OtherSize);
    tkReshapeFunc(OtherSize);
    tkIdleFunc(OtherNoArguments);
    GetParam().set();
    EXPECT_TRUE(GetParam().holds());
}

INSTANTIATE_TEST_SUITE_P(
    Aux, AuxSlot,
    ::testing::Values(
        SlotCase{"ExposeAlone", [] { auxExposeFunc(NoSize); },
                 [] { return ExposeFunc == NoSize && ReshapeFunc == OtherSize; }},
        SlotCase{"ReshapeIntoBoth", [] { auxReshapeFunc(NoSize); },
                 [] { return ExposeFunc == NoSize && ReshapeFunc == NoSize; }},
        SlotCase{"ExposeAfterReshape",
                 [] {
                     auxReshapeFunc(NoSize);
                     auxExposeFunc(OtherSize);
                 },
                 [] { return ExposeFunc == OtherSize && ReshapeFunc == NoSize; }},
        SlotCase{"Idle", [] { auxIdleFunc(NoArguments); }, [] { return IdleFunc == NoArguments; }},
        SlotCase{"IdleCleared", [] { auxIdleFunc(nullptr); }, [] { return IdleFunc == nullptr; }}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a window the core's loop ends the process with status 1, so reaching
// it shows that auxMainLoop entered it, with the display function installed.
TEST(AuxMainLoop, EntersTheCoreLoop) {
    harness::ChildResult r = harness::RunInChild([] {
        auxMainLoop(NoArguments);
        return 0;
    });
    EXPECT_TRUE(r.Exited(1)) << r.Describe();

    harness::XServer server(ServerPreset::Glx);
    r = harness::RunInChild([] {
        auxInitPosition(0, 0, 50, 50);
        if (!auxInitWindow("loop"))
            return 10;
        // The first pass of the loop checks what auxMainLoop installed.
        auxIdleFunc([] { std::exit(DisplayFunc == NoArguments ? 7 : 8); });
        auxMainLoop(NoArguments);
        return 0;
    });
    EXPECT_TRUE(r.Exited(7)) << r.Describe();
}

// ---------------------------------------------------------------- with a window

class AuxWindow : public harness::XServerTest<ServerPreset::Glx> {
  protected:
    // Away from the screen's corner, so the pointer can be left of it too.
    void SetUp() override {
        auxInitPosition(30, 20, 100, 80);
        auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_DOUBLE);
    }
    void TearDown() override { auxCloseWindow(); }
    harness::Connection x;
};

TEST_F(AuxWindow, ReshapeBeforeInitIsReplacedByDefaults) {
    auxReshapeFunc(NoSize);
    ASSERT_EQ(auxInitWindow("aux"), 1);
    EXPECT_NE(ExposeFunc, NoSize);
    EXPECT_NE(ReshapeFunc, NoSize);
    EXPECT_NE(ExposeFunc, nullptr);
    EXPECT_NE(ReshapeFunc, nullptr);
}

TEST_F(AuxWindow, QueriesHandOutWhatTheCoreHolds) {
    ASSERT_EQ(auxInitWindow("aux"), 1);
    EXPECT_EQ(auxXDisplay(), xDisplay);
    EXPECT_NE(auxXDisplay(), nullptr);
    EXPECT_EQ(auxXWindow(), w.mainWindow);
    EXPECT_NE(auxXWindow(), 0u);
    EXPECT_EQ(auxGetColorMapSize(), w.mainVisual->colormap_size);

    ASSERT_TRUE(harness::WaitViewable(x, auxXWindow()));
    harness::MovePointer(x, auxXWindow(), 13, 17);
    int px = 0;
    int py = 0;
    auxGetMouseLoc(&px, &py);
    EXPECT_EQ(px, 13);
    EXPECT_EQ(py, 17);
    harness::MovePointer(x, auxXWindow(), -4, 2);
    auxGetMouseLoc(&px, &py);
    EXPECT_EQ(px, -4);
    EXPECT_EQ(py, 2);

    harness::glx::Reset();
    auxSwapBuffers();
    EXPECT_EQ(harness::glx::Calls().swapBuffers, std::vector<GLXDrawable>{w.mainWindow});
}

TEST_F(AuxWindow, CloseReleasesTheWindowAndEmptiesTables) {
    ASSERT_EQ(auxInitWindow("aux"), 1);
    BindSome();
    const Window window = auxXWindow();
    ASSERT_TRUE(harness::WaitViewable(x, window));
    const unsigned mode = displayModeType;

    auxCloseWindow();
    ExpectTablesEmpty();
    EXPECT_EQ(xDisplay, nullptr);
    EXPECT_EQ(w.mainWindow, 0u);
    EXPECT_EQ(ExposeFunc, nullptr);
    EXPECT_EQ(KeyDownFunc, nullptr);
    EXPECT_EQ(displayModeType, mode);
    EXPECT_FALSE(harness::WindowAttributes(x, window).has_value());
    EXPECT_EQ(auxXDisplay(), nullptr);
    EXPECT_EQ(auxGetColorMapSize(), 0);
}

// Every set-up appends its own Escape binding; closing in between keeps the
// table at exactly one.
TEST_F(AuxWindow, CloseThenInitLeavesOneEscapeBinding) {
    ASSERT_EQ(auxInitWindow("aux"), 1);
    auxKeyFunc('a', NoArguments);
    auxCloseWindow();
    ASSERT_EQ(auxInitWindow("aux"), 1);
    ASSERT_EQ(keyTableCount, 1);
    EXPECT_EQ(keyTable[0].key, AUX_KEY_ESCAPE);
    EXPECT_EQ(keyTable[0].func, auxQuit);
}

// ---------------------------------------------------------------- live handlers

// A child that reports every call of its reshape function, and "mark" for the
// key m: the parent's input and the events it causes arrive in order, so the
// lines before a mark are the calls that input caused.
void ReportSize(int width, int height) {
    harness::NotifyParent(std::to_string(width) + "x" + std::to_string(height));
}

class LiveReshape : public harness::XServerTest<ServerPreset::Glx>,
                    public ::testing::WithParamInterface<bool> {
  protected:
    // Lines up to the next mark, the mark itself not included.
    std::vector<std::string> UntilMark(harness::ChildProcess &child) {
        std::vector<std::string> lines;
        harness::TypeKey(x, XK_m);
        for (;;) {
            std::string line = child.ReadLine();
            if (line == "mark" || line.empty())
                return lines;
            lines.push_back(line);
        }
    }
    std::optional<harness::Connection> connection;
    Display *x = nullptr;
};

// Installed after set-up, the function is called after a resize with the new
// size and after an exposure with the current one; installed before, never.
TEST_P(LiveReshape, CalledForResizeAndExposureOnlyWhenInstalledAfterInit) {
    const bool before = GetParam();
    harness::ChildProcess child = harness::ChildProcess::Start([before] {
        auxInitPosition(0, 0, 100, 80);
        if (before)
            auxReshapeFunc(ReportSize);
        if (!auxInitWindow("reshape"))
            return 10;
        if (!before)
            auxReshapeFunc(ReportSize);
        auxKeyFunc('m', [] { harness::NotifyParent("mark"); });
        harness::NotifyParent(std::to_string(auxXWindow()));
        auxMainLoop(NoArguments);
        return 0;
    });
    const std::string id = child.ReadLine();
    ASSERT_NE(id, "");
    const Window window = std::stoul(id);
    connection.emplace();
    x = connection->get();
    ASSERT_TRUE(harness::WaitViewable(x, window));
    harness::MovePointer(x, window, 10, 10);

    using Lines = std::vector<std::string>;
    // The exposure of the first map.
    EXPECT_EQ(UntilMark(child), before ? Lines{} : Lines{"100x80"});
    // The resize, then the exposure of the whole window that follows it.
    XResizeWindow(x, window, 60, 50);
    XSync(x, False);
    EXPECT_EQ(UntilMark(child), (before ? Lines{} : Lines{"60x50", "60x50"}));
    // An exposure alone.
    XClearArea(x, window, 0, 0, 0, 0, True);
    XSync(x, False);
    EXPECT_EQ(UntilMark(child), before ? Lines{} : Lines{"60x50"});

    harness::TypeKey(x, XK_Escape);
    harness::ChildResult r = child.Wait();
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(Aux, LiveReshape, ::testing::Values(false, true), [](const auto &info) {
    return std::string(info.param ? "InstalledBeforeInit" : "InstalledAfterInit");
});

// ---------------------------------------------------------------- color forwarders

// An 8-bit PseudoColor colormap in the toolkit's record (GLX offers none), set
// up as window set-up leaves it, so that tkCloseWindow releases it.
class AuxColormap : public harness::XServerTest<ServerPreset::Depth8> {
  protected:
    void SetUp() override {
        xDisplay = XOpenDisplay(nullptr);
        ASSERT_NE(xDisplay, nullptr);
        xScreen = DefaultScreen(xDisplay);
        wRoot = RootWindow(xDisplay, xScreen);
        XVisualInfo wanted{};
        wanted.screen = xScreen;
        wanted.c_class = PseudoColor;
        int found = 0;
        w.mainVisual =
            XGetVisualInfo(xDisplay, VisualScreenMask | VisualClassMask, &wanted, &found);
        ASSERT_NE(w.mainVisual, nullptr);
        w.mainColormap = XCreateColormap(xDisplay, wRoot, w.mainVisual->visual, AllocAll);
    }
    void TearDown() override { auxCloseWindow(); }

    // Every cell a color that none of the operations below stores.
    void Mark() {
        std::vector<XColor> cells(256);
        for (unsigned long p = 0; p < 256; ++p) {
            cells[p].pixel = p;
            cells[p].red = 0x1111;
            cells[p].green = 0x2222;
            cells[p].blue = 0x3333;
            cells[p].flags = DoRed | DoGreen | DoBlue;
        }
        XStoreColors(xDisplay, w.mainColormap, cells.data(), 256);
        XSync(xDisplay, False);
    }
    std::vector<XColor> Cells() {
        std::vector<unsigned long> pixels;
        for (unsigned long p = 0; p < 256; ++p)
            pixels.push_back(p);
        return harness::QueryColors(x, w.mainColormap, pixels);
    }
    harness::Connection x;
};

std::vector<unsigned> Components(const std::vector<XColor> &cells) {
    std::vector<unsigned> values;
    for (const XColor &c : cells) {
        values.push_back(c.red);
        values.push_back(c.green);
        values.push_back(c.blue);
    }
    return values;
}

struct ColorCase {
    const char *name;
    std::function<void()> viaAux;
    std::function<void()> viaCore;
};

class AuxColor : public AuxColormap, public ::testing::WithParamInterface<ColorCase> {};

// The server ends up with the same cells either way, and they changed.
TEST_P(AuxColor, SameCellsAsTheCoreOperation) {
    Mark();
    const std::vector<unsigned> marked = Components(Cells());
    GetParam().viaAux();
    const std::vector<unsigned> byAux = Components(Cells());
    Mark();
    GetParam().viaCore();
    const std::vector<unsigned> byCore = Components(Cells());
    EXPECT_EQ(byAux, byCore);
    EXPECT_NE(byAux, marked);
}

INSTANTIATE_TEST_SUITE_P(
    Aux, AuxColor,
    ::testing::Values(ColorCase{"SetOneColor", [] { auxSetOneColor(5, 1.0f, 0.5f, 0.25f); },
                                [] { tkSetOneColor(5, 1.0f, 0.5f, 0.25f); }},
                      ColorCase{"SetRGBMap", [] { auxSetRGBMap(256, colorMaps); },
                                [] { tkSetRGBMap(256, colorMaps); }},
                      ColorCase{"SetGreyRamp", [] { auxSetGreyRamp(); }, [] { tkSetGreyRamp(); }},
                      ColorCase{"SetFogRamp", [] { auxSetFogRamp(2, 3); },
                                [] { tkSetFogRamp(2, 3); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AuxColormap, ColorMapSizeIsTheCoreAnswer) {
    EXPECT_EQ(auxGetColorMapSize(), 256);
    w.mainVisual->colormap_size = 100;
    EXPECT_EQ(auxGetColorMapSize(), 100);
    EXPECT_EQ(auxGetColorMapSize(), tkGetColorMapSize());
}

} // namespace
