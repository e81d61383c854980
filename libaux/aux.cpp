// SPDX-License-Identifier: MIT
// aux.cpp - the auxiliary layer: window set-up with the double-buffer
// fallback, default handlers, the key and mouse binding tables with their
// dispatchers, and the forwarding operations over the core.
// Start at auxInitWindow.
#include "auxprivate.h"

#include <GL/gl.h>

#include <cstdio>

using namespace capsheet::aux;

namespace capsheet::aux {

unsigned int displayModeType = TK_MODE_RGB | TK_MODE_SINGLE;
bool displayModeFellBack = false;
std::array<AuxKeyEntry, kKeyTableCapacity> keyTable = {};
int keyTableCount = 0;
AuxMouseTable mouseDownTable = {};
int mouseDownTableCount = 0;
AuxMouseTable mouseUpTable = {};
int mouseUpTableCount = 0;
AuxMouseTable mouseLocTable = {};
int mouseLocTableCount = 0;

} // namespace capsheet::aux

namespace {

// The mouse tables with their counts, by the event code that selects them.
struct MouseTableSlot {
    int code;
    AuxMouseTable *table;
    int *count;
};
constexpr MouseTableSlot kMouseTables[] = {
    {AUX_EVENT_MOUSEDOWN, &mouseDownTable, &mouseDownTableCount},
    {AUX_EVENT_MOUSEUP, &mouseUpTable, &mouseUpTableCount},
    {AUX_EVENT_MOUSELOC, &mouseLocTable, &mouseLocTableCount},
};

// Empties the four binding tables by their counts, as auxCloseWindow does; the
// entries stay as they are for a dispatch that is still running over them.
void EmptyTables() {
    keyTableCount = 0;
    for (const MouseTableSlot &slot : kMouseTables)
        *slot.count = 0;
}

// Button bits in the order a mouse dispatch tries them.
constexpr int kButtonOrder[3] = {TK_BUTTON_LEFT, TK_BUTTON_RIGHT, TK_BUTTON_MIDDLE};

// One dispatch over a mouse table. An entry fires for each bit b of
// kButtonOrder with (buttons & b) == its button, b being the status: an entry
// of one button once when that button is among buttons, an entry of 0 once
// for every clear bit, any other value never. The count is re-read before
// every entry, so bindings made by a callback during the dispatch are visited.
int DispatchMouse(const AuxMouseTable &table, const int &count, int code, int x, int y,
                  int buttons) {
    if (count <= 0)
        return 0;
    AUX_EVENTREC record{};
    int fired = 0;
    const auto fire = [&](const AuxMouseEntry &entry, int bit) {
        record.event = code;
        record.data[AUX_DATA_X] = x;
        record.data[AUX_DATA_Y] = y;
        record.data[AUX_DATA_STATUS] = bit;
        entry.func(&record);
        fired = 1;
    };
    for (int i = 0; i < count; ++i) {
        const AuxMouseEntry &entry = table[static_cast<std::size_t>(i)];
        if (!entry.func)
            continue;
        const int wanted = entry.button;
        if (wanted == TK_BUTTON_LEFT || wanted == TK_BUTTON_RIGHT || wanted == TK_BUTTON_MIDDLE) {
            if (buttons & wanted)
                fire(entry, wanted);
        } else if (wanted == 0) {
            for (int bit : kButtonOrder)
                if (!(buttons & bit))
                    fire(entry, bit);
        }
    }
    return fired;
}

// The single- to double-buffer retry of a failed set-up; false when double
// buffering was asked for already or the retry fails too.
bool FallBackToDoubleBuffer(const char *title) {
    if (displayModeType & TK_MODE_DOUBLE)
        return false;
    tkInitDisplayMode(displayModeType | TK_MODE_DOUBLE);
    if (!tkInitWindow(title))
        return false;
    std::fprintf(stderr, "Can't initialize a single buffer visual.\n");
    std::fprintf(stderr, "Will use a double buffer visual instead,");
    std::fprintf(stderr, "only drawing into the front buffer.\n");
    displayModeType |= TK_MODE_DOUBLE;
    displayModeFellBack = true;
    return true;
}

void DefaultHandleReshape(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, static_cast<double>(width), 0.0, static_cast<double>(height), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Does nothing, but its presence lets exposures allow drawing and ask for it.
void DefaultHandleExpose(int, int) {}

int KeyDown(int key, int) {
    int fired = 0;
    for (int i = 0; i < keyTableCount; ++i) {
        const AuxKeyEntry &entry = keyTable[static_cast<std::size_t>(i)];
        if (entry.key != key || !entry.func)
            continue;
        entry.func();
        fired = 1;
    }
    return fired;
}

int MouseDown(int x, int y, int buttons) {
    return DispatchMouse(mouseDownTable, mouseDownTableCount, AUX_EVENT_MOUSEDOWN, x, y, buttons);
}

int MouseUp(int x, int y, int buttons) {
    return DispatchMouse(mouseUpTable, mouseUpTableCount, AUX_EVENT_MOUSEUP, x, y, buttons);
}

int MouseLoc(int x, int y, int buttons) {
    return DispatchMouse(mouseLocTable, mouseLocTableCount, AUX_EVENT_MOUSELOC, x, y, buttons);
}

} // namespace

void auxInitDisplayMode(unsigned int mode) {
    displayModeType = mode;
    displayModeFellBack = false;
    tkInitDisplayMode(mode);
}

void auxInitPosition(int x, int y, int width, int height) {
    tkInitPosition(x, y, width, height);
}

int auxInitWindow(const char *title) {
    bool fellBack = false;
    if (!tkInitWindow(title)) {
        fellBack = FallBackToDoubleBuffer(title);
        if (!fellBack) {
            // A failed attempt leaves the core with the mode it obtained or the
            // retry's double bit; the next call must start from the program's.
            tkInitDisplayMode(displayModeType);
            return 0;
        }
    }
    tkReshapeFunc(DefaultHandleReshape);
    tkExposeFunc(DefaultHandleExpose);
    tkMouseUpFunc(MouseUp);
    tkMouseDownFunc(MouseDown);
    tkMouseMoveFunc(MouseLoc);
    tkKeyDownFunc(KeyDown);
    auxKeyFunc(TK_KEY_ESCAPE, auxQuit);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearIndex(0.0f);
    glLoadIdentity();
    // Only a window double-buffered by this call's fallback: one whose double
    // buffering the program asked for shows what it swaps.
    if (fellBack) {
        glReadBuffer(GL_FRONT);
        glDrawBuffer(GL_FRONT);
    }
    // Without a window manager no resize may ever come to set the projection.
    // A fresh context's viewport is its window's size.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    DefaultHandleReshape(viewport[2], viewport[3]);
    return 1;
}

void auxKeyFunc(int key, AuxKeyCallback func) {
    // A full table drops the binding: nothing is written past it.
    if (keyTableCount < 0 || keyTableCount >= kKeyTableCapacity)
        return;
    keyTable[static_cast<std::size_t>(keyTableCount)] = {key, func};
    ++keyTableCount;
}

void auxMouseFunc(int button, int mode, AuxMouseCallback func) {
    for (const MouseTableSlot &slot : kMouseTables) {
        // Another mode selects no table; a full table drops the binding.
        if (slot.code != mode || *slot.count < 0 || *slot.count >= kMouseTableCapacity)
            continue;
        (*slot.table)[static_cast<std::size_t>(*slot.count)] = {button, func};
        ++*slot.count;
    }
}

void auxQuit(void) {
    tkQuit();
}

void auxExposeFunc(AuxSizeCallback func) {
    tkExposeFunc(func);
}

void auxReshapeFunc(AuxSizeCallback func) {
    tkExposeFunc(func);
    tkReshapeFunc(func);
}

void auxIdleFunc(AuxVoidCallback func) {
    tkIdleFunc(func);
}

void auxMainLoop(AuxVoidCallback func) {
    tkDisplayFunc(func);
    tkExec();
}

void auxCloseWindow(void) {
    tkCloseWindow();
    // The next window is asked for as the program asked for this one, so that
    // it falls back anew, drawing into the front buffer, or not at all.
    if (displayModeFellBack) {
        displayModeType &= ~static_cast<unsigned int>(TK_MODE_DOUBLE);
        displayModeFellBack = false;
        tkInitDisplayMode(displayModeType);
    }
    EmptyTables();
}

void auxSwapBuffers(void) {
    tkSwapBuffers();
}

Display *auxXDisplay(void) {
    Display *display = nullptr;
    tkGetSystem(TK_SYSTEM_DISPLAY, &display);
    return display;
}

Window auxXWindow(void) {
    Window window = 0;
    tkGetSystem(TK_SYSTEM_WINDOW, &window);
    return window;
}

void auxSetOneColor(int index, float r, float g, float b) {
    tkSetOneColor(index, r, g, b);
}

void auxSetFogRamp(int levelBits, int blockBits) {
    tkSetFogRamp(levelBits, blockBits);
}

void auxSetGreyRamp(void) {
    tkSetGreyRamp();
}

void auxSetRGBMap(int size, const float *rgb) {
    tkSetRGBMap(size, rgb);
}

int auxGetColorMapSize(void) {
    return tkGetColorMapSize();
}

void auxGetMouseLoc(int *x, int *y) {
    tkGetMouseLoc(x, y);
}

namespace capsheet::aux {

// Entries past a table's count are never read: the counts alone empty them.
void ResetAux() {
    displayModeType = TK_MODE_RGB | TK_MODE_SINGLE;
    displayModeFellBack = false;
    EmptyTables();
}

} // namespace capsheet::aux
