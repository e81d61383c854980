// SPDX-License-Identifier: MIT
// bench_events.cpp - event-path micro-benchmarks on a real connection to a
// private Xvfb that the binary starts itself: DoNextEvent dispatching each kind
// of event into the auxiliary layer's bindings, the bare XNextEvent beneath
// it, the motion dispatch and the key translation alone, and a 256-entry map
// loaded into an 8-bit PseudoColor colormap.
//
// Besides time, each benchmark reports per event (or per call) the heap
// allocations (a counting malloc in this binary), the GL and GLX calls that
// the toolkit makes (link-time wrappers) and the replies collected (through the
// xcb call every blocking Xlib request goes through).
//
// Run: build-dir/bench/bench_events [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "private.h"
#include "auxprivate.h"

// The layers' state under the names the layers use.
using namespace capsheet::tk;
using namespace capsheet::aux;

// ---------------------------------------------------------------------------
// Counters. Relaxed atomics: the benchmark runs on one thread, but Mesa may
// allocate from threads of its own.

namespace {
std::atomic<unsigned long> allocationCount{0};
std::atomic<unsigned long> glCallCount{0};
std::atomic<unsigned long> replyWaitCount{0};

void CountGlCall() {
    glCallCount.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// A counting malloc: every allocation of the process passes here, the X
// library's, libxcb's and Mesa's as well as the toolkit's.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size) noexcept {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) noexcept {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
}

// Every blocking Xlib request (XSync, XInternAtom, ...) collects its reply
// here. The X library also waits here on requests that have no reply (XSync
// waits a second time on its own request), so only a reply or an error counts.
namespace {
void CountResponse(const void *reply, xcb_generic_error_t **error) {
    if (reply || (error && *error))
        replyWaitCount.fetch_add(1, std::memory_order_relaxed);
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

// Wrappers for the GL and GLX entry points the toolkit's objects call; the
// link routes those calls here (--wrap, see CMakeLists.txt).
extern "C" {
Bool __real_glXQueryExtension(Display *display, int *errorBase, int *eventBase);
XVisualInfo *__real_glXChooseVisual(Display *display, int screen, int *attributes);
int __real_glXGetConfig(Display *display, XVisualInfo *visual, int attribute, int *value);
Bool __real_glXIsDirect(Display *display, GLXContext context);
GLXContext __real_glXCreateContext(Display *display, XVisualInfo *visual, GLXContext share,
                                   Bool direct);
Bool __real_glXMakeCurrent(Display *display, GLXDrawable drawable, GLXContext context);
void __real_glXDestroyContext(Display *display, GLXContext context);
void __real_glXSwapBuffers(Display *display, GLXDrawable drawable);
GLXContext __real_glXGetCurrentContext(void);
void __real_glFlush(void);
void __real_glFinish(void);
void __real_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void __real_glMatrixMode(GLenum mode);
void __real_glLoadIdentity(void);
void __real_glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                    GLdouble zFar);
void __real_glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void __real_glClearIndex(GLfloat index);
void __real_glReadBuffer(GLenum mode);
void __real_glDrawBuffer(GLenum mode);
void __real_glGetIntegerv(GLenum name, GLint *value);
const GLubyte *__real_glGetString(GLenum name);

Bool __wrap_glXQueryExtension(Display *display, int *errorBase, int *eventBase) {
    CountGlCall();
    return __real_glXQueryExtension(display, errorBase, eventBase);
}
XVisualInfo *__wrap_glXChooseVisual(Display *display, int screen, int *attributes) {
    CountGlCall();
    return __real_glXChooseVisual(display, screen, attributes);
}
int __wrap_glXGetConfig(Display *display, XVisualInfo *visual, int attribute, int *value) {
    CountGlCall();
    return __real_glXGetConfig(display, visual, attribute, value);
}
Bool __wrap_glXIsDirect(Display *display, GLXContext context) {
    CountGlCall();
    return __real_glXIsDirect(display, context);
}
GLXContext __wrap_glXCreateContext(Display *display, XVisualInfo *visual, GLXContext share,
                                   Bool direct) {
    CountGlCall();
    return __real_glXCreateContext(display, visual, share, direct);
}
Bool __wrap_glXMakeCurrent(Display *display, GLXDrawable drawable, GLXContext context) {
    CountGlCall();
    return __real_glXMakeCurrent(display, drawable, context);
}
void __wrap_glXDestroyContext(Display *display, GLXContext context) {
    CountGlCall();
    __real_glXDestroyContext(display, context);
}
void __wrap_glXSwapBuffers(Display *display, GLXDrawable drawable) {
    CountGlCall();
    __real_glXSwapBuffers(display, drawable);
}
GLXContext __wrap_glXGetCurrentContext(void) {
    CountGlCall();
    return __real_glXGetCurrentContext();
}
void __wrap_glFlush(void) {
    CountGlCall();
    __real_glFlush();
}
void __wrap_glFinish(void) {
    CountGlCall();
    __real_glFinish();
}
void __wrap_glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    CountGlCall();
    __real_glViewport(x, y, width, height);
}
void __wrap_glMatrixMode(GLenum mode) {
    CountGlCall();
    __real_glMatrixMode(mode);
}
void __wrap_glLoadIdentity(void) {
    CountGlCall();
    __real_glLoadIdentity();
}
void __wrap_glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                    GLdouble zFar) {
    CountGlCall();
    __real_glOrtho(left, right, bottom, top, zNear, zFar);
}
void __wrap_glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    CountGlCall();
    __real_glClearColor(red, green, blue, alpha);
}
void __wrap_glClearIndex(GLfloat index) {
    CountGlCall();
    __real_glClearIndex(index);
}
void __wrap_glReadBuffer(GLenum mode) {
    CountGlCall();
    __real_glReadBuffer(mode);
}
void __wrap_glDrawBuffer(GLenum mode) {
    CountGlCall();
    __real_glDrawBuffer(mode);
}
void __wrap_glGetIntegerv(GLenum name, GLint *value) {
    CountGlCall();
    __real_glGetIntegerv(name, value);
}
const GLubyte *__wrap_glGetString(GLenum name) {
    CountGlCall();
    return __real_glGetString(name);
}
}

namespace {

// ---------------------------------------------------------------------------
// The private server, the toolkit window and a second client that sends.

pid_t serverPid = -1;
Display *sender = nullptr;
long bindingCalls = 0; // bound functions called, the dispatch's visible result

bool StartServer() {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    serverPid = fork();
    if (serverPid < 0)
        return false;
    if (serverPid == 0) {
        close(fds[0]);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        std::string fd = std::to_string(fds[1]);
        // Screen 1 is 8-bit, whose default visual is PseudoColor.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
               "0", "640x480x24", "-screen", "1", "320x240x8", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void StopServer() {
    if (serverPid > 0) {
        kill(serverPid, SIGTERM);
        waitpid(serverPid, nullptr, 0);
        serverPid = -1;
    }
}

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

// Dispatches until the server's events queued so far have all been handled.
void Drain() {
    XSync(xDisplay, False);
    while (XPending(xDisplay))
        DoNextEvent();
}

bool OpenWindow() {
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_SINGLE | AUX_MODE_DEPTH);
    auxInitPosition(0, 0, 500, 500);
    if (!auxInitWindow("bench_events"))
        return false;
    // A few bindings of each kind; each benchmark's events match exactly one.
    for (int key : {'a', 'b', 'c'})
        auxKeyFunc(key, OnKey);
    for (int mode : {AUX_EVENT_MOUSEDOWN, AUX_EVENT_MOUSEUP, AUX_EVENT_MOUSELOC})
        for (int button : {AUX_BUTTON_LEFT, AUX_BUTTON_RIGHT, AUX_BUTTON_MIDDLE})
            auxMouseFunc(button, mode, OnMouse);
    sender = XOpenDisplay(nullptr);
    if (!sender)
        return false;
    Drain();
    return true;
}

constexpr int kBatch = 4000;    // events queued per benchmark iteration
constexpr int kEventBytes = 32; // size of an event on the wire
constexpr int kExposeRun = 4;   // Expose events per run, counts 3 .. 0

// Waits, outside the timed region, until the whole batch sits in the
// connection's socket, so that reading it is timed but waiting for it is not.
void AwaitBatch() {
    XSync(sender, False);
    int fd = ConnectionNumber(xDisplay);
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
    event.xany.window = w.mainWindow;
    return event;
}

void QueueMotion() {
    XEvent event = Prototype(MotionNotify);
    event.xmotion.root = wRoot;
    event.xmotion.state = Button1Mask;
    event.xmotion.same_screen = True;
    for (int i = 0; i < kBatch; ++i) {
        event.xmotion.x = i % 500;
        event.xmotion.y = i / 500;
        XSendEvent(sender, w.mainWindow, False, PointerMotionMask, &event);
    }
    AwaitBatch();
}

void QueueKeyPress() {
    XEvent event = Prototype(KeyPress);
    event.xkey.root = wRoot;
    event.xkey.keycode = XKeysymToKeycode(sender, XK_a);
    event.xkey.same_screen = True;
    for (int i = 0; i < kBatch; ++i)
        XSendEvent(sender, w.mainWindow, False, KeyPressMask, &event);
    AwaitBatch();
}

void QueueButtonPress() {
    XEvent event = Prototype(ButtonPress);
    event.xbutton.root = wRoot;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    for (int i = 0; i < kBatch; ++i) {
        event.xbutton.x = i % 500;
        XSendEvent(sender, w.mainWindow, False, ButtonPressMask, &event);
    }
    AwaitBatch();
}

// Runs of Exposes with counts 3 .. 0, each run led by a KeyRelease, which
// DoNextEvent ignores: without it the compression would merge the runs.
// (An empty event mask sends it to the window's creator, the toolkit.)
void QueueExposeRuns() {
    XEvent expose = Prototype(Expose);
    expose.xexpose.width = 500;
    expose.xexpose.height = 500;
    XEvent separator = Prototype(KeyRelease);
    separator.xkey.root = wRoot;
    separator.xkey.same_screen = True;
    for (int run = 0; run < kBatch / (kExposeRun + 1); ++run) {
        XSendEvent(sender, w.mainWindow, False, NoEventMask, &separator);
        for (int count = kExposeRun - 1; count >= 0; --count) {
            expose.xexpose.count = count;
            XSendEvent(sender, w.mainWindow, False, ExposureMask, &expose);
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
    unsigned long allocations = 0, glCalls = 0, replyWaits = 0;
    long events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        queue();
        long target = bindingCalls + calledPerBatch;
        state.ResumeTiming();
        unsigned long a0 = allocationCount.load(std::memory_order_relaxed);
        unsigned long g0 = glCallCount.load(std::memory_order_relaxed);
        unsigned long r0 = replyWaitCount.load(std::memory_order_relaxed);
        while (bindingCalls < target)
            benchmark::DoNotOptimize(DoNextEvent());
        allocations += allocationCount.load(std::memory_order_relaxed) - a0;
        glCalls += glCallCount.load(std::memory_order_relaxed) - g0;
        replyWaits += replyWaitCount.load(std::memory_order_relaxed) - r0;
        events += countedPerBatch;
    }
    state.SetItemsProcessed(events);
    double n = events ? static_cast<double>(events) : 1.0;
    state.counters["allocs/event"] = static_cast<double>(allocations) / n;
    state.counters["gl_calls/event"] = static_cast<double>(glCalls) / n;
    state.counters["replies/event"] = static_cast<double>(replyWaits) / n;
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
    unsigned long allocations = 0;
    long events = 0;
    XEvent event;
    for (auto _ : state) {
        state.PauseTiming();
        QueueMotion();
        state.ResumeTiming();
        unsigned long a0 = allocationCount.load(std::memory_order_relaxed);
        for (int i = 0; i < kBatch; ++i) {
            XNextEvent(xDisplay, &event);
            benchmark::DoNotOptimize(event.xmotion.x);
        }
        allocations += allocationCount.load(std::memory_order_relaxed) - a0;
        events += kBatch;
    }
    state.SetItemsProcessed(events);
    state.counters["allocs/event"] =
        static_cast<double>(allocations) / static_cast<double>(events ? events : 1);
}
BENCHMARK(BM_XNextEvent_MotionNotify);

// The auxiliary layer's motion dispatch alone, entered through the core's
// slot as DoNextEvent enters it: left button held, three location bindings.
void BM_MouseMoveDispatch(benchmark::State &state) {
    unsigned long a0 = allocationCount.load(std::memory_order_relaxed);
    int x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MouseMoveFunc(x, 10, TK_BUTTON_LEFT));
        x = (x + 1) & 511;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/event"] =
        static_cast<double>(allocationCount.load(std::memory_order_relaxed) - a0) /
        static_cast<double>(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_MouseMoveDispatch);

// The key translation alone, over delivered and dropped keysyms alike.
void BM_TranslateKeysym(benchmark::State &state) {
    static const std::array<KeySym, 16> keysyms = {
        XK_a, XK_Z,   XK_5,  XK_space,  XK_Return, XK_Escape, XK_Left,        XK_Down,
        XK_q, XK_Tab, XK_F1, XK_exclam, XK_KP_1,   XK_Delete, XK_bracketleft, XK_9};
    unsigned long a0 = allocationCount.load(std::memory_order_relaxed);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranslateKeysym(keysyms[i]));
        i = (i + 1) % keysyms.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/key"] =
        static_cast<double>(allocationCount.load(std::memory_order_relaxed) - a0) /
        static_cast<double>(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_TranslateKeysym);

// What a KeyPress costs before the table: the X library's keysym lookup.
void BM_XLookupString_TranslateKeysym(benchmark::State &state) {
    XEvent event = Prototype(KeyPress);
    event.xkey.display = xDisplay;
    event.xkey.keycode = XKeysymToKeycode(xDisplay, XK_a);
    char text[1000];
    KeySym keysym;
    XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
    unsigned long a0 = allocationCount.load(std::memory_order_relaxed);
    for (auto _ : state) {
        XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        benchmark::DoNotOptimize(TranslateKeysym(keysym));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/key"] =
        static_cast<double>(allocationCount.load(std::memory_order_relaxed) - a0) /
        static_cast<double>(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_XLookupString_TranslateKeysym);

// tkSetRGBMap(256, colorMaps) into an AllocAll colormap of the 8-bit
// PseudoColor visual of screen 1, lent to the window record for the run.
void BM_SetRGBMap_PseudoColor256(benchmark::State &state) {
    XVisualInfo templ;
    templ.screen = 1;
    templ.depth = 8;
    templ.c_class = PseudoColor;
    int found = 0;
    XVisualInfo *pseudo = XGetVisualInfo(
        xDisplay, VisualScreenMask | VisualDepthMask | VisualClassMask, &templ, &found);
    if (!pseudo || pseudo->colormap_size < 256) {
        state.SkipWithError("no 8-bit PseudoColor visual on screen 1");
        if (pseudo)
            XFree(pseudo);
        return;
    }
    Colormap colormap =
        XCreateColormap(xDisplay, RootWindow(xDisplay, 1), pseudo->visual, AllocAll);
    XVisualInfo *savedVisual = w.mainVisual;
    Colormap savedColormap = w.mainColormap;
    w.mainVisual = pseudo;
    w.mainColormap = colormap;

    unsigned long allocations = 0, replyWaits = 0, requests = 0;
    for (auto _ : state) {
        unsigned long a0 = allocationCount.load(std::memory_order_relaxed);
        unsigned long r0 = replyWaitCount.load(std::memory_order_relaxed);
        unsigned long q0 = NextRequest(xDisplay);
        tkSetRGBMap(256, colorMaps);
        requests += NextRequest(xDisplay) - q0;
        allocations += allocationCount.load(std::memory_order_relaxed) - a0;
        replyWaits += replyWaitCount.load(std::memory_order_relaxed) - r0;
    }
    double n = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations());
    state.counters["replies/call"] = static_cast<double>(replyWaits) / n;
    state.counters["requests/call"] = static_cast<double>(requests) / n;
    state.counters["allocs/call"] = static_cast<double>(allocations) / n;

    // The load must have happened: cell 57 of the default table is (0, 9252, 0).
    XColor cell;
    cell.pixel = 57;
    XQueryColor(xDisplay, colormap, &cell);
    if (cell.red != 0 || cell.green != 9252 || cell.blue != 0)
        state.SkipWithError("cell 57 was not loaded");

    w.mainVisual = savedVisual;
    w.mainColormap = savedColormap;
    XFreeColormap(xDisplay, colormap);
    XFree(pseudo);
}
BENCHMARK(BM_SetRGBMap_PseudoColor256);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!StartServer()) {
        std::fprintf(stderr, "bench_events: cannot start Xvfb\n");
        StopServer();
        return 1;
    }
    if (!OpenWindow()) {
        std::fprintf(stderr, "bench_events: cannot open the toolkit window\n");
        StopServer();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(sender);
    auxCloseWindow();
    StopServer();
    return 0;
}
