/* SPDX-License-Identifier: MIT */
// timing.h - the harness's time limits, stretched for slow passes.
//
// Every limit the harness sets (a child's, a server's start-up and stop, the
// waits for a window or a line) is a guard against a hang, never a
// measurement, so a pass that runs everything slower (the sanitizers, an
// emulated architecture) multiplies them all by one factor:
//
//   CAPSHEET_TIME_SCALE=4 ctest ...      // whole number from 1 to 100
//
// Unset, the build's own default holds (CAPSHEET_TEST_TIME_SCALE: higher in
// the sanitizer build). Any other value is refused: the first use of the
// factor says so in one line and exits 2 (the test binaries' main asks for it
// before it lists or runs a test).
//
//   const auto deadline = std::chrono::steady_clock::now() + harness::Scaled(5s);
#ifndef CAPSHEET_TESTS_HARNESS_TIMING_H
#define CAPSHEET_TESTS_HARNESS_TIMING_H

#include <chrono>

namespace harness {

// The factor in force; exits 2 with the reason on standard error if the
// setting is refused.
int TimeScale();

// A time limit multiplied by the factor.
std::chrono::milliseconds Scaled(std::chrono::milliseconds limit);

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_TIMING_H
