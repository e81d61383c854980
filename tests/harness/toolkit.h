/* SPDX-License-Identifier: MIT */
// toolkit.h - the toolkit's process-wide state put back to a fresh process's,
// and the two fixtures built on that.
//
// Under ctest every case is a process of its own; a suite that runs cases in a
// loop, or a binary run by hand, calls this between them (a table at the top of
// each case):
//
//   harness::ResetToolkit();   // closes the toolkit's connection, if open
//
// It closes the connection first, so call it while the server still runs (a
// fixture's destructor runs before its XServerTest base stops the server).
// Both layers' state is reset: the core's connection, window record, callback
// slots, event state and cursor table, and the auxiliary layer's mode copy and
// binding tables. A new piece of process-wide state belongs here too.
//
// A fixture derives from one of the two at the end, which reset the toolkit
// before and after each test; the second also opens the core's window:
//
//   using WindowTest = harness::ToolkitTest<ServerPreset::Glx>;
//
//   class EventTest : public harness::ToolkitWindowTest<ServerPreset::Glx> {
//     protected:
//       EventTest() : ToolkitWindowTest({3, 4, 200, 150}) {}       // x, y, width, height
//       unsigned int Mode() const override { return TK_MODE_DEPTH; } // default TK_MODE_RGB
//       void SetUp() override {
//           ASSERT_NO_FATAL_FAILURE(ToolkitWindowTest::SetUp());    // the window is open
//           ...
//       }
//   };
#ifndef CAPSHEET_TESTS_HARNESS_TOOLKIT_H
#define CAPSHEET_TESTS_HARNESS_TOOLKIT_H

// gtest first: Xlib's None and Bool macros break its headers.
#include <gtest/gtest.h>

#include "auxprivate.h"
#include "private.h"
#include "xserver.h"

namespace harness {

inline void ResetToolkit() {
    tkCloseWindow();
    xDisplay = nullptr;
    xScreen = 0;
    wRoot = 0;
    w = {};
    deleteWindowAtom = 0;
    ResetCallbacks();
    ResetEventState();
    cursors = {};
    cursorNum = 0;

    displayModeType = TK_MODE_RGB | TK_MODE_SINGLE;
    displayModeFellBack = false;
    keyTable = {};
    keyTableCount = 0;
    mouseDownTable = {};
    mouseDownTableCount = 0;
    mouseUpTable = {};
    mouseUpTableCount = 0;
    mouseLocTable = {};
    mouseLocTableCount = 0;
}

// Fixture: a fresh server of one preset, and the toolkit reset before and after
// each test (after: before the server stops, with the test's injections in force).
template <ServerPreset Preset> class ToolkitTest : public XServerTest<Preset> {
  protected:
    ToolkitTest() { ResetToolkit(); }
    ~ToolkitTest() override { ResetToolkit(); }
};

// Where a window goes: tkInitPosition's four numbers.
struct Place {
    int x;
    int y;
    int width;
    int height;
};

// Fixture: a ToolkitTest whose SetUp opens the core's window of Mode() at the
// place given, and returns once the server has handled the set-up's requests.
// The reset after the test closes it.
template <ServerPreset Preset> class ToolkitWindowTest : public ToolkitTest<Preset> {
  protected:
    explicit ToolkitWindowTest(Place place) : place_(place) {}
    void SetUp() override {
        tkInitDisplayMode(Mode());
        tkInitPosition(place_.x, place_.y, place_.width, place_.height);
        ASSERT_EQ(tkInitWindow("test"), 1);
        XSync(xDisplay, False);
    }
    virtual unsigned int Mode() const { return TK_MODE_RGB; }

  private:
    Place place_;
};

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_TOOLKIT_H
