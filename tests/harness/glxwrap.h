/* SPDX-License-Identifier: MIT */
// glxwrap.h - GLX calls seen and steered from the test binary.
//
// Binaries registered with capsheet_add_xtest(... WRAP_GLX) are linked with
// -Wl,--wrap=<call> for glXChooseVisual, glXCreateContext, glXMakeCurrent,
// glXIsDirect, glXQueryExtension, glXGetConfig, glXDestroyContext and
// glXSwapBuffers (the CAPSHEET_GLX_INJECTED group of libtk/gl_calls.def).
// Every reference from the test's own objects and from the internal toolkit
// archives then lands in glxwrap.cpp, which records the call and passes it
// through to the real GLX unless an injection says otherwise. With WRAP_GL as
// well, the rest of the toolkit's GL and GLX calls (CAPSHEET_GL_COUNTED) land
// in glwrap.cpp, which only adds their names to the sequence. The shared
// libraries and production programs are untouched.
//
// Usage:
//   harness::glx::Inject().onlyDoubleBuffered = true;    // before the code under test
//   ... tkInitWindow("t") ...
//   EXPECT_EQ(harness::glx::Calls().chooseVisual.size(), 2u);
//   EXPECT_EQ(harness::glx::Calls().chooseVisual[0].attributes,
//             (std::vector<int>{3, 0, 4, 8, 1, 9, 1, 10, 1, 12, 1, 0}));
//
// A server without GLX (the 8-bit preset has every visual class and no GLX)
// can be given a stand-in, so that the toolkit's X side runs on any visual:
//   harness::glx::Inject().standIn = harness::glx::StandIn{PseudoColor, 8};
//
// harness::XServerTest resets both to pass-through and empty before and after
// each test (harness::glx::Reset() does it by hand). State lives in the
// process: a child made by child.h inherits the injections in force at the
// fork, and what it records stays in the child.
#ifndef CAPSHEET_TESTS_HARNESS_GLXWRAP_H
#define CAPSHEET_TESTS_HARNESS_GLXWRAP_H

// gtest first: Xlib's None and Bool macros break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harness::glx {

constexpr int kEveryCall = -1; // for the fail... counters below

// GLX answered without GLX: glXChooseVisual gives the screen's real visual of
// this class and depth (XGetVisualInfo), whatever the list; glXCreateContext a
// token that no GL call may see; glXQueryExtension, glXMakeCurrent and
// glXIsDirect True; glXGetConfig 1 for GLX_RGBA when rgba and 0 for every other
// attribute; glXDestroyContext and glXSwapBuffers nothing. The other
// injections still apply on top (a failing call, a forced config value).
struct StandIn {
    int visualClass = PseudoColor;
    int depth = 8;
    int colormapSize = 0; // nonzero: written over the visual's colormap_size
    bool rgba = false;
};

struct Injection {
    // glXChooseVisual answers NULL to any list without GLX_DOUBLEBUFFER: a
    // server whose visuals are all double-buffered.
    bool onlyDoubleBuffered = false;
    // glXChooseVisual answers a list asking for GLX_LEVEL 1 with the real visual
    // that overlayAttributes choose (level 0), so contexts and windows can be
    // made on it: a server with an overlay plane. Checked before
    // onlyDoubleBuffered.
    bool overlay = false;
    std::vector<int> overlayAttributes = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    // Appended to every other list before the real glXChooseVisual sees it (the
    // record keeps the list as passed), e.g. {GLX_X_VISUAL_TYPE, GLX_DIRECT_COLOR}:
    // a server whose chooser answers with a DirectColor visual.
    std::vector<int> addedAttributes;
    // glXQueryExtension returns False.
    bool noExtension = false;
    // glXCreateContext returns NULL without calling GLX: 0 never, kEveryCall
    // always, N > 0 only on the Nth call (counted from 1 since the last Reset).
    int failCreateContext = 0;
    // glXMakeCurrent returns False without calling GLX; counted like
    // failCreateContext, over every call (releases included).
    int failMakeCurrent = 0;
    // Nonzero: every glXMakeCurrent on this drawable returns False (for example
    // only the overlay window's).
    GLXDrawable failMakeCurrentOn = 0;
    // glXIsDirect returns False: a server that gives only indirect contexts.
    bool indirect = false;
    // glXGetConfig answers these attributes with these values (and Success)
    // for every visual, e.g. {{GLX_STENCIL_SIZE, 8}}.
    std::map<int, int> config;
    // Set: no call reaches the real GLX, the stand-in answers instead.
    std::optional<StandIn> standIn;
};

struct ChooseVisualCall {
    int screen;
    std::vector<int> attributes; // as passed, up to and including the None terminator
    bool answered;               // a visual was returned
    VisualID visualid;           // its id, 0 when none
};

struct CreateContextCall {
    VisualID visualid; // of the visual passed, 0 for NULL
    GLXContext share;
    bool direct;       // the direct flag as passed
    GLXContext result; // NULL when it failed or was made to fail
};

struct MakeCurrentCall {
    GLXDrawable drawable;
    GLXContext context;
    bool result;
};

struct Record {
    std::vector<ChooseVisualCall> chooseVisual;
    std::vector<CreateContextCall> createContext;
    std::vector<MakeCurrentCall> makeCurrent;
    std::vector<GLXContext> destroyContext; // contexts passed, NULL included
    std::vector<GLXDrawable> swapBuffers;   // drawables passed
    int queryExtension = 0;                 // number of calls
    int isDirect = 0;
    int getConfig = 0;
    // Every wrapped call by name, in order: "glXChooseVisual", "glXCreateContext", ...
    // (and "glViewport", ... in WRAP_GL binaries)
    std::vector<std::string> sequence;
};

// The injections in force; change fields directly.
Injection &Inject();
// What was called since the last Reset.
const Record &Calls();
// Every injection off, the record emptied, call counters back to 0.
void Reset();
// True while a wrapped call runs, e.g. to tell GLX's own X requests from the
// toolkit's.
bool InsideGlx();

// Adds a call to the sequence (glwrap.cpp's wraps).
void RecordCall(const char *call);

// The real glXChooseVisual (no record, no injection), e.g. to find a visual id.
XVisualInfo *RealChooseVisual(Display *display, int screen, int *attributes);

} // namespace harness::glx

#endif // CAPSHEET_TESTS_HARNESS_GLXWRAP_H
