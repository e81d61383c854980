// SPDX-License-Identifier: MIT
// event_fuzz.cpp - libFuzzer target: arbitrary event records through the event
// loop's handling of one event (DoNextEvent), and arbitrary key and mouse
// input and bindings through the auxiliary dispatchers, on a real connection
// to a private Xvfb, with every callback slot of the core filled.
//
// An input is a sequence of 16-byte records; a shorter tail is ignored.
//   byte 0      operation, modulo 5: event, key, mouse, key binding, mouse binding
//   byte 1      event: the X event type, any value (most are not handled);
//               binding: the callback, modulo 3 (counting, none, binding again)
//   bytes 2-3   event: keycode or button (low byte), window (bits 12-13),
//               send_event (bit 15); mouse: the slot, modulo 3; mouse binding: mode
//   bytes 4-15  three 32-bit little-endian ints a, b, c: positions, sizes,
//               states, counts, message data, key codes and buttons
// The events of one input are queued in order and then handled one at a time
// until the queue is empty; the other records act at once, in order.
// tests/fuzz/make_corpus.sh writes the seeds in tests/fuzz/corpus.
#include "harness/xserver.h"

#include "aux.h"
#include "auxprivate.h"
#include "harness/toolkit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kRecordSize = 16;
constexpr int kEventTypes = 40; // every core type (2..35) and a few beyond

struct Record {
    std::uint8_t operation;
    std::uint8_t kind;
    std::uint16_t small;
    std::int32_t a;
    std::int32_t b;
    std::int32_t c;
};

Record Read(const std::uint8_t *bytes) {
    auto u32 = [bytes](int at) {
        return static_cast<std::uint32_t>(bytes[at]) |
               static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    Record r;
    r.operation = bytes[0];
    r.kind = bytes[1];
    r.small = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
    r.a = static_cast<std::int32_t>(u32(4));
    r.b = static_cast<std::int32_t>(u32(8));
    r.c = static_cast<std::int32_t>(u32(12));
    return r;
}

// A broken invariant is a finding: trap, so libFuzzer keeps the input.
void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

int counted = 0;

void CountKey() {
    ++counted;
}

void BindAgainKey() {
    ++counted;
    auxKeyFunc(counted % 128, BindAgainKey);
}

// Every mouse binding sees a record the dispatcher filled completely.
void CheckRecord(const AUX_EVENTREC *record) {
    Check(record->event == AUX_EVENT_MOUSEDOWN || record->event == AUX_EVENT_MOUSEUP ||
          record->event == AUX_EVENT_MOUSELOC);
    const int status = record->data[AUX_DATA_STATUS];
    Check(status == TK_BUTTON_LEFT || status == TK_BUTTON_RIGHT || status == TK_BUTTON_MIDDLE);
    Check(record->data[2] == 0);
}

void CountMouse(AUX_EVENTREC *record) {
    CheckRecord(record);
    ++counted;
}

void BindAgainMouse(AUX_EVENTREC *record) {
    CheckRecord(record);
    ++counted;
    auxMouseFunc(counted % 8, record->event, BindAgainMouse);
}

constexpr AuxKeyCallback kKeyCallbacks[] = {CountKey, nullptr, BindAgainKey};
constexpr AuxMouseCallback kMouseCallbacks[] = {CountMouse, nullptr, BindAgainMouse};

void OnDisplay() {
    ++counted;
}

void OnIdle() {
    ++counted;
}

Window PickWindow(int choice, std::int32_t arbitrary) {
    switch (choice) {
    case 0:
        return w.mainWindow;
    case 1:
        return wRoot;
    case 2:
        return 0;
    default:
        return static_cast<Window>(static_cast<std::uint32_t>(arbitrary));
    }
}

XEvent MakeEvent(const Record &r) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = r.kind % kEventTypes;
    e.xany.send_event = (r.small & 0x8000) ? True : False;
    e.xany.display = xDisplay;
    e.xany.window = PickWindow((r.small >> 12) & 3, r.c);
    const unsigned int low = r.small & 0xff;
    switch (e.type) {
    case KeyPress:
    case KeyRelease:
        e.xkey.root = wRoot;
        e.xkey.x = r.a;
        e.xkey.y = r.b;
        e.xkey.state = static_cast<unsigned int>(r.c);
        e.xkey.keycode = low;
        e.xkey.same_screen = True;
        break;
    case ButtonPress:
    case ButtonRelease:
        e.xbutton.root = wRoot;
        e.xbutton.x = r.a;
        e.xbutton.y = r.b;
        e.xbutton.state = static_cast<unsigned int>(r.c);
        e.xbutton.button = low;
        break;
    case MotionNotify:
        e.xmotion.root = wRoot;
        e.xmotion.x = r.a;
        e.xmotion.y = r.b;
        e.xmotion.state = static_cast<unsigned int>(r.c);
        break;
    case Expose:
        e.xexpose.x = r.a & 0xffff;
        e.xexpose.y = r.b & 0xffff;
        e.xexpose.width = r.a >> 16;
        e.xexpose.height = r.b >> 16;
        e.xexpose.count = static_cast<int>(low);
        break;
    case ConfigureNotify:
        e.xconfigure.event = e.xany.window;
        e.xconfigure.width = r.a;
        e.xconfigure.height = r.b;
        e.xconfigure.border_width = r.c;
        break;
    case ClientMessage:
        e.xclient.format = 32;
        e.xclient.message_type = static_cast<Atom>(static_cast<std::uint32_t>(r.b));
        // The delete message ends the process at once: defined, but the end of the run.
        e.xclient.data.l[0] = static_cast<long>(static_cast<std::uint32_t>(r.a));
        if (static_cast<Atom>(e.xclient.data.l[0]) == deleteWindowAtom) {
            ++e.xclient.data.l[0];
        }
        e.xclient.data.l[1] = r.c;
        break;
    case DestroyNotify:
        e.xdestroywindow.window = PickWindow(r.a & 3, r.b);
        // The server's word that the main window is gone ends the loop: defined,
        // but the end of the run. A client's copy of it is handled as any event.
        if (e.xdestroywindow.window == w.mainWindow) {
            e.xany.send_event = True;
        }
        break;
    case MappingNotify:
        e.xmapping.request = static_cast<int>(low % 3);
        e.xmapping.first_keycode = r.a;
        e.xmapping.count = r.b;
        break;
    default: {
        // The rest of the record as it comes, after the common fields.
        unsigned char *rest = reinterpret_cast<unsigned char *>(&e) + sizeof(XAnyEvent);
        std::memcpy(rest, &r.a, sizeof r.a);
        std::memcpy(rest + sizeof r.a, &r.b, sizeof r.b);
        std::memcpy(rest + 2 * sizeof r.a, &r.c, sizeof r.c);
        break;
    }
    }
    return e;
}

void Dispatch(const Record &r) {
    switch (r.operation % 5) {
    case 1:
        KeyDownFunc(r.a, r.b);
        break;
    case 2: {
        const TkMouseCallback slots[] = {MouseDownFunc, MouseUpFunc, MouseMoveFunc};
        slots[r.small % 3](r.a, r.b, r.c);
        break;
    }
    case 3:
        auxKeyFunc(r.a, kKeyCallbacks[r.kind % 3]);
        break;
    case 4: {
        const int modes[] = {AUX_EVENT_MOUSEDOWN, AUX_EVENT_MOUSEUP, AUX_EVENT_MOUSELOC, r.c};
        auxMouseFunc(r.b, modes[r.small % 4], kMouseCallbacks[r.kind % 3]);
        break;
    }
    default:
        break;
    }
}

void CheckState() {
    Check(keyTableCount >= 0 && keyTableCount <= kKeyTableCapacity);
    Check(mouseDownTableCount >= 0 && mouseDownTableCount <= kMouseTableCapacity);
    Check(mouseUpTableCount >= 0 && mouseUpTableCount <= kMouseTableCapacity);
    Check(mouseLocTableCount >= 0 && mouseLocTableCount <= kMouseTableCapacity);
    Check(drawAllowFlag == 0 || drawAllowFlag == 1);
    Check(xDisplay != nullptr && w.mainWindow != 0);
}

// Each input starts from the state the window set-up left, bindings empty:
// the auxiliary layer as at start, the core's window and slots kept.
void Reset() {
    XSync(xDisplay, True); // whatever the server sent meanwhile is dropped
    ResetAux();
    w.width = 64;
    w.height = 48;
    ResetEventState();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static harness::XServer server(harness::ServerPreset::Glx);
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_DEPTH);
    auxInitPosition(0, 0, 64, 48);
    if (!auxInitWindow("fuzz")) {
        std::abort();
    }
    tkDisplayFunc(OnDisplay);
    tkIdleFunc(OnIdle);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Reset();
    std::vector<XEvent> events;
    for (std::size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
        const Record r = Read(data + at);
        if (r.operation % 5 == 0) {
            events.push_back(MakeEvent(r));
        } else {
            Dispatch(r);
        }
        CheckState();
    }
    // Put back at the front of the queue, so the last one first.
    for (auto e = events.rbegin(); e != events.rend(); ++e) {
        XPutBackEvent(xDisplay, &*e);
    }
    while (XQLength(xDisplay) > 0) {
        DoNextEvent();
        CheckState();
    }
    return 0;
}
