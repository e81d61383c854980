// SPDX-License-Identifier: MIT
// xinput.cpp - XTEST input, an X error trap and readers of server state.
#include "xinput.h"

#include "timing.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace harness {
namespace {

// Live traps form a stack linked through outer_; the constructor pushes and the destructor pops,
// so traps must end in the reverse order of their creation.
ErrorTrap *activeTrap = nullptr; // innermost live trap
// The handler that was in force before the outermost trap; Handle passes on to it the errors that
// no live trap claims.
XErrorHandler originalHandler = nullptr;

struct ModifierKey {
    unsigned int mask;
    KeySym keysym;
};

// The keys pressed to hold each modifier mask.
constexpr ModifierKey kModifierKeys[] = {
    {ShiftMask, XK_Shift_L},
    {ControlMask, XK_Control_L},
    {Mod1Mask, XK_Alt_L},
};

KeyCode CodeFor(Display *display, KeySym keysym) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    // Xlib returns keycode 0 for a keysym that is on no key of the current mapping.
    if (code == 0) {
        throw std::runtime_error("no key produces keysym " + std::to_string(keysym));
    }
    return code;
}

// Adds Shift when the keysym lives on the key's second level only.
unsigned int NeededModifiers(Display *display, KeySym keysym, unsigned int modifiers) {
    KeyCode code = CodeFor(display, keysym);
    // With a usual layout XK_A finds the key whose first level is XK_a and second is XK_A, so
    // Shift is added; XK_a matches the first level and leaves the modifiers as given.
    if (XkbKeycodeToKeysym(display, code, 0, 0) != keysym &&
        XkbKeycodeToKeysym(display, code, 0, 1) == keysym) {
        modifiers |= ShiftMask;
    }
    return modifiers;
}

void FakeKey(Display *display, KeySym keysym, bool press) {
    // The last argument is a delay in milliseconds, and CurrentTime is 0, so the event is sent
    // without one.
    XTestFakeKeyEvent(display, CodeFor(display, keysym), press ? True : False, CurrentTime);
}

void SetModifiers(Display *display, unsigned int modifiers, bool press) {
    // Mask bits with no entry in the table are passed over silently.
    for (const ModifierKey &key : kModifierKeys) {
        if (modifiers & key.mask) {
            FakeKey(display, key.keysym, press);
        }
    }
}

// Depth first below the window; windows that vanish on the way are passed over.
Window FindNamedBelow(Display *display, Window window, const std::string &name) {
    for (Window child : Children(display, window)) {
        char *text = nullptr;
        bool named = false;
        if (XFetchName(display, child, &text) && text) {
            named = name == text;
            XFree(text);
        }
        // A match is returned without looking below it, so the outermost window of a name wins
        // over its own descendants.
        const Window found = named ? child : FindNamedBelow(display, child, name);
        if (found) {
            return found;
        }
    }
    return 0;
}

} // namespace

Connection::Connection() : display_(XOpenDisplay(nullptr)) {
    // A throw here means the destructor does not run, so XCloseDisplay is never given a null
    // display.
    if (!display_) {
        const char *name = std::getenv("DISPLAY");
        throw std::runtime_error(std::string("cannot open display ") + (name ? name : "(unset)"));
    }
}

Connection::~Connection() {
    XCloseDisplay(display_);
}

ErrorTrap::ErrorTrap(Display *display) : display_(display), outer_(activeTrap) {
    XSync(display_, False); // errors of earlier requests are not this trap's
    // For a nested trap this returns Handle itself, which is why only the outermost trap stores
    // originalHandler; otherwise Handle would end up calling itself.
    previous_ = XSetErrorHandler(&ErrorTrap::Handle);
    if (!outer_) {
        originalHandler = previous_;
    }
    activeTrap = this;
}

ErrorTrap::~ErrorTrap() {
    // Errors arrive asynchronously; the sync brings in those of requests made under this trap
    // while it is still the active one.
    XSync(display_, False);
    XSetErrorHandler(previous_);
    activeTrap = outer_;
}

bool ErrorTrap::Caught() {
    // Without the round trip, an error of a request still buffered or unanswered would be missed.
    // Errors are kept, so once true this stays true for the trap's life.
    XSync(display_, False);
    return !errors_.empty();
}

std::string ErrorReport(int code, int request, int minor, const std::string &text) {
    return "\nReceived X error!\n\tError code   : " + std::to_string(code) +
           "\n\tRequest code : " + std::to_string(request) +
           "\n\tMinor code   : " + std::to_string(minor) + "\n\n\tError text : '" + text + "'\n\n";
}

std::string ErrorText(Display *display, int code) {
    char text[80];
    XGetErrorText(display, code, text, sizeof text);
    return text;
}

// The innermost trap on the error's own display takes it, so with a trap on display A inside one
// on display B, an error from B goes to the outer trap. Xlib calls this while reading from the
// connection, so it must make no X requests itself.
int ErrorTrap::Handle(Display *display, XErrorEvent *event) {
    for (ErrorTrap *trap = activeTrap; trap; trap = trap->outer_) {
        if (trap->display_ == display) {
            trap->errors_.push_back(event->error_code);
            return 0;
        }
    }
    return originalHandler ? originalHandler(display, event) : 0;
}

// Modifiers go down before the key and come up after it in KeyUp, so the key's press and release
// both carry them. Give KeyUp the same modifiers, or some stay held on the server.
void KeyDown(Display *display, KeySym keysym, unsigned int modifiers) {
    SetModifiers(display, NeededModifiers(display, keysym, modifiers), true);
    FakeKey(display, keysym, true);
    XSync(display, False);
}

void KeyUp(Display *display, KeySym keysym, unsigned int modifiers) {
    FakeKey(display, keysym, false);
    SetModifiers(display, NeededModifiers(display, keysym, modifiers), false);
    XSync(display, False);
}

void TypeKey(Display *display, KeySym keysym, unsigned int modifiers) {
    KeyDown(display, keysym, modifiers);
    KeyUp(display, keysym, modifiers);
}

void ButtonDown(Display *display, unsigned int button) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XSync(display, False);
}

void ButtonUp(Display *display, unsigned int button) {
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void ClickButton(Display *display, unsigned int button) {
    ButtonDown(display, button);
    ButtonUp(display, button);
}

void MovePointer(Display *display, Window window, int x, int y) {
    int rootX = 0;
    int rootY = 0;
    Window child;
    // XTEST motion takes root coordinates, so the window's own x and y are translated first.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY,
                          &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
}

void FocusWindow(Display *display, Window window) {
    // The server answers with a BadMatch error if the window is not viewable, so wait for that
    // first, for instance with WaitViewable.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

// The state is checked before the clock, so a zero timeout still gets one look. A window that does
// not exist counts as not yet viewable and is polled until the deadline.
bool WaitViewable(Display *display, Window window, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
    for (;;) {
        std::optional<XWindowAttributes> attributes = WindowAttributes(display, window);
        if (attributes && attributes->map_state == IsViewable) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<XColor> QueryColors(Display *display, Colormap colormap,
                                const std::vector<unsigned long> &pixels) {
    std::vector<XColor> colors(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        colors[i].pixel = pixels[i];
    }
    // XQueryColors fills in the colour values for the pixels set above, so results keep the order
    // of the request; an empty list sends nothing.
    if (!colors.empty()) {
        XQueryColors(display, colormap, colors.data(), static_cast<int>(colors.size()));
    }
    return colors;
}

std::vector<XVisualInfo> Visuals(Display *display, int screen) {
    XVisualInfo pattern{};
    pattern.screen = screen;
    int count = 0;
    XVisualInfo *list = XGetVisualInfo(display, VisualScreenMask, &pattern, &count);
    // With no match the list is null and count 0, which gives an empty vector.
    std::vector<XVisualInfo> visuals(list, list + count);
    if (list) {
        XFree(list);
    }
    return visuals;
}

std::optional<XVisualInfo> FindVisual(Display *display, int screen, int visualClass, int depth) {
    for (const XVisualInfo &visual : Visuals(display, screen)) {
        // A negative depth accepts every depth; the first match in the order Xlib lists them is
        // returned.
        if (visual.c_class == visualClass && (depth < 0 || visual.depth == depth)) {
            return visual;
        }
    }
    return std::nullopt;
}

std::optional<XWindowAttributes> WindowAttributes(Display *display, Window window) {
    // A window that is already gone raises BadWindow, which would end the process under Xlib's
    // default handler; the trap turns it into nullopt.
    ErrorTrap trap(display);
    XWindowAttributes attributes{};
    Status ok = XGetWindowAttributes(display, window, &attributes);
    if (trap.Caught() || !ok) {
        return std::nullopt;
    }
    return attributes;
}

// Sets no trap of its own: a caller whose window may vanish must hold one, as FindNamedWindow
// does. A failed query gives an empty list.
std::vector<Window> Children(Display *display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        // XQueryTree lists children from the bottom of the stacking order to the top, so
        // ViewableTopLevel returns the lowest window that qualifies.
        result.assign(children, children + count);
    }
    if (children) {
        XFree(children);
    }
    return result;
}

Window ViewableTopLevel(Display *display) {
    for (Window child : Children(display, DefaultRootWindow(display))) {
        const std::optional<XWindowAttributes> a = WindowAttributes(display, child);
        if (a && a->map_state == IsViewable && a->c_class == InputOutput) {
            return child;
        }
    }
    return 0;
}

Window FindNamedWindow(Display *display, const std::string &name) {
    // One trap covers the whole recursive search, since a window may vanish between being listed
    // and being asked for its name or children.
    ErrorTrap trap(display);
    return FindNamedBelow(display, DefaultRootWindow(display), name);
}

// Gives -1 when the property is absent, has another type or format, or the window is gone.
int WmState(Display *display, Window window) {
    const Atom state = XInternAtom(display, "WM_STATE", False);
    ErrorTrap trap(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    int value = -1;
    if (XGetWindowProperty(display, window, state, 0, 2, False, state, &type, &format, &count,
                           &after, &data) == Success &&
        data && count >= 1 && format == 32) {
        // Xlib hands format 32 data over as an array of long, even where long has 64 bits, so
        // reading it as 32-bit integers would be wrong.
        value = static_cast<int>(reinterpret_cast<long *>(data)[0]);
    }
    if (data) {
        XFree(data);
    }
    return value;
}

} // namespace harness
