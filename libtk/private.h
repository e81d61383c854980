/* SPDX-License-Identifier: MIT */
// private.h - the core's process-wide state and internal rules, shared by the
// units of libtk. All of it lives in the namespace capsheet::tk, so that none
// of these names meets a program's own, from the shared library or the
// archive; each variable is defined in the unit named beside it, and each
// unit that owns state puts it back to a fresh process's beside the
// definitions (ResetCore runs them all).
#ifndef CAPSHEET_TK_PRIVATE_H
#define CAPSHEET_TK_PRIVATE_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include <array>

#include "tk.h"

namespace capsheet::tk {

// The one window of the process; TkWindowState{} is the initial record, an RGB,
// single-buffered, direct 300 x 300 window at 0, 0. Handles are 0/null while
// absent: whatever releases one clears it, so nothing is released twice.
struct TkWindowState {
    int x = 0;                         // requested left edge on the root window
    int y = 0;                         // requested top edge
    int width = 300;                   // requested width; the event loop keeps the current one
    int height = 300;                  // likewise for the height
    unsigned int mode = 0;             // requested mode before creation, obtained mode after
    Window mainWindow = 0;             // the main window
    Window overlayWindow = 0;          // child overlay window, valid while mode has TK_MODE_OVERLAY
    XVisualInfo *mainVisual = nullptr; // from glXChooseVisual, owned, XFree at teardown
    XVisualInfo *overlayVisual = nullptr; // likewise for the overlay
    Colormap mainColormap = 0;            // colormap of the main window
    Colormap overlayColormap = 0;         // colormap of the overlay window
    GLXContext mainContext = nullptr;     // context of the main window
    GLXContext overlayContext = nullptr;  // context of the overlay window
};

// window.cpp: connection and window record.
extern Display *xDisplay; // open connection, null while closed
extern int xScreen;       // default screen of the connection
extern Window wRoot;      // root window of that screen
extern TkWindowState w;   // the window record; changed by window set-up and the event loop

// event.cpp: callback slots (null when unset) and event state.
extern TkSizeCallback ExposeFunc;
extern TkSizeCallback ReshapeFunc;
extern TkVoidCallback DisplayFunc;
extern TkKeyCallback KeyDownFunc;
extern TkMouseCallback MouseDownFunc;
extern TkMouseCallback MouseUpFunc;
extern TkMouseCallback MouseMoveFunc;
extern TkVoidCallback IdleFunc;
extern int lastEventType;     // X type of the last event acted on, -1 before any
extern int drawAllowFlag;     // 1 while the loop may call DisplayFunc; set by map/expose
extern Atom deleteWindowAtom; // "WM_DELETE_WINDOW" of the current connection
// Empties the eight callback slots, as teardown does.
void ResetCallbacks();
// Puts what the loop has seen (the last event's type, the permission to draw,
// the redraw a reshape spared) back to a fresh process's; the delete atom,
// which belongs to the connection, is left alone.
void ResetEventState();
// The whole event unit as in a fresh process: slots, event state, delete atom.
void ResetEvents();

// window.cpp: releases what remains of a main window that another client has
// destroyed, without touching the windows (the overlay went with it).
void ReleaseDestroyedWindow();
// Likewise for the overlay, the record then having no overlay; true when the
// main window turns out to have gone with it, all of it then released.
bool ReleaseDestroyedOverlay();

// cursor.cpp: the cursor table; only tkNewCursor fills it, teardown empties it.
struct TkCursorEntry {
    int id;        // the program's id for the cursor
    Cursor cursor; // the server's cursor
};
constexpr int kCursorCapacity = 32; // 31 are ever filed
extern std::array<TkCursorEntry, kCursorCapacity> cursors;
extern int cursorNum; // entries in use
// Empties the cursor table, as teardown does; the cursors go with the connection.
void ResetCursors();

// getset.cpp: color rules shared by colormaps, ramps and cursors.
unsigned short ConvertComponent(float component);
// The stored form of a color: components by ConvertComponent, flags DoRed|DoGreen|DoBlue.
XColor MakeColor(unsigned long pixel, float red, float green, float blue);
unsigned long ComposePixel(int entry, const XVisualInfo *visual);
// Whether the visual's colormaps have cells a client can write: GrayScale,
// PseudoColor and DirectColor.
bool HasWritableColormap(const XVisualInfo *visual);
// Loads a linear ramp into each channel of a DirectColor main colormap, so that
// a pixel shows the color its fields say, as on a TrueColor visual; then syncs.
void LoadLinearRamps();

// event.cpp: input translation (pure) and one pass of event handling.
int TranslateKeysym(KeySym keysym);           // key code, 0 when not delivered
int TranslateModifiers(unsigned int state);   // TK_MOD_* bits from a key state
int TranslateButton(unsigned int button);     // TK_BUTTON_* bit, 0 for others
int TranslateHeldButtons(unsigned int state); // TK_BUTTON_* bits from a pointer state
int DoNextEvent();                            // waits for one event; nonzero asks for a redraw

// window.cpp: the whole core put back to a fresh process's: the connection
// closed (tkCloseWindow, so call it while the server runs), then every unit's
// state as at start. For the tests and the fuzz target; a program never needs it.
void ResetCore();

} // namespace capsheet::tk

#endif // CAPSHEET_TK_PRIVATE_H
