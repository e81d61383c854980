/* SPDX-License-Identifier: MIT */
/*
 * aux.h - the auxiliary layer: a short interface for simple OpenGL programs
 * over the toolkit core. Window set-up with a single-to-double buffer
 * fallback, default reshape and expose handlers, key and mouse binding
 * tables, Escape bound to quitting, and the core's color, ramp and query
 * operations under aux names.
 *
 * Usable from C99 and C++. A program calls auxInitDisplayMode,
 * auxInitPosition and auxInitWindow, binds keys and buttons, and ends its
 * set-up with auxMainLoop.
 */
#ifndef CAPSHEET_AUX_H
#define CAPSHEET_AUX_H

#include <X11/Xlib.h>
#include <GL/gl.h>

#include "../libtk/tk.h"

#if defined(AUX_BUILDING_LIBRARY) && defined(__GNUC__)
#define AUX_API __attribute__((visibility("default")))
#else
#define AUX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Display-mode bits, the core's under aux names. */
#define AUX_MODE_RGB TK_MODE_RGB
#define AUX_MODE_INDEX TK_MODE_INDEX
#define AUX_MODE_SINGLE TK_MODE_SINGLE
#define AUX_MODE_DOUBLE TK_MODE_DOUBLE
#define AUX_MODE_DIRECT TK_MODE_DIRECT
#define AUX_MODE_INDIRECT TK_MODE_INDIRECT
#define AUX_MODE_ACCUM TK_MODE_ACCUM
#define AUX_MODE_ALPHA TK_MODE_ALPHA
#define AUX_MODE_DEPTH TK_MODE_DEPTH
#define AUX_MODE_OVERLAY TK_MODE_OVERLAY
#define AUX_MODE_STENCIL TK_MODE_STENCIL

/* Key codes as auxKeyFunc takes them; digits and letters are ASCII. */
#define AUX_KEY_RETURN TK_KEY_RETURN
#define AUX_KEY_ESCAPE TK_KEY_ESCAPE
#define AUX_KEY_SPACE TK_KEY_SPACE
#define AUX_KEY_LEFT TK_KEY_LEFT
#define AUX_KEY_UP TK_KEY_UP
#define AUX_KEY_RIGHT TK_KEY_RIGHT
#define AUX_KEY_DOWN TK_KEY_DOWN

/* Button bits for auxMouseFunc (right is 2, middle is 4). */
#define AUX_BUTTON_LEFT TK_BUTTON_LEFT
#define AUX_BUTTON_RIGHT TK_BUTTON_RIGHT
#define AUX_BUTTON_MIDDLE TK_BUTTON_MIDDLE

/* Color numbers into tkRGBMap: bit 0 red, bit 1 green, bit 2 blue. */
#define AUX_BLACK 0
#define AUX_RED 1
#define AUX_GREEN 2
#define AUX_YELLOW 3
#define AUX_BLUE 4
#define AUX_MAGENTA 5
#define AUX_CYAN 6
#define AUX_WHITE 7

/* Mouse event codes, also the mode argument of auxMouseFunc. */
#define AUX_EVENT_MOUSEDOWN 16
#define AUX_EVENT_MOUSEUP 32
#define AUX_EVENT_MOUSELOC 64

/* Indexes into AUX_EVENTREC.data; index 2 carries nothing. */
#define AUX_DATA_X 0
#define AUX_DATA_Y 1
#define AUX_DATA_STATUS 3

/* What a mouse binding receives: pointer position (top-left origin) and the matched button bit. */
typedef struct {
    GLint event;
    GLint data[4];
} AUX_EVENTREC;

/* Callback kinds of the auxiliary layer. */
typedef void (*AuxKeyCallback)(void);
typedef void (*AuxMouseCallback)(AUX_EVENTREC *event);
typedef void (*AuxSizeCallback)(int width, int height);
typedef void (*AuxVoidCallback)(void);

/* Records the display mode for auxInitWindow and its fallback. */
AUX_API void auxInitDisplayMode(unsigned int mode);
/* Records position and size for auxInitWindow. */
AUX_API void auxInitPosition(int x, int y, int width, int height);
/* Opens the window, retrying once double-buffered; installs handlers and Escape; 1 or 0. */
AUX_API int auxInitWindow(const char *title);
/* Binds a function to a key code; several bindings of one key all fire, in order. */
AUX_API void auxKeyFunc(int key, AuxKeyCallback func);
/* Binds a function to a button bit for mode 16 (down), 32 (up) or 64 (motion). */
AUX_API void auxMouseFunc(int button, int mode, AuxMouseCallback func);
/* Closes the window and ends the process with status 0. */
AUX_API TK_NORETURN void auxQuit(void);

/* Replaces the expose handler. */
AUX_API void auxExposeFunc(AuxSizeCallback func);
/* Installs func as expose handler and as reshape handler. */
AUX_API void auxReshapeFunc(AuxSizeCallback func);
/* Installs the function called on every pass of the loop (null: none). */
AUX_API void auxIdleFunc(AuxVoidCallback func);
/* Installs the display function and runs the event loop for ever. */
AUX_API TK_NORETURN void auxMainLoop(AuxVoidCallback func);
/* Closes the window and empties the four binding tables. */
AUX_API void auxCloseWindow(void);
/* Swaps the main window's buffers. */
AUX_API void auxSwapBuffers(void);
/* The X display connection, null before set-up. */
AUX_API Display *auxXDisplay(void);
/* The main window's X id. */
AUX_API Window auxXWindow(void);
/* Stores one color into the main colormap. */
AUX_API void auxSetOneColor(int index, float r, float g, float b);
/* Loads a blocked fog ramp into the main colormap. */
AUX_API void auxSetFogRamp(int levelBits, int blockBits);
/* Loads a linear grey ramp into the main colormap. */
AUX_API void auxSetGreyRamp(void);
/* Stores a planar RGB map of size entries into the main colormap. */
AUX_API void auxSetRGBMap(int size, const float *rgb);
/* Number of entries of the main colormap; 0 without a window. */
AUX_API int auxGetColorMapSize(void);
/* Writes the pointer position relative to the main window. */
AUX_API void auxGetMouseLoc(int *x, int *y);

#ifdef __cplusplus
}
#endif

#endif /* CAPSHEET_AUX_H */
