// SPDX-License-Identifier: MIT
// colormap_test.cpp - color tables and colormap loading: the default tables
// bit for bit, the component and pixel rules, the colormap each visual class
// gets at window creation, and what the loaders leave in the server's
// colormaps (read back with XQueryColors).
//
// The 8-bit server offers every visual class but has no GLX, so the harness's
// GLX wraps stand in for it (harness::glx::StandIn): the chooser answers with
// a real visual of the class a case asks for, and the context is a token no GL
// call ever sees. Everything X does is real.
#include "harness/capture.h"
#include "harness/glxwrap.h"
#include "harness/toolkit.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "private.h"

#include <X11/Xproto.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using harness::CapturedStdout;
using harness::CaptureStdout;
using harness::ServerPreset;

constexpr Window kNoWindow = 0x1fffffff; // no client's window

using harness::ResetToolkit;

using Depth8Test = harness::ToolkitTest<ServerPreset::Depth8>;
using TrueColor24Test = harness::ToolkitTest<ServerPreset::Glx>;

// ------------------------------------------------------------ default tables

// The 8-bit level of one channel (0 red, 1 green, 2 blue) of a default entry.
int Level(int entry, int channel) {
    static const int tints[8][3] = {{85, 85, 85},   {198, 113, 113}, {113, 198, 113},
                                    {142, 142, 56}, {113, 113, 198}, {142, 56, 142},
                                    {56, 142, 142}, {170, 170, 170}};
    if (entry < 8) {
        return (entry >> channel) & 1 ? 255 : 0;
    }
    if (entry < 16) {
        return tints[entry - 8][channel];
    }
    if (entry < 32) {
        return entry % 2 == 0 ? 170 : 85;
    }
    if (entry < 56) {
        return (entry - 31) * 255 / 25;
    }
    const int q = entry - 56;
    const int redStep = (q % 40) / 8;
    const int greenStep = q % 8;
    const int blueStep = q / 40;
    switch (channel) {
    case 0:
        return redStep * 255 / 4;
    case 1:
        return greenStep * 255 / 7;
    default:
        return blueStep * 255 / 4;
    }
}

// The six-place decimal of every level that occurs, written out.
std::map<int, const char *> SixPlaceDecimals() {
    std::map<int, const char *> decimals = {
        {0, "0.0"},        {255, "1.0"},      {85, "0.333333"},  {113, "0.443137"},
        {142, "0.556863"}, {56, "0.219608"},  {198, "0.776471"}, {170, "0.666667"},
        {63, "0.247059"},  {127, "0.498039"}, {191, "0.749020"}, {36, "0.141176"},
        {72, "0.282353"},  {109, "0.427451"}, {145, "0.568627"}, {182, "0.713726"},
        {218, "0.854902"},
    };
    const char *ramp[24] = {"0.039216", "0.078431", "0.117647", "0.156863", "0.2",      "0.239216",
                            "0.278431", "0.317647", "0.356863", "0.4",      "0.439216", "0.478431",
                            "0.517647", "0.556863", "0.6",      "0.639216", "0.678431", "0.717647",
                            "0.756863", "0.8",      "0.839216", "0.878431", "0.917647", "0.956863"};
    for (int entry = 32; entry < 56; ++entry) {
        decimals[Level(entry, 0)] = ramp[entry - 32];
    }
    return decimals;
}

std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(ColorTablesTest, ColorMapsHoldsTheSixPlaceDecimalsBitForBit) {
    const auto decimals = SixPlaceDecimals();
    for (int channel = 0; channel < 3; ++channel) {
        for (int entry = 0; entry < 256; ++entry) {
            const int level = Level(entry, channel);
            const auto decimal = decimals.find(level);
            ASSERT_NE(decimal, decimals.end()) << "level " << level;
            const float expected = std::strtof(decimal->second, nullptr);
            EXPECT_EQ(Bits(colorMaps[channel * 256 + entry]), Bits(expected))
                << "entry " << entry << " channel " << channel << ": " << decimal->second;
        }
    }
    // A few entries spelled out as literals.
    struct Example {
        int entry;
        float red, green, blue;
    };
    const Example examples[] = {
        {9, 0.776471f, 0.443137f, 0.443137f},
        {16, 0.666667f, 0.666667f, 0.666667f},
        {17, 0.333333f, 0.333333f, 0.333333f},
        {36, 0.2f, 0.2f, 0.2f},
        {57, 0.0f, 0.141176f, 0.0f},
        {64, 0.247059f, 0.0f, 0.0f},
        {96, 0.0f, 0.0f, 0.247059f},
        {255, 1.0f, 1.0f, 1.0f},
        {56 + 5 + 8 * 3 + 40 * 3, 0.749020f, 0.713726f, 0.749020f},
    };
    for (const Example &e : examples) {
        SCOPED_TRACE(e.entry);
        EXPECT_EQ(Bits(colorMaps[e.entry]), Bits(e.red));
        EXPECT_EQ(Bits(colorMaps[256 + e.entry]), Bits(e.green));
        EXPECT_EQ(Bits(colorMaps[512 + e.entry]), Bits(e.blue));
    }
}

TEST(ColorTablesTest, RGBMapHoldsTheEightBasicColors) {
    for (int c = 0; c < 8; ++c) {
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_EQ(tkRGBMap[c][channel], (c >> channel) & 1 ? 1.0f : 0.0f)
                << "color " << c << " channel " << channel;
            // The same colors as the first eight entries of the default map.
            EXPECT_EQ(tkRGBMap[c][channel], colorMaps[channel * 256 + c]);
        }
    }
}

// ------------------------------------------------------------ rules

TEST(ColorRulesTest, ConvertComponentWrapsAsItsTwoStepRuleSays) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float component;
        unsigned short expected;
    };
    const Case cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {std::numeric_limits<float>::denorm_min(), 0},
        {0.25f, 16384},
        {0.5f, 32768},
        {0.713726f, 46774},
        {1.0f, 65535},
        // Nothing clamps: a little above 1 wraps.
        {1.00001f, 0},
        {1.5f, 32767},
        {2.0f, 65534},
        // Small negatives give 0 while d stays above -1, then 65535.
        {-0.00001f, 0},
        {-0.000022f, 0},
        {-0.000024f, 65535},
        {-0.0001f, 65535},
        {-1.0f, 65535},
        {-1e30f, 65535},
        // Large values: the first try up to 2^31, the second up to 2^32.
        {32768.0f, 32768},
        {40000.0f, 25536},
        {65536.0f, 0},
        {65537.0f, 65535},
        {65538.0f, 65535},
        {1e10f, 65535},
        {std::numeric_limits<float>::max(), 65535},
        {kInf, 65535},
        {-kInf, 65535},
        {std::numeric_limits<float>::quiet_NaN(), 65535},
        {-std::numeric_limits<float>::quiet_NaN(), 65535},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ConvertComponent(c.component), c.expected) << "component " << c.component;
    }
}

TEST(ColorRulesTest, ComposePixelPlacesTheEntryInEveryChannelsField) {
    struct Case {
        int entry;
        unsigned long red, green, blue;
        unsigned long expected;
    };
    const Case cases[] = {
        {1, 0xFF0000, 0xFF00, 0xFF, 0x010101},
        {1, 0xFF, 0xFF00, 0xFF0000, 0x010101},
        {0x80, 0xFF0000, 0xFF00, 0xFF, 0x808080},
        {256, 0xFF0000, 0xFF00, 0xFF, 0}, // bits outside the masks are dropped
        {0x1FF, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF},
        {-1, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF}, // 32-bit unsigned shifts
        {5, 0x07, 0x38, 0xC0, 0x6D},            // the 8-bit server's 3-3-2 masks
        {2, 0, 0xFF00, 0xFF, 0x0202},           // a zero mask adds nothing
        {7, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        XVisualInfo visual{};
        visual.c_class = DirectColor;
        visual.red_mask = c.red;
        visual.green_mask = c.green;
        visual.blue_mask = c.blue;
        EXPECT_EQ(ComposePixel(c.entry, &visual), c.expected)
            << "entry " << c.entry << " masks " << std::hex << c.red << " " << c.green << " "
            << c.blue;
    }
}

// ------------------------------------------------------------ loading

// The visual a case's window is made on.
using Choice = harness::glx::StandIn;

struct Opened {
    int result;
    std::string out;
};

// Creates the toolkit window on a visual of the chosen class.
Opened OpenWindow(const Choice &choice, unsigned int extraMode = 0) {
    harness::glx::Inject().standIn = choice;
    tkInitDisplayMode((choice.rgba ? TK_MODE_RGB : TK_MODE_INDEX) | extraMode);
    tkInitPosition(0, 0, 32, 32);
    CaptureStdout();
    Opened opened;
    opened.result = tkInitWindow("colormap");
    if (xDisplay) {
        XSync(xDisplay, False);
    }
    opened.out = CapturedStdout();
    return opened;
}

std::vector<unsigned long> Pixels(int first, int count) {
    std::vector<unsigned long> pixels;
    for (int i = 0; i < count; ++i) {
        pixels.push_back(static_cast<unsigned long>(first + i));
    }
    return pixels;
}

struct Rgb {
    unsigned short red, green, blue;
    bool operator==(const Rgb &o) const {
        return red == o.red && green == o.green && blue == o.blue;
    }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};

std::ostream &operator<<(std::ostream &os, const Rgb &c) {
    return os << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

std::vector<Rgb> Query(Display *display, Colormap colormap,
                       const std::vector<unsigned long> &pixels) {
    std::vector<Rgb> result;
    for (const XColor &color : harness::QueryColors(display, colormap, pixels)) {
        result.push_back({color.red, color.green, color.blue});
    }
    return result;
}

// The default entry as the server gives it back: 8 bits a channel, n * 257.
Rgb DefaultEntry(int entry) {
    return {static_cast<unsigned short>(Level(entry, 0) * 257),
            static_cast<unsigned short>(Level(entry, 1) * 257),
            static_cast<unsigned short>(Level(entry, 2) * 257)};
}

int CountReports(const std::string &out) {
    int count = 0;
    for (size_t at = out.find("Received X error!"); at != std::string::npos;
         at = out.find("Received X error!", at + 1)) {
        ++count;
    }
    return count;
}

// Whether one more cell can be had in the colormap (asked on another
// connection): an AllocAll colormap has none left.
bool HasFreeCell(Display *display, Colormap colormap) {
    unsigned long pixel = 0;
    return XAllocColorCells(display, colormap, False, nullptr, 0, &pixel, 1) != 0;
}

// Queues a request the server refuses, runs the loader, and tells whether
// the refusal was printed before the loader returned, i.e. it synchronised.
bool Synchronises(const std::function<void()> &loader) {
    CaptureStdout();
    XDestroyWindow(xDisplay, kNoWindow);
    loader();
    const std::string out = CapturedStdout();
    XSync(xDisplay, False); // a refusal still pending goes out here
    return out.find("\tRequest code : 4\n") != std::string::npos;
}

TEST_F(Depth8Test, CreationAllocatesTheColormapByModeAndClass) {
    struct Case {
        const char *name;
        Choice choice;
        bool allocAll;
        int reports; // X errors printed during creation
    };
    const Case cases[] = {
        {"index on PseudoColor", {PseudoColor, 8, 0, false}, true, 0},
        {"index on GrayScale", {GrayScale, 8, 0, false}, true, 0},
        {"index on DirectColor", {DirectColor, 8, 0, false}, true, 0},
        {"index on StaticColor", {StaticColor, 8, 0, false}, false, 0},
        {"index on StaticGray", {StaticGray, 8, 0, false}, false, 0},
        // RGBA always gets AllocNone; the default table's stores then hit
        // cells nobody allocated, and each refusal is printed.
        {"RGBA on PseudoColor", {PseudoColor, 8, 0, true}, false, 256},
        {"RGBA on TrueColor", {TrueColor, 8, 0, true}, false, 0},
    };
    harness::Connection x;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetToolkit();
        const Opened opened = OpenWindow(c.choice);
        ASSERT_EQ(opened.result, 1);
        EXPECT_EQ(CountReports(opened.out), c.reports);
        const auto attributes = harness::WindowAttributes(x, w.mainWindow);
        ASSERT_TRUE(attributes.has_value());
        EXPECT_EQ(attributes->colormap, w.mainColormap);
        EXPECT_EQ(attributes->visual->c_class, c.choice.visualClass);
        EXPECT_EQ(w.mode, c.choice.rgba ? 0u : static_cast<unsigned int>(TK_MODE_INDEX));
        const bool writable = c.choice.visualClass == PseudoColor ||
                              c.choice.visualClass == GrayScale ||
                              c.choice.visualClass == DirectColor;
        if (writable) {
            EXPECT_EQ(HasFreeCell(x, w.mainColormap), !c.allocAll);
        }
    }
}

TEST_F(Depth8Test, DefaultTableReadsBackFromEachVisualClass) {
    harness::Connection x;
    {
        SCOPED_TRACE("PseudoColor: all 256 cells");
        ResetToolkit();
        const Opened opened = OpenWindow({PseudoColor, 8, 0, false});
        ASSERT_EQ(opened.result, 1);
        EXPECT_EQ(opened.out, "");
        EXPECT_EQ(tkGetColorMapSize(), 256);
        const auto cells = Query(x, w.mainColormap, Pixels(0, 256));
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(cells[i], DefaultEntry(i)) << "cell " << i;
        }
        EXPECT_EQ(cells[1], (Rgb{65535, 0, 0}));
        EXPECT_EQ(cells[8], (Rgb{21845, 21845, 21845}));
        EXPECT_EQ(cells[32], (Rgb{2570, 2570, 2570}));
        EXPECT_EQ(cells[57], (Rgb{0, 9252, 0}));
        EXPECT_EQ(cells[255], (Rgb{65535, 65535, 65535}));
    }
    {
        SCOPED_TRACE("PseudoColor with a 16-entry colormap: cells 0-15 only");
        ResetToolkit();
        const Opened opened = OpenWindow({PseudoColor, 8, 16, false});
        ASSERT_EQ(opened.result, 1);
        EXPECT_EQ(opened.out, "");
        EXPECT_EQ(tkGetColorMapSize(), 16);
        const auto cells = Query(x, w.mainColormap, Pixels(0, 256));
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(cells[i], DefaultEntry(i)) << "cell " << i;
        }
        EXPECT_EQ(cells[9], (Rgb{198 * 257, 113 * 257, 113 * 257}));
        for (int i = 16; i < 256; ++i) {
            EXPECT_EQ(cells[i], (Rgb{0, 0, 0})) << "cell " << i << " was written";
        }
    }
    {
        SCOPED_TRACE("GrayScale: the server keeps the intensity");
        ResetToolkit();
        const Opened opened = OpenWindow({GrayScale, 8, 0, false});
        ASSERT_EQ(opened.result, 1);
        EXPECT_EQ(opened.out, "");
        const auto cells = Query(x, w.mainColormap, Pixels(0, 256));
        for (int i : {0, 7, 8, 15, 16, 17, 32, 40, 55}) {
            EXPECT_EQ(cells[i], DefaultEntry(i)) << "grey cell " << i;
        }
        EXPECT_NE(cells[1], (Rgb{0, 0, 0}));
    }
    {
        // Masks 0x07, 0x38, 0xC0: entry i lands at i | i << 3 | (i << 6 & 0xC0).
        // Blue has two bits, so entries 4-7 overwrite the blue cells of 0-3.
        SCOPED_TRACE("DirectColor with 3-3-2 masks: 8 entries");
        ResetToolkit();
        const Opened opened = OpenWindow({DirectColor, 8, 0, false});
        ASSERT_EQ(opened.result, 1);
        EXPECT_EQ(opened.out, "");
        ASSERT_EQ(tkGetColorMapSize(), 8);
        for (int i = 0; i < 8; ++i) {
            const unsigned long pixel = static_cast<unsigned long>(i | i << 3 | ((i << 6) & 0xC0));
            const Rgb expected = {DefaultEntry(i).red, DefaultEntry(i).green,
                                  DefaultEntry((i & 3) + 4).blue};
            EXPECT_EQ(Query(x, w.mainColormap, {pixel})[0], expected) << "entry " << i;
        }
    }
    for (const Choice &readOnly : {Choice{TrueColor, 8, 0, true}, Choice{StaticColor, 8, 0, false},
                                   Choice{StaticGray, 8, 0, false}}) {
        SCOPED_TRACE("read-only class " + std::to_string(readOnly.visualClass));
        ResetToolkit();
        const Opened opened = OpenWindow(readOnly);
        ASSERT_EQ(opened.result, 1);
        EXPECT_EQ(opened.out, ""); // a store would have been refused
        // Cells as in a colormap nobody wrote.
        const Colormap fresh =
            XCreateColormap(x, DefaultRootWindow(x.get()), w.mainVisual->visual, AllocNone);
        const auto unwritten = Query(x, fresh, Pixels(0, 256));
        XFreeColormap(x, fresh);
        EXPECT_EQ(Query(x, w.mainColormap, Pixels(0, 256)), unwritten);
        // Storing nothing, the loaders still synchronise.
        EXPECT_TRUE(Synchronises([] { tkSetRGBMap(256, colorMaps); }));
        EXPECT_TRUE(Synchronises([] { tkSetOneColor(1, 1.0f, 0.0f, 0.0f); }));
        EXPECT_EQ(Query(x, w.mainColormap, Pixels(0, 256)), unwritten);
    }
}

TEST_F(Depth8Test, RGBMapTakesItsPlanesBySizeAndStoresNothingBelowOne) {
    ASSERT_EQ(OpenWindow({PseudoColor, 8, 0, false}).result, 1);
    harness::Connection x;
    // A 300-entry map: planes at 0, 300 and 600, while only 256 cells exist.
    std::vector<float> map(900);
    for (int i = 0; i < 300; ++i) {
        map[i] = 1.0f;
        map[300 + i] = 0.2f;
        map[600 + i] = static_cast<float>(i % 2);
    }
    EXPECT_TRUE(Synchronises([&map] { tkSetRGBMap(300, map.data()); }));
    const auto cells = Query(x, w.mainColormap, Pixels(0, 256));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(cells[i], (Rgb{65535, 13107, static_cast<unsigned short>(i % 2 ? 65535 : 0)}))
            << "cell " << i;
    }
    // Sizes 0 and below store nothing, yet still synchronise.
    for (int size : {0, -1, -256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(Synchronises([size] { tkSetRGBMap(size, colorMaps); }));
        EXPECT_EQ(Query(x, w.mainColormap, Pixels(0, 256)), cells);
    }
}

TEST_F(Depth8Test, SetOneColorStoresWithinTheColormapOnly) {
    // 1.0, 0.2 and 0.713726 are exact at the server's 8 bits a channel.
    const Rgb stored = {65535, 13107, 46774};
    harness::Connection x;
    {
        SCOPED_TRACE("PseudoColor with a 16-entry colormap");
        ResetToolkit();
        ASSERT_EQ(OpenWindow({PseudoColor, 8, 16, false}).result, 1);
        CaptureStdout();
        tkSetOneColor(15, 1.0f, 0.2f, 0.713726f);
        tkSetOneColor(16, 1.0f, 0.2f, 0.713726f); // index == size: nothing
        EXPECT_EQ(CapturedStdout(), "");
        const auto cells = Query(x, w.mainColormap, {14, 15, 16});
        EXPECT_EQ(cells[0], DefaultEntry(14));
        EXPECT_EQ(cells[1], stored);
        EXPECT_EQ(cells[2], (Rgb{0, 0, 0}));
    }
    {
        SCOPED_TRACE("PseudoColor: index 256 is refused locally, -1 by the server");
        ResetToolkit();
        ASSERT_EQ(OpenWindow({PseudoColor, 8, 0, false}).result, 1);
        EXPECT_TRUE(Synchronises([] { tkSetOneColor(256, 1.0f, 0.2f, 0.713726f); }));
        CaptureStdout();
        tkSetOneColor(-1, 1.0f, 0.2f, 0.713726f);
        const std::string out = CapturedStdout(); // printed before the return
        EXPECT_EQ(
            out, harness::ErrorReport(BadValue, X_StoreColors, 0, harness::ErrorText(x, BadValue)));
        EXPECT_EQ(Query(x, w.mainColormap, Pixels(0, 256)).size(), 256u);
        tkSetOneColor(3, 1.0f, 0.2f, 0.713726f); // the program carries on
        EXPECT_EQ(Query(x, w.mainColormap, {3})[0], stored);
    }
    {
        SCOPED_TRACE("GrayScale");
        ResetToolkit();
        ASSERT_EQ(OpenWindow({GrayScale, 8, 0, false}).result, 1);
        tkSetOneColor(3, 0.2f, 0.2f, 0.2f);
        EXPECT_EQ(Query(x, w.mainColormap, {3})[0], (Rgb{13107, 13107, 13107}));
    }
    {
        SCOPED_TRACE("DirectColor 3-3-2: no bound test, entry 8 is entry 0");
        ResetToolkit();
        ASSERT_EQ(OpenWindow({DirectColor, 8, 0, false}).result, 1);
        CaptureStdout();
        tkSetOneColor(8, 1.0f, 0.2f, 0.713726f);
        EXPECT_EQ(CapturedStdout(), "");
        EXPECT_EQ(Query(x, w.mainColormap, {0})[0], stored);
    }
}

TEST_F(TrueColor24Test, DirectColorStoresEntryIAtPixelITimes010101) {
    harness::Connection x;
    ASSERT_EQ(OpenWindow({DirectColor, 24, 0, false}).result, 1);
    ASSERT_EQ(w.mainVisual->red_mask, 0xFF0000ul);
    ASSERT_EQ(w.mainVisual->green_mask, 0xFF00ul);
    ASSERT_EQ(w.mainVisual->blue_mask, 0xFFul);
    std::vector<unsigned long> pixels;
    for (unsigned long i = 0; i < 256; ++i) {
        pixels.push_back(i * 0x010101);
    }
    const auto cells = Query(x, w.mainColormap, pixels);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(cells[i], DefaultEntry(i)) << "entry " << i;
    }
    // Entry 256 composes to pixel 0: the cells of entry 0.
    tkSetOneColor(256, 1.0f, 0.2f, 0.713726f);
    EXPECT_EQ(Query(x, w.mainColormap, {0})[0], (Rgb{65535, 13107, 46774}));
    EXPECT_EQ(Query(x, w.mainColormap, {0x010101})[0], DefaultEntry(1));
}

// ------------------------------------------------------------ overlay map

struct OverlayCase {
    const char *name;
    int visualClass;
    int colormapSize;
    unsigned long nextFree; // the cell a further request gets afterwards
    std::vector<Rgb> cells; // cells 0-4 afterwards
};

TEST_F(Depth8Test, OverlayMapRequestsCellsAndSkipsEntryZero) {
    ASSERT_EQ(OpenWindow({PseudoColor, 8, 0, false}).result, 1);
    harness::Connection x;
    const Rgb mark = {514, 514, 514}; // grey: GrayScale keeps it as is
    const Rgb none = {0, 0, 0};
    const OverlayCase cases[] = {
        {"PseudoColor with 4 entries: 3 contiguous cells, pixels 1-3",
         PseudoColor,
         4,
         4,
         {mark, {65535, 0, 0}, {0, 65535, 0}, {65535, 65535, 0}, none}},
        {"GrayScale is not handled", GrayScale, 4, 1, {mark, none, none, none, none}},
        {"fewer than 2 entries: no request", PseudoColor, 1, 1, {mark, none, none, none, none}},
    };
    for (const OverlayCase &c : cases) {
        SCOPED_TRACE(c.name);
        XVisualInfo wanted{};
        wanted.screen = xScreen;
        wanted.c_class = c.visualClass;
        int count = 0;
        XVisualInfo *visual =
            XGetVisualInfo(xDisplay, VisualScreenMask | VisualClassMask, &wanted, &count);
        ASSERT_NE(visual, nullptr);
        visual->colormap_size = c.colormapSize;
        if (w.overlayVisual) {
            XFree(w.overlayVisual);
        }
        w.overlayVisual = visual;
        w.overlayColormap = XCreateColormap(xDisplay, wRoot, visual->visual, AllocNone);
        // Cell 0 is taken and marked, as the transparent cell of an overlay.
        unsigned long first = 99;
        ASSERT_TRUE(XAllocColorCells(xDisplay, w.overlayColormap, True, nullptr, 0, &first, 1));
        ASSERT_EQ(first, 0u);
        XColor marked{};
        marked.red = mark.red;
        marked.green = mark.green;
        marked.blue = mark.blue;
        marked.flags = DoRed | DoGreen | DoBlue;
        XStoreColor(xDisplay, w.overlayColormap, &marked);

        EXPECT_TRUE(Synchronises([] { tkSetOverlayMap(256, colorMaps); }));
        EXPECT_EQ(Query(x, w.overlayColormap, Pixels(0, 5)), c.cells);
        unsigned long next = 0;
        ASSERT_TRUE(XAllocColorCells(x, w.overlayColormap, False, nullptr, 0, &next, 1));
        EXPECT_EQ(next, c.nextFree);
        XFreeColormap(xDisplay, w.overlayColormap);
        w.overlayColormap = 0;
    }
}

TEST(ColormapNoWindowTest, LoadersWithoutAWindowDoNothing) {
    ResetToolkit();
    EXPECT_EQ(tkGetColorMapSize(), 0);
    tkSetRGBMap(256, colorMaps);
    tkSetOneColor(0, 1.0f, 1.0f, 1.0f);
    tkSetOverlayMap(256, colorMaps);
    EXPECT_EQ(xDisplay, nullptr);
}

TEST_F(Depth8Test, ColorMapSizeFollowsTheWindowsLife) {
    EXPECT_EQ(tkGetColorMapSize(), 0);
    ASSERT_EQ(OpenWindow({PseudoColor, 8, 0, false}).result, 1);
    EXPECT_EQ(tkGetColorMapSize(), 256);
    // Without an overlay visual the overlay loader leaves the server alone.
    EXPECT_FALSE(Synchronises([] { tkSetOverlayMap(256, colorMaps); }));
    tkCloseWindow();
    EXPECT_EQ(tkGetColorMapSize(), 0);
}

} // namespace
