// SPDX-License-Identifier: MIT
// main.cpp - the test binaries' entry: no test ever reaches an ambient display,
// and a time scale that cannot be used stops the binary before any test.
#include <gtest/gtest.h>

#include "timing.h"
#include "xserver.h"

int main(int argc, char **argv) {
    harness::TimeScale(); // a refused setting ends the binary here
    // Until a test starts its own server, XOpenDisplay(NULL) must fail.
    harness::UseNoDisplay();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
