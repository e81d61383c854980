/* SPDX-License-Identifier: MIT */
// capture.h - what the test process itself writes to stdout or stderr, at the
// descriptor level (stdio, iostreams and write(2) alike):
//
//   harness::CaptureStdout();
//   tkInitWindow("t");                          // an X error report, say
//   EXPECT_EQ(harness::CapturedStdout(), "");   // ends the capture
//
// One capture of each stream at a time; both streams may be captured at once.
// Starting a capture twice, or asking for one not started, fails the test.
#ifndef CAPSHEET_TESTS_HARNESS_CAPTURE_H
#define CAPSHEET_TESTS_HARNESS_CAPTURE_H

#include <string>

namespace harness {

// From now on, what reaches stdout goes to a file instead.
void CaptureStdout();
// From now on, what reaches stderr goes to a file instead.
void CaptureStderr();
// Ends the stdout capture and returns what it took, all buffers flushed first.
std::string CapturedStdout();
// Ends the stderr capture and returns what it took, all buffers flushed first.
std::string CapturedStderr();

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_CAPTURE_H
