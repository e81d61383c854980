// SPDX-License-Identifier: MIT
// cursor.cpp - bitmap cursors filed under program-chosen ids, and putting
// them on the main window.
#include "private.h"

std::array<TkCursorEntry, kCursorCapacity> cursors = {};
int cursorNum = 0;

namespace {

constexpr int kCursorSize = 16;
constexpr int kBitmapBytes = 32;
constexpr int kMaxFiled = kCursorCapacity - 1;
constexpr int kColourCount = 8;

// Rows arrive with columns 8..15 in their first byte; X wants 0..7 first.
Pixmap MakeBitmap(const unsigned char *rows) {
    char work[kBitmapBytes];
    for (int r = 0; r < kCursorSize; ++r) {
        work[2 * r] = static_cast<char>(rows[2 * r + 1]);
        work[2 * r + 1] = static_cast<char>(rows[2 * r]);
    }
    return XCreatePixmapFromBitmapData(xDisplay, wRoot, work, kCursorSize, kCursorSize, 1, 0, 1);
}

XColor BasicColour(int number) {
    XColor colour{};
    colour.red = ConvertComponent(tkRGBMap[number][0]);
    colour.green = ConvertComponent(tkRGBMap[number][1]);
    colour.blue = ConvertComponent(tkRGBMap[number][2]);
    colour.flags = DoRed | DoGreen | DoBlue;
    return colour;
}

bool IsColourNumber(int number) {
    return number >= 0 && number < kColourCount;
}

} // namespace

void tkNewCursor(int id, const unsigned char *shape, const unsigned char *mask, int foreground,
                 int background, int hotX, int hotY) {
    if (!xDisplay || !w.mainWindow || cursorNum >= kMaxFiled)
        return;
    if (!IsColourNumber(foreground) || !IsColourNumber(background))
        return;
    const Pixmap source = MakeBitmap(shape);
    const Pixmap maskPixmap = MakeBitmap(mask);
    XColor fore = BasicColour(foreground);
    XColor back = BasicColour(background);
    cursors[cursorNum].id = id;
    cursors[cursorNum].cursor =
        XCreatePixmapCursor(xDisplay, source, maskPixmap, &fore, &back,
                            static_cast<unsigned int>(hotX), static_cast<unsigned int>(hotY));
    ++cursorNum;
    // The cursor keeps its own copy of the bitmaps.
    XFreePixmap(xDisplay, source);
    XFreePixmap(xDisplay, maskPixmap);
}

void tkSetCursor(int id) {
    if (!xDisplay || !w.mainWindow)
        return;
    for (int i = 0; i < cursorNum; ++i)
        if (cursors[i].id == id)
            XDefineCursor(xDisplay, w.mainWindow, cursors[i].cursor);
}
