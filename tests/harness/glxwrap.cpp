// SPDX-License-Identifier: MIT
// glxwrap.cpp - the __wrap_ side of the linker's --wrap for GLX calls.
// Linked only into test binaries that ask for WRAP_GLX; see glxwrap.h.
#include "glxwrap.h"

// Stands between the code under test and GLX: each __wrap_ function notes its call in record,
// consults injection, and then either answers by itself or calls its __real_ counterpart. Tests
// set injection through Inject before the calls and read record through Calls afterwards. The
// create and make-current counters decide which numbered call fails, and Reset clears them with
// both objects. The macros here turn gl_calls.def into declarations of the __real_ functions for
// the injected group only and drop the counted group.
#define CAPSHEET_GLX_INJECTED(type, name, parameters, arguments)                                   \
    extern "C" type __real_##name parameters;
#define CAPSHEET_GL_COUNTED(type, name, parameters, arguments)
#include "gl_calls.def"

namespace harness::glx {
namespace {

Injection injection;
Record record;
int createContextCount = 0;
int makeCurrentCount = 0;
// A depth rather than a flag, so that a wrapped call made within another does not end the outer
// one's extent. Reset leaves it alone, since the Inside objects balance it.
int insideDepth = 0;

// Marks the extent of one wrapped call.
struct Inside {
    Inside() { ++insideDepth; }
    ~Inside() { --insideDepth; }
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;
};

// Attributes that stand alone in a list; every other one is followed by a value.
bool IsBooleanAttribute(int attribute) {
    return attribute == GLX_USE_GL || attribute == GLX_RGBA || attribute == GLX_DOUBLEBUFFER ||
           attribute == GLX_STEREO;
}

// Copies a list up to and including its None. A value of 0 (GLX_LEVEL, 0) is not
// the terminator, so the list is walked attribute by attribute.
std::vector<int> CopyAttributes(const int *list) {
    std::vector<int> copy;
    if (!list) {
        return copy;
    }
    constexpr size_t kSanityLimit = 512;
    size_t i = 0;
    while (i < kSanityLimit) {
        // For {3, 0, 4, 8, 1, 0}, 3 (GLX_LEVEL) takes the first 0 as its value, 4 (GLX_RGBA)
        // stands alone, 8 takes 1, and the last 0, met in an attribute's place, ends the copy.
        int attribute = list[i++];
        copy.push_back(attribute);
        if (attribute == None) {
            break;
        }
        if (!IsBooleanAttribute(attribute)) {
            copy.push_back(list[i++]);
        }
    }
    return copy;
}

bool Has(const std::vector<int> &attributes, int wanted, int *value = nullptr) {
    // Steps over values as CopyAttributes does, so in {GLX_DEPTH_SIZE, 5, None} the 5 is not
    // mistaken for GLX_DOUBLEBUFFER, which has the same number.
    for (size_t i = 0; i < attributes.size() && attributes[i] != None; ++i) {
        if (attributes[i] == wanted) {
            if (value && i + 1 < attributes.size()) {
                *value = attributes[i + 1];
            }
            return true;
        }
        if (!IsBooleanAttribute(attributes[i])) {
            ++i;
        }
    }
    return false;
}

// The stand-in's answer to glXChooseVisual.
XVisualInfo *StandInVisual(Display *display, int screen, const StandIn &standIn) {
    XVisualInfo wanted{};
    wanted.screen = screen;
    wanted.c_class = standIn.visualClass;
    wanted.depth = standIn.depth;
    int count = 0;
    // Gives NULL when the screen has no visual of this class and depth. Otherwise the first match
    // serves as the answer, and the caller frees it with XFree, as it would the real call's.
    XVisualInfo *found = XGetVisualInfo(
        display, VisualScreenMask | VisualClassMask | VisualDepthMask, &wanted, &count);
    if (found && standIn.colormapSize) {
        found->colormap_size = standIn.colormapSize;
    }
    return found;
}

int standInContext; // its address is the one context the stand-in hands out

bool Hits(int setting, int count) {
    // A setting of 2 matches the second call only. The callers raise their counter before asking,
    // so the first call has count 1.
    return setting == kEveryCall || (setting > 0 && setting == count);
}

} // namespace

Injection &Inject() {
    return injection;
}

const Record &Calls() {
    return record;
}

void Reset() {
    // Assigned in place, so references obtained earlier from Inject and Calls stay valid and show
    // the cleared state.
    injection = Injection{};
    record = Record{};
    createContextCount = 0;
    makeCurrentCount = 0;
}

void RecordCall(const char *call) {
    // Adds the name without touching insideDepth, so a call recorded this way does not by itself
    // make InsideGlx true.
    record.sequence.emplace_back(call);
}

bool InsideGlx() {
    return insideDepth > 0;
}

XVisualInfo *RealChooseVisual(Display *display, int screen, int *attributes) {
    return __real_glXChooseVisual(display, screen, attributes);
}

} // namespace harness::glx

using namespace harness::glx;

extern "C" {

void capsheet_harness_glx_reset() {
    Reset();
}

XVisualInfo *__wrap_glXChooseVisual(Display *dpy, int screen, int *attribList) {
    const Inside inside;
    record.sequence.emplace_back("glXChooseVisual");
    ChooseVisualCall call{screen, CopyAttributes(attribList), false, 0};
    int level = 0;
    XVisualInfo *result = nullptr;
    if (injection.standIn) {
        result = StandInVisual(dpy, screen, *injection.standIn);
    } else if (injection.overlay && Has(call.attributes, GLX_LEVEL, &level) && level == 1) {
        // This list goes to GLX as it is, so overlayAttributes must carry its own None, unlike
        // addedAttributes.
        std::vector<int> overlay = injection.overlayAttributes;
        result = __real_glXChooseVisual(dpy, screen, overlay.data());
    } else if (injection.onlyDoubleBuffered && !Has(call.attributes, GLX_DOUBLEBUFFER)) {
        result = nullptr;
    } else if (!injection.addedAttributes.empty() && !call.attributes.empty()) {
        // Drops the final None, appends the additions and ends the list again: {GLX_RGBA, None}
        // with {GLX_X_VISUAL_TYPE, GLX_DIRECT_COLOR} added becomes {GLX_RGBA, GLX_X_VISUAL_TYPE,
        // GLX_DIRECT_COLOR, None}.
        std::vector<int> list(call.attributes.begin(), call.attributes.end() - 1);
        list.insert(list.end(), injection.addedAttributes.begin(), injection.addedAttributes.end());
        list.push_back(None);
        result = __real_glXChooseVisual(dpy, screen, list.data());
    } else {
        result = __real_glXChooseVisual(dpy, screen, attribList);
    }
    call.answered = result != nullptr;
    call.visualid = result ? result->visualid : 0;
    record.chooseVisual.push_back(std::move(call));
    return result;
}

GLXContext __wrap_glXCreateContext(Display *dpy, XVisualInfo *vis, GLXContext shareList,
                                   Bool direct) {
    const Inside inside;
    record.sequence.emplace_back("glXCreateContext");
    ++createContextCount;
    GLXContext result = nullptr;
    if (Hits(injection.failCreateContext, createContextCount)) {
        result = nullptr;
    } else if (injection.standIn) {
        // A non-null token, the same for each context. The other wraps keep it from real GLX only
        // while standIn is set, so standIn must stay set as long as such a context is in use.
        result = reinterpret_cast<GLXContext>(&standInContext);
    } else {
        result = __real_glXCreateContext(dpy, vis, shareList, direct);
    }
    record.createContext.push_back({vis ? vis->visualid : 0, shareList, direct != False, result});
    return result;
}

Bool __wrap_glXMakeCurrent(Display *dpy, GLXDrawable drawable, GLXContext ctx) {
    const Inside inside;
    record.sequence.emplace_back("glXMakeCurrent");
    ++makeCurrentCount;
    Bool result = False;
    // The test against 0 keeps an unset failMakeCurrentOn from matching releases, which pass None
    // (0) as the drawable. A call failed here never reaches GLX, so the context that was current
    // stays current.
    bool fail = Hits(injection.failMakeCurrent, makeCurrentCount) ||
                (injection.failMakeCurrentOn != 0 && drawable == injection.failMakeCurrentOn);
    if (!fail) {
        result = injection.standIn ? True : __real_glXMakeCurrent(dpy, drawable, ctx);
    }
    record.makeCurrent.push_back({drawable, ctx, result != False});
    return result;
}

Bool __wrap_glXIsDirect(Display *dpy, GLXContext ctx) {
    const Inside inside;
    record.sequence.emplace_back("glXIsDirect");
    ++record.isDirect;
    // The real call is made even when indirect is set; only its answer is replaced.
    Bool result = injection.standIn ? True : __real_glXIsDirect(dpy, ctx);
    return injection.indirect ? False : result;
}

Bool __wrap_glXQueryExtension(Display *dpy, int *errorBase, int *eventBase) {
    const Inside inside;
    record.sequence.emplace_back("glXQueryExtension");
    ++record.queryExtension;
    if (injection.noExtension) {
        return False;
    }
    if (injection.standIn) {
        return True;
    }
    return __real_glXQueryExtension(dpy, errorBase, eventBase);
}

int __wrap_glXGetConfig(Display *dpy, XVisualInfo *vis, int attrib, int *value) {
    const Inside inside;
    record.sequence.emplace_back("glXGetConfig");
    ++record.getConfig;
    auto forced = injection.config.find(attrib);
    if (forced != injection.config.end()) {
        *value = forced->second;
        return Success;
    }
    if (injection.standIn) {
        *value = attrib == GLX_RGBA && injection.standIn->rgba ? 1 : 0;
        return Success;
    }
    return __real_glXGetConfig(dpy, vis, attrib, value);
}

void __wrap_glXDestroyContext(Display *dpy, GLXContext ctx) {
    const Inside inside;
    record.sequence.emplace_back("glXDestroyContext");
    record.destroyContext.push_back(ctx);
    if (!injection.standIn) {
        __real_glXDestroyContext(dpy, ctx);
    }
}

void __wrap_glXSwapBuffers(Display *dpy, GLXDrawable drawable) {
    const Inside inside;
    record.sequence.emplace_back("glXSwapBuffers");
    record.swapBuffers.push_back(drawable);
    if (!injection.standIn) {
        __real_glXSwapBuffers(dpy, drawable);
    }
}

} // extern "C"
