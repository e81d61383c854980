/* SPDX-License-Identifier: MIT */
// xinput.h - driving and reading the test server from the test's own side.
//
// Input goes through the XTEST extension on any open connection, usually one of
// the test's own next to the toolkit's:
//
//   harness::Connection x;                                // XOpenDisplay(NULL)
//   ASSERT_TRUE(harness::WaitViewable(x, window));
//   harness::MovePointer(x, window, 10, 20);              // window coordinates
//   harness::TypeKey(x, XK_a, ControlMask);               // press and release
//   harness::ClickButton(x, Button3);
//
// Each input helper ends with XSync, so the server has queued the resulting
// events before it returns. Without a window manager, keys go to the window
// under the pointer: move the pointer into the window first (or FocusWindow).
// A keysym that sits on a key's shifted level gets Shift added (XK_A, XK_at).
//
// ErrorTrap catches X errors on one connection for its lifetime, e.g. to ask
// about a window that may be gone:
//   harness::ErrorTrap trap(x);
//   XGetWindowAttributes(x, id, &a);
//   if (trap.Caught()) ...        // syncs, then tells whether any error came
// Xlib has one error handler per process: do not keep a trap alive across
// tkInitWindow, which installs the toolkit's own (the trap's end would undo it).
//
// What the toolkit's own handler prints for an error, to compare with the
// captured stdout:
//   EXPECT_EQ(out, harness::ErrorReport(BadWindow, X_DestroyWindow, 0,
//                                       harness::ErrorText(x, BadWindow)));
#ifndef CAPSHEET_TESTS_HARNESS_XINPUT_H
#define CAPSHEET_TESTS_HARNESS_XINPUT_H

// gtest first: Xlib's None and Bool macros break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// A connection to the default display, closed at the end of its scope.
// Throws std::runtime_error when the display cannot be opened.
class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    Display *get() const { return display_; }
    operator Display *() const { return display_; }

  private:
    Display *display_;
};

// Replaces the process's X error handler while it lives; records the errors
// raised on its connection and passes others to the handler it replaced.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display *display);
    ~ErrorTrap(); // syncs, then restores the previous handler
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;
    // XSync, then: was any error caught so far? The error codes seen are in Errors().
    bool Caught();
    const std::vector<int> &Errors() const { return errors_; }

  private:
    static int Handle(Display *display, XErrorEvent *event);
    Display *display_;
    XErrorHandler previous_;
    ErrorTrap *outer_;
    std::vector<int> errors_;
};

// The toolkit's X error report of one error, its five parts as printed.
std::string ErrorReport(int code, int request, int minor, const std::string &text);
// The X library's text for an error code, as the report quotes it.
std::string ErrorText(Display *display, int code);

// Keyboard. Modifiers are X masks (ShiftMask, ControlMask, Mod1Mask), held by
// pressing Shift_L, Control_L and Alt_L around the key.
void KeyDown(Display *display, KeySym keysym, unsigned int modifiers = 0);
void KeyUp(Display *display, KeySym keysym, unsigned int modifiers = 0);
void TypeKey(Display *display, KeySym keysym, unsigned int modifiers = 0);

// Pointer buttons 1..5 (Button1 left, Button2 middle, Button3 right).
void ButtonDown(Display *display, unsigned int button);
void ButtonUp(Display *display, unsigned int button);
void ClickButton(Display *display, unsigned int button);

// Moves the pointer to (x, y) in the window's coordinates.
void MovePointer(Display *display, Window window, int x, int y);
// Gives the window the keyboard focus.
void FocusWindow(Display *display, Window window);

// Waits until the window exists and is viewable (mapped, and its ancestors
// too); the timeout is multiplied by the time scale (timing.h).
bool WaitViewable(Display *display, Window window,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Server state.
// The colors of the given cells of a colormap, in the order asked.
std::vector<XColor> QueryColors(Display *display, Colormap colormap,
                                const std::vector<unsigned long> &pixels);
// Every visual of a screen.
std::vector<XVisualInfo> Visuals(Display *display, int screen);
// The first visual of this class (and depth, unless -1) on the screen.
std::optional<XVisualInfo> FindVisual(Display *display, int screen, int visualClass,
                                      int depth = -1);
// The window's attributes, or nothing if it does not exist.
std::optional<XWindowAttributes> WindowAttributes(Display *display, Window window);
// The window's children, bottom to top; none if it does not exist.
std::vector<Window> Children(Display *display, Window window);
// The first viewable InputOutput child of the root, or 0: a program's window on
// a private server with no window manager.
Window ViewableTopLevel(Display *display);
// The first window anywhere under the root whose name (WM_NAME) is this, or 0.
Window FindNamedWindow(Display *display, const std::string &name);
// The state a window manager gave the window in WM_STATE (NormalState,
// IconicState, WithdrawnState), or -1 while it has none.
int WmState(Display *display, Window window);

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_XINPUT_H
