/* SPDX-License-Identifier: MIT */
// toolkit.h - the toolkit's process-wide state put back to a fresh process's.
//
// Under ctest every case is a process of its own; a suite that runs cases in a
// loop, or a binary run by hand, calls this between them (a fixture in its
// constructor and destructor, a table at the top of each case):
//
//   harness::ResetToolkit();   // closes the toolkit's connection, if open
//
// It closes the connection first, so call it while the server still runs (a
// fixture's destructor runs before its XServerTest base stops the server).
// Both layers' state is reset: the core's connection, window record, callback
// slots, event state and cursor table, and the auxiliary layer's mode copy and
// binding tables. A new piece of process-wide state belongs here too.
#ifndef CAPSHEET_TESTS_HARNESS_TOOLKIT_H
#define CAPSHEET_TESTS_HARNESS_TOOLKIT_H

// gtest first: Xlib's None and Bool macros break its headers.
#include <gtest/gtest.h>

#include "auxprivate.h"
#include "private.h"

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

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_TOOLKIT_H
