// SPDX-License-Identifier: MIT
// ramp_test.cpp - grey and fog ramps: what the toolkit sends (XStoreColors and
// XSync are wrapped, pass-through, to record it) and what the server then holds
// (read back with XQueryColors on a connection of the test's own).
//
// GLX offers no color-index or DirectColor visual on the test servers, so most
// cases put a colormap of the wanted class into the toolkit's window record by
// hand, as window set-up would leave it; a lowered or raised colormap_size in
// that visual record gives the toolkit colormaps of other sizes.
#include <gtest/gtest.h>

#include "harness/capture.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "private.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- traffic

struct StoreCall {
    Colormap colormap;
    std::vector<XColor> colors;
};

// Requests seen between Begin and End: 'S' a store, 'Y' a sync. Stores are
// passed on to the server unless forwarding is off.
struct Traffic {
    bool recording = false;
    bool forwarding = true;
    std::vector<StoreCall> stores;
    std::string order;

    void Begin() {
        stores.clear();
        order.clear();
        recording = true;
    }
    void End() { recording = false; }
    // Every color sent, in order, over all store requests.
    std::vector<XColor> Sent() const {
        std::vector<XColor> all;
        for (const StoreCall &call : stores)
            all.insert(all.end(), call.colors.begin(), call.colors.end());
        return all;
    }
    std::vector<std::size_t> StoreSizes() const {
        std::vector<std::size_t> sizes;
        for (const StoreCall &call : stores)
            sizes.push_back(call.colors.size());
        return sizes;
    }
};

Traffic traffic;

} // namespace

extern "C" {
int __real_XStoreColors(Display *display, Colormap colormap, XColor *colors, int count);
int __real_XSync(Display *display, Bool discard);

int __wrap_XStoreColors(Display *display, Colormap colormap, XColor *colors, int count) {
    if (traffic.recording) {
        traffic.stores.push_back({colormap, std::vector<XColor>(colors, colors + count)});
        traffic.order += 'S';
        if (!traffic.forwarding)
            return 1;
    }
    return __real_XStoreColors(display, colormap, colors, count);
}

int __wrap_XSync(Display *display, Bool discard) {
    if (traffic.recording)
        traffic.order += 'Y';
    return __real_XSync(display, discard);
}
}

namespace {

using harness::ServerPreset;

// The test servers keep 8 bits of each component (bits_per_rgb 8) and hand
// back the kept byte repeated: 256 reads back as 257, 65279 as 65278.
unsigned short Kept(unsigned short level) {
    return static_cast<unsigned short>((level >> 8) * 257);
}

// A grey no ramp below sends, left in every cell beforehand.
constexpr unsigned short kMarker = 0xABAB;

// A colormap of one visual class in the toolkit's record, on the toolkit's own
// connection, set up exactly as window set-up leaves it (visual record from
// Xlib, colormap made on that connection), so that tkCloseWindow releases it
// all. No window and no context.
class ToolkitColormap {
  public:
    ToolkitColormap(int visualClass, int depth, int colormapSize) {
        xDisplay = XOpenDisplay(nullptr);
        if (!xDisplay)
            throw std::runtime_error("no display");
        xScreen = DefaultScreen(xDisplay);
        wRoot = RootWindow(xDisplay, xScreen);
        XVisualInfo wanted{};
        wanted.screen = xScreen;
        wanted.c_class = visualClass;
        wanted.depth = depth;
        int found = 0;
        w.mainVisual = XGetVisualInfo(
            xDisplay, VisualScreenMask | VisualClassMask | VisualDepthMask, &wanted, &found);
        if (!w.mainVisual)
            throw std::runtime_error("no visual of class " + std::to_string(visualClass));
        realSize_ = w.mainVisual->colormap_size;
        writable_ = HasWritableColormap(w.mainVisual);
        w.mainColormap = XCreateColormap(xDisplay, wRoot, w.mainVisual->visual,
                                         writable_ ? AllocAll : AllocNone);
        if (colormapSize > 0)
            w.mainVisual->colormap_size = colormapSize;
        if (writable_)
            Fill(kMarker);
        __real_XSync(xDisplay, False);
    }
    ~ToolkitColormap() { tkCloseWindow(); }
    ToolkitColormap(const ToolkitColormap &) = delete;
    ToolkitColormap &operator=(const ToolkitColormap &) = delete;

    // Number of cells the server's colormap really has.
    int RealSize() const { return realSize_; }
    int BitsPerRgb() const { return w.mainVisual->bits_per_rgb; }

    // The cells the server holds, by pixel, read on another connection.
    std::vector<XColor> Read(const std::vector<unsigned long> &pixels) const {
        harness::Connection reader;
        return harness::QueryColors(reader, w.mainColormap, pixels);
    }

  private:
    void Fill(unsigned short level) {
        std::vector<XColor> cells(static_cast<std::size_t>(realSize_));
        for (int i = 0; i < realSize_; ++i) {
            XColor &c = cells[static_cast<std::size_t>(i)];
            c.pixel = Pixel(i);
            c.red = c.green = c.blue = level;
            c.flags = DoRed | DoGreen | DoBlue;
        }
        __real_XStoreColors(xDisplay, w.mainColormap, cells.data(), realSize_);
    }

  public:
    // The pixel of colormap entry i: i itself, or i in every byte-wide
    // channel of the 24-bit DirectColor visual (masks ff0000, ff00, ff).
    unsigned long Pixel(int i) const {
        if (w.mainVisual->c_class != DirectColor)
            return static_cast<unsigned long>(i);
        return static_cast<unsigned long>(i & 0xFF) * 0x010101u;
    }

  private:
    int realSize_ = 0;
    bool writable_ = false;
};

// ---------------------------------------------------------------- ramp values

struct Level {
    int entry;
    unsigned short level;
};

struct RampCase {
    const char *name;
    ServerPreset preset;
    int visualClass;
    int depth;
    int colormapSize; // 0: the server's
    void (*ramp)();
    std::vector<std::size_t> storeSizes; // cells per store request, in order
    std::vector<Level> levels;           // levels sent for some entries
};

void GreyRamp() {
    tkSetGreyRamp();
}
template <int LevelBits, int BlockBits> void FogRamp() {
    tkSetFogRamp(LevelBits, BlockBits);
}

const std::vector<Level> kGrey256 = {{0, 0}, {1, 256}, {128, 32768}, {129, 33023}, {255, 65279}};
const std::vector<Level> kFog44 = {{0, 0},     {1, 4112},   {15, 61680}, {16, 4112},
                                   {17, 8224}, {31, 65535}, {255, 65535}};

const RampCase kRampCases[] = {
    {"GreyPseudoColor", ServerPreset::Depth8, PseudoColor, 8, 0, GreyRamp, {256}, kGrey256},
    {"GreyGrayScale", ServerPreset::Depth8, GrayScale, 8, 0, GreyRamp, {256}, kGrey256},
    {"GreyDirectColor", ServerPreset::Glx, DirectColor, 24, 0, GreyRamp, {256}, kGrey256},
    // Single-precision steps: exact arithmetic would give 57686 at entry 147.
    {"Grey167Entries",
     ServerPreset::Depth8,
     PseudoColor,
     8,
     167,
     GreyRamp,
     {167},
     {{1, 392}, {147, 57687}, {166, 65143}}},
    // More entries than one table holds: every entry goes out, 256 per store.
    {"Grey600Entries",
     ServerPreset::Glx,
     DirectColor,
     24,
     600,
     GreyRamp,
     {256, 256, 88},
     {{1, 109}, {255, 27852}, {256, 27962}, {300, 32768}, {512, 55923}, {599, 65426}}},
    {"Fog44PseudoColor", ServerPreset::Depth8, PseudoColor, 8, 0, FogRamp<4, 4>, {256}, kFog44},
    {"Fog44GrayScale", ServerPreset::Depth8, GrayScale, 8, 0, FogRamp<4, 4>, {256}, kFog44},
    {"Fog44DirectColor", ServerPreset::Glx, DirectColor, 24, 0, FogRamp<4, 4>, {256}, kFog44},
    {"Fog23",
     ServerPreset::Depth8,
     PseudoColor,
     8,
     0,
     FogRamp<2, 3>,
     {32},
     {{0, 0}, {1, 2056}, {4, 1028}, {31, 13364}}},
    {"Fog00", ServerPreset::Depth8, PseudoColor, 8, 0, FogRamp<0, 0>, {1}, {{0, 0}}},
    // Intensities held at n - 1 = 15.
    {"Fog44On16Entries",
     ServerPreset::Depth8,
     PseudoColor,
     8,
     16,
     FogRamp<4, 4>,
     {16},
     {{0, 0}, {1, 3855}, {2, 3855}, {8, 3855}, {15, 3855}}},
    // Nothing held back; above 255 the level keeps the low 16 bits of the
    // shift-and-OR.
    {"Fog44On4096Entries",
     ServerPreset::Depth8,
     PseudoColor,
     8,
     4096,
     FogRamp<4, 4>,
     {256},
     {{16, 4112}, {31, 256}, {47, 4368}, {255, 57824}}},
};

class RampTest : public ::testing::TestWithParam<RampCase> {
  protected:
    harness::XServer server{GetParam().preset};
};

TEST_P(RampTest, SendsGreysInOneStorePerTableThenSyncs) {
    const RampCase &c = GetParam();
    ToolkitColormap map(c.visualClass, c.depth, c.colormapSize);
    ASSERT_EQ(map.BitsPerRgb(), 8);

    traffic.Begin();
    c.ramp();
    traffic.End();

    EXPECT_EQ(traffic.order, std::string(c.storeSizes.size(), 'S') + "Y");
    EXPECT_EQ(traffic.StoreSizes(), c.storeSizes);
    const std::vector<XColor> sent = traffic.Sent();
    for (const StoreCall &call : traffic.stores)
        EXPECT_EQ(call.colormap, w.mainColormap);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const XColor &color = sent[i];
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(color.pixel, map.Pixel(static_cast<int>(i)));
        EXPECT_EQ(color.green, color.red);
        EXPECT_EQ(color.blue, color.red);
        EXPECT_EQ(color.flags, DoRed | DoGreen | DoBlue);
    }
    for (const Level &l : c.levels) {
        ASSERT_LT(static_cast<std::size_t>(l.entry), sent.size());
        EXPECT_EQ(sent[static_cast<std::size_t>(l.entry)].red, l.level) << "entry " << l.entry;
    }

    // The server holds, in each real cell, the last level sent for its pixel
    // (a DirectColor entry above 255 lands on the cells of entry - 256), and
    // the marker where nothing was sent.
    std::vector<unsigned long> pixels;
    std::vector<unsigned short> expected(static_cast<std::size_t>(map.RealSize()), kMarker);
    for (int i = 0; i < map.RealSize(); ++i)
        pixels.push_back(map.Pixel(i));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::size_t cell = c.visualClass == DirectColor ? i % 256 : i;
        if (cell < expected.size())
            expected[cell] = Kept(sent[i].red);
    }
    const std::vector<XColor> held = map.Read(pixels);
    ASSERT_EQ(held.size(), expected.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        EXPECT_EQ(held[i].red, expected[i]);
        EXPECT_EQ(held[i].green, expected[i]);
        EXPECT_EQ(held[i].blue, expected[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Ramps, RampTest, ::testing::ValuesIn(kRampCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The grey ramp rises with the entry and never reaches full intensity.
TEST(GreyRamp, RisesFromBlackAndStopsShortOfWhite) {
    harness::XServer server(ServerPreset::Depth8);
    ToolkitColormap map(PseudoColor, 8, 0);
    traffic.Begin();
    tkSetGreyRamp();
    traffic.End();
    const std::vector<XColor> sent = traffic.Sent();
    ASSERT_EQ(sent.size(), 256u);
    EXPECT_EQ(sent.front().red, 0);
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_GT(sent[i].red, sent[i - 1].red) << "entry " << i;
    EXPECT_LT(sent.back().red, 65535);
}

// ---------------------------------------------------------------- every size

// A positive value num / 2^scale rounded to the nearest single-precision
// value, ties to even, as mantissa * 2^exponent; exact integer arithmetic,
// so that it holds on any floating-point unit.
struct Single {
    std::uint64_t mantissa;
    int exponent;
};

Single RoundToSingle(std::uint64_t num, int scale) {
    int bits = 0;
    while (bits < 64 && (num >> bits) != 0)
        ++bits;
    if (bits <= 24)
        return {num, -scale};
    const int drop = bits - 24;
    std::uint64_t kept = num >> drop;
    const std::uint64_t rest = num & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (kept & 1) != 0))
        ++kept;
    return {kept, drop - scale};
}

// Entry i of an n-entry grey ramp (0 <= i < n <= 4096), exactly: q = i / n
// rounded to single precision, t = q * 65535 + 0.5 (exact in double) rounded
// to single precision, truncated.
unsigned short ExactGreyLevel(std::uint64_t i, std::uint64_t n) {
    if (i == 0)
        return 0;
    // 40 more bits than i has, and a last bit standing for any remainder, are
    // more than enough to round the quotient once.
    const std::uint64_t quotient = (i << 40) / n;
    const bool remainder = (i << 40) % n != 0;
    const Single q = RoundToSingle(quotient << 1 | (remainder ? 1 : 0), 41);
    // q < 1, so its exponent is negative: t = (q.mantissa * 65535 + 2^(s-1)) / 2^s.
    const int s = -q.exponent;
    const Single t = RoundToSingle(q.mantissa * 65535 + (std::uint64_t{1} << (s - 1)), s);
    const std::uint64_t level =
        t.exponent >= 0 ? t.mantissa << t.exponent : t.mantissa >> -t.exponent;
    return static_cast<unsigned short>(level);
}

// Every colormap size up to 4096, every entry, against the exact rounding:
// where a unit keeps wider values than single precision (x87), steps that
// are not rounded show as entries one off. The stores are recorded only.
TEST(GreyRamp, EverySizeUpTo4096RoundsEachStepToSinglePrecision) {
    // The reference itself, on the levels known for 167 and 256 entries.
    EXPECT_EQ(ExactGreyLevel(147, 167), 57687);
    for (const Level &l : kGrey256)
        EXPECT_EQ(ExactGreyLevel(static_cast<std::uint64_t>(l.entry), 256), l.level);

    harness::XServer server(ServerPreset::Depth8);
    ToolkitColormap map(PseudoColor, 8, 0);
    traffic.forwarding = false;
    int wrongSizes = 0;
    for (int n = 1; n <= 4096; ++n) {
        w.mainVisual->colormap_size = n;
        traffic.Begin();
        tkSetGreyRamp();
        traffic.End();
        const std::vector<XColor> sent = traffic.Sent();
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(n));
        int wrong = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const unsigned short exact = ExactGreyLevel(i, static_cast<std::uint64_t>(n));
            if (sent[i].red == exact)
                continue;
            // The first few of the first few sizes say enough.
            if (++wrong <= 3 && wrongSizes < 5)
                ADD_FAILURE() << n << " entries: entry " << i << " is " << sent[i].red << ", not "
                              << exact;
        }
        wrongSizes += wrong > 0 ? 1 : 0;
    }
    traffic.forwarding = true;
    EXPECT_EQ(wrongSizes, 0) << "sizes with entries off";
}

// ---------------------------------------------------------------- nothing sent

struct FogArguments {
    int levelBits;
    int blockBits;
};

class RefusedFogRamp : public ::testing::TestWithParam<FogArguments> {
  protected:
    harness::XServer server{ServerPreset::Depth8};
};

// A ramp that would not fit the 256-entry table is not stored at all.
TEST_P(RefusedFogRamp, StoresNothingAndStillSyncs) {
    ToolkitColormap map(PseudoColor, 8, 0);
    traffic.Begin();
    tkSetFogRamp(GetParam().levelBits, GetParam().blockBits);
    traffic.End();
    EXPECT_EQ(traffic.order, "Y");
    std::vector<unsigned long> pixels;
    for (unsigned long p = 0; p < 256; ++p)
        pixels.push_back(p);
    for (const XColor &cell : map.Read(pixels))
        EXPECT_EQ(cell.red, kMarker) << "cell " << cell.pixel;
}

INSTANTIATE_TEST_SUITE_P(
    Ramps, RefusedFogRamp,
    ::testing::Values(FogArguments{-1, 0}, FogArguments{0, -1}, FogArguments{-1, 9},
                      FogArguments{5, 4}, FogArguments{9, 0}, FogArguments{0, 9},
                      FogArguments{8, 1}, FogArguments{31, 0}),
    [](const auto &info) {
        auto name = [](int v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); };
        return "Bits" + name(info.param.levelBits) + "_" + name(info.param.blockBits);
    });

struct ReadOnlyCase {
    const char *name;
    ServerPreset preset;
    int visualClass;
    int depth;
};

class ReadOnlyVisual : public ::testing::TestWithParam<ReadOnlyCase> {
  protected:
    harness::XServer server{GetParam().preset};
};

// A store there would be refused by the server (and kill this process through
// Xlib's default error handler), so "nothing sent" is the whole check.
TEST_P(ReadOnlyVisual, BothRampsSendNothingButSync) {
    ToolkitColormap map(GetParam().visualClass, GetParam().depth, 0);
    traffic.Begin();
    tkSetGreyRamp();
    tkSetFogRamp(4, 4);
    tkSetFogRamp(2, 3);
    traffic.End();
    EXPECT_EQ(traffic.order, "YYY");
}

INSTANTIATE_TEST_SUITE_P(
    Ramps, ReadOnlyVisual,
    ::testing::Values(ReadOnlyCase{"TrueColor24", ServerPreset::Glx, TrueColor, 24},
                      ReadOnlyCase{"TrueColor8", ServerPreset::Depth8, TrueColor, 8},
                      ReadOnlyCase{"StaticColor8", ServerPreset::Depth8, StaticColor, 8},
                      ReadOnlyCase{"StaticGray8", ServerPreset::Depth8, StaticGray, 8}),
    [](const auto &info) { return std::string(info.param.name); });

// The real window GLX gives on the test server is TrueColor: both ramps leave
// it alone and raise no X error (which the toolkit would print on stdout).
TEST(RealWindow, TrueColorWindowGetsNoStore) {
    harness::XServer server(ServerPreset::Glx);
    tkInitPosition(0, 0, 64, 64);
    tkInitDisplayMode(TK_MODE_RGB);
    ASSERT_EQ(tkInitWindow("ramps"), 1);
    ASSERT_EQ(w.mainVisual->c_class, TrueColor);
    ::harness::CaptureStdout();
    traffic.Begin();
    tkSetGreyRamp();
    tkSetFogRamp(4, 4);
    traffic.End();
    EXPECT_EQ(::harness::CapturedStdout(), "");
    EXPECT_EQ(traffic.order, "YY");
    tkCloseWindow();
}

// Which part of the window record is missing.
enum class Missing { Display, Visual, Colormap };

class WithoutWindow : public ::testing::TestWithParam<Missing> {
  protected:
    harness::XServer server{ServerPreset::Depth8};
};

// Without the connection, the visual record or the colormap there is nothing
// to store into: no request at all, not even the sync.
TEST_P(WithoutWindow, RampsSendNothing) {
    ToolkitColormap map(PseudoColor, 8, 0);
    Display *display = xDisplay;
    XVisualInfo *visual = w.mainVisual;
    Colormap colormap = w.mainColormap;
    switch (GetParam()) {
    case Missing::Display:
        xDisplay = nullptr;
        break;
    case Missing::Visual:
        w.mainVisual = nullptr;
        break;
    case Missing::Colormap:
        w.mainColormap = 0;
        break;
    }
    traffic.Begin();
    tkSetGreyRamp();
    tkSetFogRamp(4, 4);
    tkSetFogRamp(0, 0);
    traffic.End();
    xDisplay = display;
    w.mainVisual = visual;
    w.mainColormap = colormap;
    EXPECT_EQ(traffic.order, "");
}

INSTANTIATE_TEST_SUITE_P(Ramps, WithoutWindow,
                         ::testing::Values(Missing::Display, Missing::Visual, Missing::Colormap),
                         [](const auto &info) {
                             switch (info.param) {
                             case Missing::Display:
                                 return std::string("NoDisplay");
                             case Missing::Visual:
                                 return std::string("NoVisual");
                             case Missing::Colormap:
                                 return std::string("NoColormap");
                             }
                             return std::string();
                         });

// Before any set-up the record is empty: the ramps return without a crash.
TEST(WithoutWindowAtAll, RampsReturnQuietly) {
    ASSERT_EQ(xDisplay, nullptr);
    traffic.Begin();
    tkSetGreyRamp();
    tkSetFogRamp(4, 4);
    traffic.End();
    EXPECT_EQ(traffic.order, "");
}

} // namespace
