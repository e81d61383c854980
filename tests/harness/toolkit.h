/* SPDX-License-Identifier: MIT */
// toolkit.h - the toolkit's private state under its own names, put back to a
// fresh process's, and the two fixtures built on that.
//
// Each layer keeps its state in a namespace of its own (capsheet::tk,
// capsheet::aux), out of a program's way; a test including this header reads
// and writes it by the names the layers use.
//
// Under ctest every case is a process of its own; a suite that runs cases in a
// loop, or a binary run by hand, calls this between them (a table at the top of
// each case):
//
//   harness::ResetToolkit();   // closes the toolkit's connection, if open
//
// It closes the connection first, so call it while the server still runs (a
// fixture's destructor runs before its XServerTest base stops the server).
// Each layer resets what it owns, beside the definitions (ResetAux, ResetCore),
// so a new piece of state is reset where it is defined.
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

using namespace capsheet::tk;
using namespace capsheet::aux;

namespace harness {

inline void ResetToolkit() {
    ResetAux();
    ResetCore();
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
