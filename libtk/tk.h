/* SPDX-License-Identifier: MIT */
/*
 * tk.h - the toolkit core: one OpenGL window per process on an X11/GLX
 * display, its event loop, colormaps, ramps, cursors and small queries.
 *
 * Usable from C99 and C++. Start with tkInitDisplayMode, tkInitPosition and
 * tkInitWindow; register callbacks; then run tkExec.
 */
#ifndef CAPSHEET_TK_H
#define CAPSHEET_TK_H

/* The version of the libraries these headers belong to (aux.h has it through tk.h). */
#define CAPSHEET_VERSION_MAJOR 1
#define CAPSHEET_VERSION_MINOR 0
#define CAPSHEET_VERSION_PATCH 3

#if defined(TK_BUILDING_LIBRARY) && defined(__GNUC__)
#define TK_API __attribute__((visibility("default")))
#else
#define TK_API
#endif

#if defined(__GNUC__)
#define TK_NORETURN __attribute__((noreturn))
#else
#define TK_NORETURN
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Display-mode bits (an unsigned int); RGB, SINGLE and DIRECT name absences. */
#define TK_MODE_RGB 0
#define TK_MODE_INDEX 1
#define TK_MODE_SINGLE 0
#define TK_MODE_DOUBLE 2
#define TK_MODE_DIRECT 0
#define TK_MODE_INDIRECT 4
#define TK_MODE_ACCUM 8
#define TK_MODE_ALPHA 0x10
#define TK_MODE_DEPTH 0x20
#define TK_MODE_OVERLAY 0x40
#define TK_MODE_STENCIL 0x200

/* Key codes handed to the key callback; digits and letters are their ASCII codes. */
#define TK_KEY_RETURN 13
#define TK_KEY_ESCAPE 27
#define TK_KEY_SPACE 32
#define TK_KEY_LEFT 37
#define TK_KEY_UP 38
#define TK_KEY_RIGHT 39
#define TK_KEY_DOWN 40

/* Button bits handed to the mouse callbacks (right is 2, middle is 4). */
#define TK_BUTTON_LEFT 1
#define TK_BUTTON_RIGHT 2
#define TK_BUTTON_MIDDLE 4

/* Modifier bits handed to the key callback. */
#define TK_MOD_SHIFT 1
#define TK_MOD_CONTROL 2

/* Selectors of tkGetSystem. */
#define TK_SYSTEM_DISPLAY 1
#define TK_SYSTEM_WINDOW 2

/* Callback kinds. Key and mouse callbacks return nonzero to ask for a redraw. */
typedef void (*TkSizeCallback)(int width, int height);
typedef void (*TkVoidCallback)(void);
typedef int (*TkKeyCallback)(int key, int modifiers);
typedef int (*TkMouseCallback)(int x, int y, int buttons);

/* The default 256-entry planar RGB map (reds, then greens, then blues). */
TK_API extern float colorMaps[768];
/* Eight basic colors as red-green-blue triples: bit 0 red, bit 1 green, bit 2 blue. */
TK_API extern float tkRGBMap[8][3];

/* Records the display mode that the next tkInitWindow asks for. */
TK_API void tkInitDisplayMode(unsigned int mode);
/* Records position and size for the next tkInitWindow; an existing window is not moved. */
TK_API void tkInitPosition(int x, int y, int width, int height);
/* Creates, maps and makes current the window; 1 on success, 0 after a message on stderr. */
TK_API int tkInitWindow(const char *title);
/* Releases the window's X and GLX resources and closes the connection; no-op when closed. */
TK_API void tkCloseWindow(void);
/* Closes the window and ends the process with status 0. */
TK_API TK_NORETURN void tkQuit(void);
/* Swaps the main window's buffers when a connection is open. */
TK_API void tkSwapBuffers(void);

/* Callback setters: each stores its argument (null clears) in its slot, at any time. */
TK_API void tkExposeFunc(TkSizeCallback func);
TK_API void tkReshapeFunc(TkSizeCallback func);
TK_API void tkDisplayFunc(TkVoidCallback func);
TK_API void tkKeyDownFunc(TkKeyCallback func);
TK_API void tkMouseDownFunc(TkMouseCallback func);
TK_API void tkMouseUpFunc(TkMouseCallback func);
TK_API void tkMouseMoveFunc(TkMouseCallback func);
TK_API void tkIdleFunc(TkVoidCallback func);

/* Runs the event loop for ever; ends the process with status 1 when there is no main window. */
TK_API TK_NORETURN void tkExec(void);

/* Number of entries of the main window's colormap; 0 without a window. */
TK_API int tkGetColorMapSize(void);
/* Stores the first size entries of a planar RGB map into the main colormap, then syncs. */
TK_API void tkSetRGBMap(int size, const float *rgb);
/* Stores entries 1 .. size-1 of a planar RGB map into a PseudoColor overlay, then syncs. */
TK_API void tkSetOverlayMap(int size, const float *rgb);
/* Stores one color into the main colormap, then syncs. */
TK_API void tkSetOneColor(int index, float r, float g, float b);
/* Loads a linear grey ramp into the whole main colormap, then syncs. */
TK_API void tkSetGreyRamp(void);
/* Loads 2^blockBits blocks of 2^levelBits greys into the main colormap, then syncs. */
TK_API void tkSetFogRamp(int levelBits, int blockBits);

/* Writes the pointer position relative to the main window (0, 0 when unknown). */
TK_API void tkGetMouseLoc(int *x, int *y);
/* Writes the Display pointer (selector 1) or the main Window id (selector 2) to out. */
TK_API void tkGetSystem(int selector, void *out);
/* Makes the main (0, 1) or overlay (0x40) context current; 1 on success, 0 otherwise. */
TK_API int tkSetWindowLevel(int level);

/* Files a 16x16 cursor under id; shape and mask are 32 bytes, colors 0..7 of tkRGBMap. */
TK_API void tkNewCursor(int id, const unsigned char *shape, const unsigned char *mask,
                        int foreground, int background, int hotX, int hotY);
/* Puts every cursor filed under id on the main window, in filing order. */
TK_API void tkSetCursor(int id);

#ifdef __cplusplus
}
#endif

#endif /* CAPSHEET_TK_H */
