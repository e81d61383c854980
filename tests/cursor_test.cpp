// SPDX-License-Identifier: MIT
// cursor_test.cpp - bitmap cursors as the server shows them: the XFIXES cursor
// image of the pointer, held over the toolkit's window with XTEST, gives shape,
// mask, colors and hot spot pixel by pixel.
#include <gtest/gtest.h>

#include "harness/xinput.h"
#include "harness/xserver.h"

#include "aux.h"
#include "harness/toolkit.h"

#include <X11/extensions/Xfixes.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Pixmaps made for cursors, recorded by the pass-through wrap below.
std::vector<Pixmap> bitmapsMade;

} // namespace

extern "C" {
Pixmap __real_XCreatePixmapFromBitmapData(Display *display, Drawable drawable, char *data,
                                          unsigned int width, unsigned int height,
                                          unsigned long foreground, unsigned long background,
                                          unsigned int depth);

Pixmap __wrap_XCreatePixmapFromBitmapData(Display *display, Drawable drawable, char *data,
                                          unsigned int width, unsigned int height,
                                          unsigned long foreground, unsigned long background,
                                          unsigned int depth) {
    const Pixmap made = __real_XCreatePixmapFromBitmapData(display, drawable, data, width, height,
                                                           foreground, background, depth);
    bitmapsMade.push_back(made);
    return made;
}
}

namespace {

using harness::ServerPreset;

// A cursor drawn as 16 rows of 16: '#' foreground, '.' background, ' ' outside
// the mask.
using Picture = std::array<const char *, 16>;

struct Bitmaps {
    unsigned char shape[32];
    unsigned char mask[32];
};

// The toolkit's layout: each row a 16-bit value, most significant byte first,
// with bit k for column k.
Bitmaps Encode(const Picture &picture) {
    Bitmaps b{};
    for (int r = 0; r < 16; ++r) {
        unsigned shape = 0;
        unsigned mask = 0;
        for (int k = 0; k < 16; ++k) {
            const char c = picture[static_cast<std::size_t>(r)][k];
            if (c != ' ')
                mask |= 1u << k;
            if (c == '#')
                shape |= 1u << k;
        }
        b.shape[2 * r] = static_cast<unsigned char>(shape >> 8);
        b.shape[2 * r + 1] = static_cast<unsigned char>(shape & 0xFF);
        b.mask[2 * r] = static_cast<unsigned char>(mask >> 8);
        b.mask[2 * r + 1] = static_cast<unsigned char>(mask & 0xFF);
    }
    return b;
}

// Color number c of the eight basic colors: bit 0 red, bit 1 green, bit 2 blue.
std::uint32_t BasicRgb(int c) {
    return (c & 1 ? 0xFF0000u : 0u) | (c & 2 ? 0xFF00u : 0u) | (c & 4 ? 0xFFu : 0u);
}

struct CursorImage {
    int width = 0;
    int height = 0;
    int xhot = -1;
    int yhot = -1;
    std::vector<std::uint32_t> argb;

    bool operator==(const CursorImage &o) const {
        return width == o.width && height == o.height && xhot == o.xhot && yhot == o.yhot &&
               argb == o.argb;
    }
    bool operator!=(const CursorImage &o) const { return !(*this == o); }
};

// What the server shows for a picture in these colors: opaque foreground and
// background, transparent outside the mask.
std::vector<std::uint32_t> Expected(const Picture &picture, int foreground, int background) {
    std::vector<std::uint32_t> argb;
    for (const char *row : picture)
        for (int k = 0; k < 16; ++k)
            argb.push_back(row[k] == '#'   ? 0xFF000000u | BasicRgb(foreground)
                           : row[k] == '.' ? 0xFF000000u | BasicRgb(background)
                                           : 0u);
    return argb;
}

const Picture kArrow = {
    "#...............", "##..............", "#.#.............", "#..#............",
    "#...#...........", "#....#..........", "#.....#.........", "#......#........",
    "#.......#.......", "#........#......", "#.........#.....", "#..........#....",
    "#######.....    ", "      #.....    ", "       #....    ", "        #####   ",
};

const Picture kCross = {
    "       ##       ", "       ##       ", "       ##       ", "       ##       ",
    "       ##       ", "       ##       ", "       ##       ", "################",
    "################", "       ##       ", "       ##       ", "       ##       ",
    "       ##       ", "       ##       ", "       ##       ", "       ##       ",
};

// The toolkit's window at the top-left corner with the pointer over it, and a
// connection of the test's own that reads the cursor image.
class CursorTest : public harness::XServerTest<ServerPreset::Glx> {
  protected:
    void SetUp() override {
        int eventBase = 0;
        int errorBase = 0;
        ASSERT_TRUE(XFixesQueryExtension(x, &eventBase, &errorBase));
        int major = 4;
        int minor = 0;
        XFixesQueryVersion(x, &major, &minor);
        OpenWindow();
    }
    void TearDown() override { tkCloseWindow(); }

    void OpenWindow() {
        tkInitPosition(0, 0, 64, 64);
        tkInitDisplayMode(TK_MODE_RGB);
        ASSERT_EQ(tkInitWindow("cursors"), 1);
        ASSERT_TRUE(harness::WaitViewable(x, w.mainWindow));
        harness::MovePointer(x, w.mainWindow, 20, 20);
    }

    // The toolkit does not flush its cursor requests; the event loop would.
    CursorImage Shown() {
        XSync(xDisplay, False);
        XSync(x, False);
        XFixesCursorImage *image = XFixesGetCursorImage(x);
        CursorImage shown;
        if (!image)
            return shown;
        shown.width = image->width;
        shown.height = image->height;
        shown.xhot = image->xhot;
        shown.yhot = image->yhot;
        for (int i = 0; i < image->width * image->height; ++i)
            shown.argb.push_back(static_cast<std::uint32_t>(image->pixels[i]));
        XFree(image);
        return shown;
    }

    void File(int id, const Picture &picture, int foreground, int background, int hotX, int hotY) {
        const Bitmaps b = Encode(picture);
        tkNewCursor(id, b.shape, b.mask, foreground, background, hotX, hotY);
    }

    harness::Connection x;
};

// ---------------------------------------------------------------- the image

struct LookCase {
    const char *name;
    int foreground;
    int background;
    int hotX;
    int hotY;
};

class CursorLook : public CursorTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(CursorLook, ServerShowsShapeMaskColorsAndHotSpot) {
    const LookCase &c = GetParam();
    File(7, kArrow, c.foreground, c.background, c.hotX, c.hotY);
    ASSERT_EQ(cursorNum, 1);
    tkSetCursor(7);
    const CursorImage shown = Shown();
    ASSERT_EQ(shown.width, 16);
    ASSERT_EQ(shown.height, 16);
    EXPECT_EQ(shown.xhot, c.hotX);
    EXPECT_EQ(shown.yhot, c.hotY);
    const std::vector<std::uint32_t> expected = Expected(kArrow, c.foreground, c.background);
    ASSERT_EQ(shown.argb.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(shown.argb[i], expected[i]) << "row " << i / 16 << " column " << i % 16;
}

INSTANTIATE_TEST_SUITE_P(Cursors, CursorLook,
                         ::testing::Values(LookCase{"WhiteOnBlack", AUX_WHITE, AUX_BLACK, 0, 0},
                                           LookCase{"RedOnCyan", AUX_RED, AUX_CYAN, 3, 11},
                                           LookCase{"BlueOnYellow", AUX_BLUE, AUX_YELLOW, 15, 15},
                                           LookCase{"MagentaOnGreen", AUX_MAGENTA, AUX_GREEN, 9,
                                                    2}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ColumnCase {
    unsigned char first;  // byte 2r of the row
    unsigned char second; // byte 2r + 1
    int column;           // the one column set
};

class CursorColumns : public CursorTest, public ::testing::WithParamInterface<ColumnCase> {};

// The second byte of a row holds the left half, least significant bit leftmost.
TEST_P(CursorColumns, OneBitSetsOneColumn) {
    const ColumnCase &c = GetParam();
    const int row = 5;
    unsigned char shape[32] = {};
    unsigned char mask[32];
    for (unsigned char &m : mask)
        m = 0xFF;
    shape[2 * row] = c.first;
    shape[2 * row + 1] = c.second;
    tkNewCursor(1, shape, mask, AUX_WHITE, AUX_BLACK, 0, 0);
    tkSetCursor(1);
    const CursorImage shown = Shown();
    ASSERT_EQ(shown.argb.size(), 256u);
    for (int r = 0; r < 16; ++r)
        for (int k = 0; k < 16; ++k) {
            const bool set = r == row && k == c.column;
            EXPECT_EQ(shown.argb[static_cast<std::size_t>(r * 16 + k)],
                      set ? 0xFFFFFFFFu : 0xFF000000u)
                << "row " << r << " column " << k;
        }
}

INSTANTIATE_TEST_SUITE_P(Cursors, CursorColumns,
                         ::testing::Values(ColumnCase{0x00, 0x01, 0}, ColumnCase{0x80, 0x00, 15},
                                           ColumnCase{0x01, 0x00, 8}, ColumnCase{0x00, 0x80, 7},
                                           ColumnCase{0x00, 0x10, 4}, ColumnCase{0x08, 0x00, 11}),
                         [](const auto &info) {
                             return "Column" + std::to_string(info.param.column);
                         });

// ---------------------------------------------------------------- the table

// 31 cursors are filed, the 32nd and later not; each is told apart by its
// hot spot.
TEST_F(CursorTest, FilesThirtyOneAndNoMore) {
    for (int i = 0; i < 33; ++i)
        File(100 + i, kCross, AUX_WHITE, AUX_BLACK, i % 16, i / 16);
    EXPECT_EQ(cursorNum, 31);
    EXPECT_EQ(cursors[31].id, 0);
    EXPECT_EQ(cursors[31].cursor, 0u);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(cursors[static_cast<std::size_t>(i)].id, 100 + i);

    tkSetCursor(130); // the 31st
    CursorImage last = Shown();
    EXPECT_EQ(last.xhot, 14);
    EXPECT_EQ(last.yhot, 1);
    tkSetCursor(131); // the 32nd was never filed
    EXPECT_EQ(Shown(), last);
    tkSetCursor(100);
    EXPECT_EQ(Shown().xhot, 0);
}

class SameId : public CursorTest, public ::testing::WithParamInterface<bool> {};

// Every entry with the id is put on the window in filing order: the later stays.
TEST_P(SameId, LaterCursorStays) {
    const bool arrowFirst = GetParam();
    File(5, arrowFirst ? kArrow : kCross, AUX_RED, AUX_BLACK, 1, 1);
    File(6, kCross, AUX_GREEN, AUX_BLACK, 4, 4);
    File(5, arrowFirst ? kCross : kArrow, AUX_BLUE, AUX_WHITE, 2, 2);
    EXPECT_EQ(cursorNum, 3);
    tkSetCursor(6);
    tkSetCursor(5);
    const CursorImage shown = Shown();
    EXPECT_EQ(shown.xhot, 2);
    EXPECT_EQ(shown.argb, Expected(arrowFirst ? kCross : kArrow, AUX_BLUE, AUX_WHITE));
}

INSTANTIATE_TEST_SUITE_P(Cursors, SameId, ::testing::Values(true, false), [](const auto &info) {
    return std::string(info.param ? "ArrowThenCross" : "CrossThenArrow");
});

TEST_F(CursorTest, UnknownIdChangesNothing) {
    const CursorImage pointerDefault = Shown();
    tkSetCursor(1); // empty table
    EXPECT_EQ(Shown(), pointerDefault);

    File(1, kArrow, AUX_WHITE, AUX_BLACK, 0, 0);
    tkSetCursor(1);
    const CursorImage arrow = Shown();
    EXPECT_NE(arrow, pointerDefault);
    tkSetCursor(2);
    tkSetCursor(-1);
    EXPECT_EQ(Shown(), arrow);
}

// Closing the window forgets every id; a new window starts the table at entry 0.
TEST_F(CursorTest, CloseForgetsTheIds) {
    const CursorImage pointerDefault = Shown();
    File(1, kArrow, AUX_WHITE, AUX_BLACK, 0, 0);
    File(2, kCross, AUX_WHITE, AUX_BLACK, 7, 7);
    tkCloseWindow();
    EXPECT_EQ(cursorNum, 0);

    OpenWindow();
    tkSetCursor(1);
    EXPECT_EQ(Shown(), pointerDefault);
    File(3, kCross, AUX_RED, AUX_BLACK, 8, 8);
    EXPECT_EQ(cursorNum, 1);
    EXPECT_EQ(cursors[0].id, 3);
    tkSetCursor(3);
    EXPECT_EQ(Shown().argb, Expected(kCross, AUX_RED, AUX_BLACK));
}

struct ColorNumbers {
    int foreground;
    int background;
};

class BadColorNumber : public CursorTest, public ::testing::WithParamInterface<ColorNumbers> {};

TEST_P(BadColorNumber, FilesNothing) {
    const CursorImage pointerDefault = Shown();
    File(1, kArrow, GetParam().foreground, GetParam().background, 0, 0);
    EXPECT_EQ(cursorNum, 0);
    tkSetCursor(1);
    EXPECT_EQ(Shown(), pointerDefault);
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, BadColorNumber,
    ::testing::Values(ColorNumbers{-1, 0}, ColorNumbers{8, 0}, ColorNumbers{0, 8},
                      ColorNumbers{7, -1}, ColorNumbers{100, 100}),
    [](const auto &info) {
        auto name = [](int v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); };
        return "Fg" + name(info.param.foreground) + "Bg" + name(info.param.background);
    });

// With the connection open but no main window there is nothing to put a cursor on.
TEST_F(CursorTest, NoMainWindowNothingHappens) {
    const CursorImage pointerDefault = Shown();
    const Window window = w.mainWindow;
    w.mainWindow = 0;
    File(1, kArrow, AUX_WHITE, AUX_BLACK, 0, 0);
    EXPECT_EQ(cursorNum, 0);
    tkSetCursor(1);
    w.mainWindow = window;
    EXPECT_EQ(Shown(), pointerDefault);
}

// The cursor keeps its own copy of the bitmaps: both pixmaps are gone from
// the server once it exists, and it still shows.
TEST_F(CursorTest, PixmapsFreedOnceCursorExists) {
    bitmapsMade.clear();
    File(1, kArrow, AUX_WHITE, AUX_BLACK, 0, 0);
    ASSERT_EQ(bitmapsMade.size(), 2u);
    XSync(xDisplay, False);
    for (Pixmap pixmap : bitmapsMade) {
        harness::ErrorTrap trap(x);
        Window root = 0;
        int px = 0;
        int py = 0;
        unsigned int pw = 0;
        unsigned int ph = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        XGetGeometry(x, pixmap, &root, &px, &py, &pw, &ph, &border, &depth);
        EXPECT_TRUE(trap.Caught()) << "pixmap " << pixmap << " still exists";
    }
    tkSetCursor(1);
    EXPECT_EQ(Shown().argb, Expected(kArrow, AUX_WHITE, AUX_BLACK));
}

TEST(CursorsWithoutWindow, DoNothing) {
    ASSERT_EQ(xDisplay, nullptr);
    const Bitmaps b = Encode(kArrow);
    tkNewCursor(1, b.shape, b.mask, AUX_WHITE, AUX_BLACK, 0, 0);
    EXPECT_EQ(cursorNum, 0);
    tkSetCursor(1);
}

} // namespace
