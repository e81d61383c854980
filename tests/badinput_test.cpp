// SPDX-License-Identifier: MIT
// badinput_test.cpp - arguments a program may get wrong, which the toolkit must
// survive with a defined result: awkward titles, window sizes X cannot carry,
// bindings made while the tables fill up, cursor hot spots off the bitmap, and
// color operations with numbers far out of range.
//
// Each case runs in a child, so a hang ends at the child's time limit and a
// crash shows as a signal instead of taking the test binary with it.
#include "harness/child.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "aux.h"
#include "auxprivate.h"
#include "private.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using harness::ErrorReport;
using harness::ServerPreset;

using BadInputTest = harness::XServerTest<ServerPreset::Glx>;

// Error texts are asked on a connection of the test's own, closed again before
// any child starts.
std::string ErrorText(int code) {
    return harness::ErrorText(harness::Connection(), code);
}

std::string Repeated(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// ---------------------------------------------------------------- titles

// The window's name as the server holds it, "<absent>" without one.
std::string NameProperty(Atom property) {
    XTextProperty name{};
    if (!XGetTextProperty(xDisplay, w.mainWindow, &name, property)) {
        return "<absent>";
    }
    std::string value(reinterpret_cast<const char *>(name.value), name.nitems);
    XFree(name.value);
    return value;
}

TEST_F(BadInputTest, AwkwardTitlesNameTheWindowByteForByte) {
    std::string longTitle(64 * 1024, ' ');
    for (std::size_t i = 0; i < longTitle.size(); ++i) {
        longTitle[i] = static_cast<char>('a' + i % 26);
    }
    struct Case {
        const char *name;
        std::string title;
    };
    const Case cases[] = {
        {"empty", ""},
        {"64 KiB", longTitle},
        {"not UTF-8", "\xff\xfe \xc3\x28 \xed\xa0\x80 \xf8\x88\x80\x80\x80"},
        {"conversions", "%s%n%d%x%p%%%ls%999999999s%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = c.title;
        const harness::ChildResult r = harness::RunInChild([title] {
            if (!tkInitWindow(title.c_str())) {
                return 10;
            }
            XSync(xDisplay, False);
            const int status = (NameProperty(XA_WM_NAME) == title ? 0 : 1) |
                               (NameProperty(XA_WM_ICON_NAME) == title ? 0 : 2);
            tkCloseWindow();
            return status;
        });
        EXPECT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

// ---------------------------------------------------------------- sizes

// X sizes are 16-bit signed: 1 to 32767. Beyond, the protocol would carry the
// low 16 bits (70000 would make a 4464-pixel window, 65836 one of 300).
TEST_F(BadInputTest, SizesOutsideOneTo32767AreRefusedWithoutHanging) {
    struct Case {
        int width;
        int height;
    };
    const Case cases[] = {{0, 0},         {0, 300},          {300, 0},           {-1, -1},
                          {-1, 300},      {300, -5},         {INT_MIN, INT_MIN}, {INT_MIN, 300},
                          {32768, 300},   {300, 32768},      {70000, 10},        {65836, 300},
                          {INT_MAX, 300}, {INT_MAX, INT_MAX}};
    const std::string refused = ErrorReport(BadValue, X_CreateWindow, 0, ErrorText(BadValue));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const harness::ChildResult core = harness::RunInChild([c] {
            tkInitPosition(0, 0, c.width, c.height);
            const int result = tkInitWindow("size");
            // Nothing of the attempt is left in the record to be released later.
            const bool cleared =
                !w.mainWindow && !w.mainContext && !w.mainColormap && !w.mainVisual;
            tkCloseWindow();
            return cleared ? result : 20;
        });
        EXPECT_TRUE(core.Exited(0)) << core.Describe();
        EXPECT_EQ(core.err, "Can't create a window!\n");
        EXPECT_EQ(core.out, refused);

        // The auxiliary layer's double-buffered retry is refused the same way.
        const harness::ChildResult aux = harness::RunInChild([c] {
            auxInitPosition(0, 0, c.width, c.height);
            return auxInitWindow("size");
        });
        EXPECT_TRUE(aux.Exited(0)) << aux.Describe();
        EXPECT_EQ(aux.err, "Can't create a window!\nCan't create a window!\n");
        EXPECT_EQ(aux.out, refused + refused);
    }
}

TEST_F(BadInputTest, SizesAtTheLimitsAreMadeAsAsked) {
    struct Case {
        int width;
        int height;
    };
    const Case cases[] = {{1, 1}, {32767, 1}, {1, 32767}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const harness::ChildResult r = harness::RunInChild([c] {
            tkInitPosition(0, 0, c.width, c.height);
            if (!tkInitWindow("size")) {
                return 10;
            }
            XWindowAttributes attributes{};
            XGetWindowAttributes(xDisplay, w.mainWindow, &attributes);
            const bool asked = attributes.width == c.width && attributes.height == c.height;
            tkCloseWindow();
            return asked ? 0 : 20;
        });
        EXPECT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

// ---------------------------------------------------------------- binding tables

int rebound = 0;

void RebindKey() {
    ++rebound;
    auxKeyFunc('r', RebindKey);
}

void RebindMouse(AUX_EVENTREC *record) {
    ++rebound;
    auxMouseFunc(TK_BUTTON_LEFT, record->event, RebindMouse);
}

// A binding that binds itself again each time it fires: the dispatch visits
// what is appended, so only the tables' capacity ends it.
TEST_F(BadInputTest, BindingsThatRebindWhileDispatchingEndWhenTheTableIsFull) {
    const harness::ChildResult r = harness::RunInChild([] {
        auxInitPosition(0, 0, 64, 64);
        if (!auxInitWindow("rebind")) {
            return 10;
        }
        keyTableCount = 0; // without Escape, which would end the process
        auxKeyFunc('r', RebindKey);
        rebound = 0;
        const int fired = KeyDownFunc('r', 0);
        std::printf("key %d %d %d\n", fired, rebound, keyTableCount);

        const struct {
            const char *name;
            int mode;
            TkMouseCallback slot;
            const int &count;
        } tables[] = {
            {"down", AUX_EVENT_MOUSEDOWN, MouseDownFunc, mouseDownTableCount},
            {"up", AUX_EVENT_MOUSEUP, MouseUpFunc, mouseUpTableCount},
            {"loc", AUX_EVENT_MOUSELOC, MouseMoveFunc, mouseLocTableCount},
        };
        for (const auto &table : tables) {
            auxMouseFunc(TK_BUTTON_LEFT, table.mode, RebindMouse);
            rebound = 0;
            const int result = table.slot(1, 2, TK_BUTTON_LEFT);
            std::printf("%s %d %d %d\n", table.name, result, rebound, table.count);
        }
        // Past the full tables: further bindings change nothing, the last entries stay.
        auxKeyFunc('x', nullptr);
        auxMouseFunc(TK_BUTTON_RIGHT, AUX_EVENT_MOUSEDOWN, nullptr);
        const bool intact = keyTable[kKeyTableCapacity - 1].key == 'r' &&
                            keyTable[kKeyTableCapacity - 1].func == RebindKey &&
                            mouseDownTable[kMouseTableCapacity - 1].button == TK_BUTTON_LEFT &&
                            mouseDownTable[kMouseTableCapacity - 1].func == RebindMouse;
        std::printf("intact %d %d %d\n", intact, keyTableCount, mouseDownTableCount);
        return 0;
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "key 1 200 200\n"
                     "down 1 20 20\n"
                     "up 1 20 20\n"
                     "loc 1 20 20\n"
                     "intact 1 200 20\n");
    EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------- cursors

const unsigned char kBlock[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// A hot spot off the 16 x 16 bitmap is the server's to refuse: its error is
// reported and the program carries on; the entry is filed all the same, and
// putting it on the window is refused in turn. Color numbers at the ends of
// the int range file nothing, and a full table files nothing more.
TEST_F(BadInputTest, CursorHotSpotsAndColorNumbersOutOfRange) {
    struct HotSpot {
        int x;
        int y;
    };
    // The server takes a hot spot on the bitmap's far edge (16) as inside.
    const HotSpot offBitmap[] = {{17, 0}, {0, 17}, {-1, -1}, {INT_MAX, INT_MIN}};
    const int count = static_cast<int>(sizeof offBitmap / sizeof offBitmap[0]);
    const harness::ChildResult r = harness::RunInChild([&offBitmap] {
        tkInitPosition(0, 0, 64, 64);
        if (!tkInitWindow("cursor")) {
            return 10;
        }
        for (int i = 0; i < count; ++i) {
            tkNewCursor(i, kBlock, kBlock, AUX_WHITE, AUX_BLACK, offBitmap[i].x, offBitmap[i].y);
            XSync(xDisplay, False);
        }
        std::fprintf(stderr, "filed %d\n", cursorNum);
        tkSetCursor(0);
        XSync(xDisplay, False);

        const int filed = cursorNum;
        for (int color : {INT_MIN, INT_MAX}) {
            tkNewCursor(90, kBlock, kBlock, color, AUX_BLACK, 0, 0);
            tkNewCursor(91, kBlock, kBlock, AUX_WHITE, color, 0, 0);
        }
        std::fprintf(stderr, "bad colors filed %d\n", cursorNum - filed);

        for (int i = 0; i < 2 * kCursorCapacity; ++i) {
            tkNewCursor(100 + i, kBlock, kBlock, AUX_WHITE, AUX_BLACK, 1, 1);
        }
        XSync(xDisplay, False);
        std::fprintf(stderr, "full %d %d %lu\n", cursorNum, cursors[kCursorCapacity - 1].id,
                     cursors[kCursorCapacity - 1].cursor);
        tkCloseWindow();
        return 0;
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out,
              Repeated(ErrorReport(BadMatch, X_CreateCursor, 0, ErrorText(BadMatch)), count) +
                  ErrorReport(BadCursor, X_ChangeWindowAttributes, 0, ErrorText(BadCursor)));
    EXPECT_EQ(r.err, "filed " + std::to_string(count) +
                         "\n"
                         "bad colors filed 0\n"
                         "full 31 0 0\n");
}

// ---------------------------------------------------------------- color numbers

// The toolkit's record with a DirectColor visual and a writable colormap in
// place of the window's own, as set-up leaves it on such a visual (GLX offers
// none on the test server). The window's own colormap and visual are released
// here; teardown releases the replacements.
bool UseDirectColorColormap() {
    XVisualInfo wanted{};
    wanted.screen = xScreen;
    wanted.c_class = DirectColor;
    wanted.depth = 24;
    int found = 0;
    XVisualInfo *visual = XGetVisualInfo(
        xDisplay, VisualScreenMask | VisualClassMask | VisualDepthMask, &wanted, &found);
    if (!visual) {
        return false;
    }
    XFreeColormap(xDisplay, w.mainColormap);
    XFree(w.mainVisual);
    w.mainVisual = visual;
    w.mainColormap = XCreateColormap(xDisplay, wRoot, visual->visual, AllocAll);
    return true;
}

std::vector<XColor> Cells() {
    std::vector<XColor> cells(256);
    for (unsigned long i = 0; i < cells.size(); ++i) {
        cells[i].pixel = i * 0x010101u;
    }
    XQueryColors(xDisplay, w.mainColormap, cells.data(), static_cast<int>(cells.size()));
    return cells;
}

bool SameCells(const std::vector<XColor> &a, const std::vector<XColor> &b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) {
            return false;
        }
    }
    return true;
}

// Ramps whose sizes are far out of range store nothing; sizes and color
// numbers at the ends of the int range raise no error and end nothing.
TEST_F(BadInputTest, ColorOperationsWithNumbersFarOutOfRange) {
    const harness::ChildResult r = harness::RunInChild([] {
        tkInitPosition(0, 0, 64, 64);
        if (!tkInitWindow("colors")) {
            return 10;
        }
        if (!UseDirectColorColormap()) {
            return 11;
        }
        tkSetGreyRamp();
        const std::vector<XColor> grey = Cells();
        const struct {
            int levelBits;
            int blockBits;
        } ramps[] = {{INT_MAX, INT_MAX}, {INT_MAX, 1}, {1, INT_MAX},  {INT_MIN, INT_MIN},
                     {8, INT_MIN},       {INT_MIN, 8}, {-1, INT_MAX}, {30, 30}};
        for (const auto &ramp : ramps) {
            tkSetFogRamp(ramp.levelBits, ramp.blockBits);
            if (!SameCells(Cells(), grey)) {
                std::fprintf(stderr, "fog ramp %d, %d stored\n", ramp.levelBits, ramp.blockBits);
            }
        }
        for (int size : {0, -1, INT_MIN}) {
            tkSetRGBMap(size, colorMaps);
            if (!SameCells(Cells(), grey)) {
                std::fprintf(stderr, "RGB map of size %d stored\n", size);
            }
        }
        for (int index : {-1, 256, INT_MAX, INT_MIN}) {
            tkSetOneColor(index, 1.0f, 0.5f, 0.0f);
        }
        XSync(xDisplay, False);
        tkCloseWindow();
        return 0;
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

} // namespace
