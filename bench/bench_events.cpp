// SPDX-License-Identifier: MIT
// bench_events.cpp - event-path micro-benchmarks on a real connection to the
// private Xvfb that bench/events starts for it: DoNextEvent dispatching each kind
// of event into the auxiliary layer's bindings, the bare XNextEvent beneath
// it, the motion dispatch and the key translation alone, and a 256-entry map
// loaded into an 8-bit PseudoColor colormap.
//
// Besides time, each benchmark reports per event (or per call) the heap
// allocations (a counting malloc in this binary), the GL and GLX calls that
// the toolkit makes (link-time wrappers) and the replies collected (through the
// xcb call every blocking Xlib request goes through).
//
// Run: bench/events, or by hand on a server whose screen 1 is 8-bit:
//   Xvfb :9 -screen 0 640x480x24 -screen 1 320x240x8 &
//   DISPLAY=:9 build-dir/bench/bench_events [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <dlfcn.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "aux.h"
#include "private.h"

// ---------------------------------------------------------------------------
// Counters. Relaxed atomics: the benchmark runs on one thread, but Mesa may
// allocate from threads of its own.

namespace {
std::atomic<unsigned long> allocationCount{0};
std::atomic<unsigned long> glCallCount{0};
std::atomic<unsigned long> replyWaitCount{0};

unsigned long Load(const std::atomic<unsigned long> &count) {
    return count.load(std::memory_order_relaxed);
}

void Add(std::atomic<unsigned long> &count) {
    count.fetch_add(1, std::memory_order_relaxed);
}

// What a benchmark counts besides time, summed over the parts it measures and
// reported per item as "<count>/<item>" (requests are the toolkit's own).
enum Count { kAllocations, kGlCalls, kReplies, kRequests, kCounts };
const char *const kCountNames[kCounts] = {"allocs", "gl_calls", "replies", "requests"};

class Tally {
  public:
    void Start() { start_ = Now(); }
    void Stop() {
        const auto now = Now();
        for (int i = 0; i < kCounts; ++i)
            sum_[i] += now[i] - start_[i];
    }
    void Report(benchmark::State &state, long items, const char *item,
                std::initializer_list<Count> counts) const {
        state.SetItemsProcessed(items);
        const double n = items ? static_cast<double>(items) : 1.0;
        for (Count count : counts)
            state.counters[std::string(kCountNames[count]) + "/" + item] =
                static_cast<double>(sum_[count]) / n;
    }

  private:
    static std::array<unsigned long, kCounts> Now() {
        return {Load(allocationCount), Load(glCallCount), Load(replyWaitCount),
                NextRequest(auxXDisplay())};
    }
    std::array<unsigned long, kCounts> start_{}, sum_{};
};
} // namespace

// A counting malloc: every allocation of the process passes here, the X
// library's, libxcb's and Mesa's as well as the toolkit's.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size) noexcept {
    Add(allocationCount);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept {
    Add(allocationCount);
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) noexcept {
    Add(allocationCount);
    return __libc_realloc(block, size);
}
}

// Every blocking Xlib request (XSync, XInternAtom, ...) collects its reply
// here. The X library also waits here on requests that have no reply (XSync
// waits a second time on its own request), so only a reply or an error counts.
namespace {
void CountResponse(const void *reply, xcb_generic_error_t **error) {
    if (reply || (error && *error))
        Add(replyWaitCount);
}
} // namespace

extern "C" void *xcb_wait_for_reply64(xcb_connection_t *c, uint64_t request,
                                      xcb_generic_error_t **error) {
    using Wait = void *(*)(xcb_connection_t *, uint64_t, xcb_generic_error_t **);
    static Wait real = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "xcb_wait_for_reply64"));
    void *reply = real(c, request, error);
    CountResponse(reply, error);
    return reply;
}

extern "C" void *xcb_wait_for_reply(xcb_connection_t *c, unsigned int request,
                                    xcb_generic_error_t **error) {
    using Wait = void *(*)(xcb_connection_t *, unsigned int, xcb_generic_error_t **);
    static Wait real = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "xcb_wait_for_reply"));
    void *reply = real(c, request, error);
    CountResponse(reply, error);
    return reply;
}

// The PseudoColor visual of the 8-bit screen, while the colormap benchmark
// lends it to the toolkit. That screen has no GL visuals, so meanwhile the
// GLX calls answer as a GLX that had this one would: an index visual, a
// context that no GL call sees. Window and colormap are the server's own.
namespace {
XVisualInfo *lentVisual = nullptr;
int lentContext; // its address is the context handed out

namespace lent {
XVisualInfo *glXChooseVisual(Display *display, int, int *) {
    int found = 0;
    return XGetVisualInfo(display, VisualIDMask, lentVisual, &found);
}
int glXGetConfig(Display *, XVisualInfo *, int, int *value) {
    *value = 0; // no GLX_RGBA, no buffers: an index visual
    return Success;
}
GLXContext glXCreateContext(Display *, XVisualInfo *, GLXContext, Bool) {
    return reinterpret_cast<GLXContext>(&lentContext);
}
Bool glXQueryExtension(Display *, int *, int *) {
    return True;
}
Bool glXMakeCurrent(Display *, GLXDrawable, GLXContext) {
    return True;
}
Bool glXIsDirect(Display *, GLXContext) {
    return True;
}
void glXDestroyContext(Display *, GLXContext) {}
void glXSwapBuffers(Display *, GLXDrawable) {}
} // namespace lent
} // namespace

// Wrappers for the GL and GLX entry points the toolkit's objects call; the
// link routes those calls here (--wrap, see CMakeLists.txt).
#define CAPSHEET_GL_COUNTED(type, name, parameters, arguments)                                     \
    extern "C" type __real_##name parameters;                                                      \
    extern "C" type __wrap_##name parameters {                                                     \
        Add(glCallCount);                                                                          \
        return __real_##name arguments;                                                            \
    }
#define CAPSHEET_GLX_INJECTED(type, name, parameters, arguments)                                   \
    extern "C" type __real_##name parameters;                                                      \
    extern "C" type __wrap_##name parameters {                                                     \
        Add(glCallCount);                                                                          \
        return (lentVisual ? lent::name : __real_##name)arguments;                                 \
    }
#include "gl_calls.def"

namespace {

// ---------------------------------------------------------------------------
// The toolkit window on the display given, and a second client that sends.

Display *sender = nullptr;
long bindingCalls = 0; // bound functions called, the dispatch's visible result

void OnKey() {
    ++bindingCalls;
}

void OnMouse(AUX_EVENTREC *event) {
    benchmark::DoNotOptimize(event->data[AUX_DATA_X]);
    ++bindingCalls;
}

void OnExpose(int width, int height) {
    benchmark::DoNotOptimize(width + height);
    ++bindingCalls;
}

// Opens the window the event benchmarks send to and handles its set-up's events.
bool OpenEventWindow() {
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_SINGLE | AUX_MODE_DEPTH);
    auxInitPosition(0, 0, 500, 500);
    if (!auxInitWindow("bench_events"))
        return false;
    XSync(auxXDisplay(), False);
    while (XPending(auxXDisplay()))
        DoNextEvent();
    return true;
}

bool OpenWindow() {
    if (!OpenEventWindow())
        return false;
    // A few bindings of each kind; each benchmark's events match exactly one.
    for (int key : {'a', 'b', 'c'})
        auxKeyFunc(key, OnKey);
    for (int mode : {AUX_EVENT_MOUSEDOWN, AUX_EVENT_MOUSEUP, AUX_EVENT_MOUSELOC})
        for (int button : {AUX_BUTTON_LEFT, AUX_BUTTON_RIGHT, AUX_BUTTON_MIDDLE})
            auxMouseFunc(button, mode, OnMouse);
    sender = XOpenDisplay(nullptr);
    return sender != nullptr;
}

constexpr int kBatch = 4000;    // events queued per benchmark iteration
constexpr int kEventBytes = 32; // size of an event on the wire
constexpr int kExposeRun = 4;   // Expose events per run, counts 3 .. 0

// Waits, outside the timed region, until the whole batch sits in the
// connection's socket, so that reading it is timed but waiting for it is not.
void AwaitBatch() {
    XSync(sender, False);
    int fd = ConnectionNumber(auxXDisplay());
    for (int tries = 0; tries < 1000; ++tries) {
        int queued = 0;
        if (ioctl(fd, FIONREAD, &queued) == 0 && queued >= kBatch * kEventBytes)
            return;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 1);
    }
}

XEvent Prototype(int type) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.xany.window = auxXWindow();
    return event;
}

// An input event: root and same_screen stand at the same place in the key,
// button and motion records.
XEvent InputPrototype(int type) {
    XEvent event = Prototype(type);
    event.xkey.root = DefaultRootWindow(auxXDisplay());
    event.xkey.same_screen = True;
    return event;
}

// Sends a batch of one input event, changed by vary before each send.
template <typename Vary> void Queue(int type, long mask, Vary vary) {
    XEvent event = InputPrototype(type);
    for (int i = 0; i < kBatch; ++i) {
        vary(event, i);
        XSendEvent(sender, auxXWindow(), False, mask, &event);
    }
    AwaitBatch();
}

void QueueMotion() {
    Queue(MotionNotify, PointerMotionMask, [](XEvent &event, int i) {
        event.xmotion.state = Button1Mask;
        event.xmotion.x = i % 500;
        event.xmotion.y = i / 500;
    });
}

void QueueKeyPress() {
    const KeyCode a = XKeysymToKeycode(sender, XK_a);
    Queue(KeyPress, KeyPressMask, [a](XEvent &event, int) { event.xkey.keycode = a; });
}

void QueueButtonPress() {
    Queue(ButtonPress, ButtonPressMask, [](XEvent &event, int i) {
        event.xbutton.button = Button1;
        event.xbutton.x = i % 500;
    });
}

// Runs of Exposes with counts 3 .. 0, each run led by a KeyRelease, which
// DoNextEvent ignores: without it the compression would merge the runs.
// (An empty event mask sends it to the window's creator, the toolkit.)
void QueueExposeRuns() {
    XEvent expose = Prototype(Expose);
    expose.xexpose.width = 500;
    expose.xexpose.height = 500;
    XEvent separator = InputPrototype(KeyRelease);
    for (int run = 0; run < kBatch / (kExposeRun + 1); ++run) {
        XSendEvent(sender, auxXWindow(), False, NoEventMask, &separator);
        for (int count = kExposeRun - 1; count >= 0; --count) {
            expose.xexpose.count = count;
            XSendEvent(sender, auxXWindow(), False, ExposureMask, &expose);
        }
    }
    AwaitBatch();
}

// Times the handling of one queued batch per iteration. Dispatch goes on
// until the batch's expected number of bound functions has been called:
// one per event, one per Expose run.
template <typename Queue>
void DispatchBatches(benchmark::State &state, Queue queue, int calledPerBatch,
                     int countedPerBatch = kBatch) {
    Tally tally;
    long events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        queue();
        long target = bindingCalls + calledPerBatch;
        state.ResumeTiming();
        tally.Start();
        while (bindingCalls < target)
            benchmark::DoNotOptimize(DoNextEvent());
        tally.Stop();
        events += countedPerBatch;
    }
    tally.Report(state, events, "event", {kAllocations, kGlCalls, kReplies});
}

void BM_DoNextEvent_MotionNotify(benchmark::State &state) {
    DispatchBatches(state, QueueMotion, kBatch);
}
BENCHMARK(BM_DoNextEvent_MotionNotify);

void BM_DoNextEvent_KeyPress(benchmark::State &state) {
    DispatchBatches(state, QueueKeyPress, kBatch);
}
BENCHMARK(BM_DoNextEvent_KeyPress);

void BM_DoNextEvent_ButtonPress(benchmark::State &state) {
    DispatchBatches(state, QueueButtonPress, kBatch);
}
BENCHMARK(BM_DoNextEvent_ButtonPress);

// Each run of four Exposes costs one call of the expose handler. A counting
// handler stands in for the default one (which does nothing) so that the end
// of the batch can be seen. Only the Expose events count as items.
void BM_DoNextEvent_ExposeRun(benchmark::State &state) {
    auxExposeFunc(OnExpose);
    constexpr int runs = kBatch / (kExposeRun + 1);
    DispatchBatches(state, QueueExposeRuns, runs, runs * kExposeRun);
}
BENCHMARK(BM_DoNextEvent_ExposeRun);

// The floor beneath DoNextEvent: the same motion batch read with XNextEvent alone.
void BM_XNextEvent_MotionNotify(benchmark::State &state) {
    Tally tally;
    long events = 0;
    XEvent event;
    for (auto _ : state) {
        state.PauseTiming();
        QueueMotion();
        state.ResumeTiming();
        tally.Start();
        for (int i = 0; i < kBatch; ++i) {
            XNextEvent(auxXDisplay(), &event);
            benchmark::DoNotOptimize(event.xmotion.x);
        }
        tally.Stop();
        events += kBatch;
    }
    tally.Report(state, events, "event", {kAllocations});
}
BENCHMARK(BM_XNextEvent_MotionNotify);

// The auxiliary layer's motion dispatch alone, entered through the core's
// slot as DoNextEvent enters it: left button held, three location bindings.
void BM_MouseMoveDispatch(benchmark::State &state) {
    Tally tally;
    tally.Start();
    int x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MouseMoveFunc(x, 10, TK_BUTTON_LEFT));
        x = (x + 1) & 511;
    }
    tally.Stop();
    tally.Report(state, static_cast<long>(state.iterations()), "event", {kAllocations});
}
BENCHMARK(BM_MouseMoveDispatch);

// The key translation alone, over delivered and dropped keysyms alike.
void BM_TranslateKeysym(benchmark::State &state) {
    static const std::array<KeySym, 16> keysyms = {
        XK_a, XK_Z,   XK_5,  XK_space,  XK_Return, XK_Escape, XK_Left,        XK_Down,
        XK_q, XK_Tab, XK_F1, XK_exclam, XK_KP_1,   XK_Delete, XK_bracketleft, XK_9};
    Tally tally;
    tally.Start();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranslateKeysym(keysyms[i]));
        i = (i + 1) % keysyms.size();
    }
    tally.Stop();
    tally.Report(state, static_cast<long>(state.iterations()), "key", {kAllocations});
}
BENCHMARK(BM_TranslateKeysym);

// What a KeyPress costs before the table: the X library's keysym lookup.
void BM_XLookupString_TranslateKeysym(benchmark::State &state) {
    XEvent event = Prototype(KeyPress);
    event.xkey.display = auxXDisplay();
    event.xkey.keycode = XKeysymToKeycode(auxXDisplay(), XK_a);
    char text[1000];
    KeySym keysym;
    XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
    Tally tally;
    tally.Start();
    for (auto _ : state) {
        XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        benchmark::DoNotOptimize(TranslateKeysym(keysym));
    }
    tally.Stop();
    tally.Report(state, static_cast<long>(state.iterations()), "key", {kAllocations});
}
BENCHMARK(BM_XLookupString_TranslateKeysym);

// The name of screen 1 of the display of this name.
std::string ScreenOne(const std::string &name) {
    const size_t colon = name.rfind(':');
    const size_t dot = name.find('.', colon == std::string::npos ? 0 : colon);
    return name.substr(0, dot) + ".1";
}

// tkSetRGBMap(256, colorMaps) into the AllocAll colormap of a color-index
// window on the 8-bit PseudoColor visual of screen 1, made by the toolkit
// with that visual lent to it, in place of the event benchmarks' window.
void BM_SetRGBMap_PseudoColor256(benchmark::State &state) {
    XVisualInfo templ;
    templ.screen = 1;
    templ.depth = 8;
    templ.c_class = PseudoColor;
    int found = 0;
    XVisualInfo *pseudo = XGetVisualInfo(
        auxXDisplay(), VisualScreenMask | VisualDepthMask | VisualClassMask, &templ, &found);
    if (!pseudo || pseudo->colormap_size < 256) {
        state.SkipWithError("no 8-bit PseudoColor visual on screen 1");
        if (pseudo)
            XFree(pseudo);
        return;
    }
    const std::string display = DisplayString(auxXDisplay());
    auxCloseWindow();
    lentVisual = pseudo;
    setenv("DISPLAY", ScreenOne(display).c_str(), 1);
    auxInitDisplayMode(AUX_MODE_INDEX | AUX_MODE_SINGLE);
    if (!auxInitWindow("bench_events")) {
        state.SkipWithError("no color-index window on screen 1");
    } else {
        Tally tally;
        for (auto _ : state) {
            tally.Start();
            tkSetRGBMap(256, colorMaps);
            tally.Stop();
        }
        tally.Report(state, static_cast<long>(state.iterations()), "call",
                     {kReplies, kRequests, kAllocations});

        // The load must have happened: cell 57 of the default table is (0, 9252, 0).
        XWindowAttributes attributes;
        XGetWindowAttributes(auxXDisplay(), auxXWindow(), &attributes);
        XColor cell;
        cell.pixel = 57;
        XQueryColor(auxXDisplay(), attributes.colormap, &cell);
        if (cell.red != 0 || cell.green != 9252 || cell.blue != 0)
            state.SkipWithError("cell 57 was not loaded");
        auxCloseWindow();
    }
    lentVisual = nullptr;
    XFree(pseudo);
    setenv("DISPLAY", display.c_str(), 1);
    if (!OpenEventWindow())
        state.SkipWithError("cannot open the toolkit window again");
}
BENCHMARK(BM_SetRGBMap_PseudoColor256);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!OpenWindow()) {
        std::fprintf(stderr, "bench_events: cannot open the toolkit window\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(sender);
    auxCloseWindow();
    return 0;
}
