// SPDX-License-Identifier: MIT
// cursor.cpp - bitmap cursors filed under program-chosen ids, and putting
// them on the main window.
#include "private.h"

using namespace capsheet::tk;

namespace capsheet::tk {

std::array<TkCursorEntry, kCursorCapacity> cursors = {};
int cursorNum = 0;

// Entries past the count are never read, so the count alone empties the table.
void ResetCursors() {
    cursorNum = 0;
}

} // namespace capsheet::tk

namespace {

constexpr int kCursorSize = 16;
constexpr int kBitmapBytes = 32;
constexpr int kMaxFiled = kCursorCapacity - 1;
constexpr int kColorCount = 8;

// Rows arrive with columns 8..15 in their first byte; X wants 0..7 first.
Pixmap MakeBitmap(const unsigned char *rows) {
    char work[kBitmapBytes];
    for (int r = 0; r < kCursorSize; ++r) {
        work[2 * r] = static_cast<char>(rows[2 * r + 1]);
        work[2 * r + 1] = static_cast<char>(rows[2 * r]);
    }
    return XCreatePixmapFromBitmapData(xDisplay, wRoot, work, kCursorSize, kCursorSize, 1, 0, 1);
}

// A color number into tkRGBMap; the cursor request uses no pixel.
XColor BasicColor(int number) {
    return MakeColor(0, tkRGBMap[number][0], tkRGBMap[number][1], tkRGBMap[number][2]);
}

bool IsColorNumber(int number) {
    return number >= 0 && number < kColorCount;
}

} // namespace

void tkNewCursor(int id, const unsigned char *shape, const unsigned char *mask, int foreground,
                 int background, int hotX, int hotY) {
    if (!xDisplay || !w.mainWindow || cursorNum >= kMaxFiled)
        return;
    if (!IsColorNumber(foreground) || !IsColorNumber(background))
        return;
    const Pixmap source = MakeBitmap(shape);
    const Pixmap maskPixmap = MakeBitmap(mask);
    XColor fore = BasicColor(foreground);
    XColor back = BasicColor(background);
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
