// SPDX-License-Identifier: MIT
// main.cpp - the test binaries' entry: no test ever reaches an ambient display.
#include <gtest/gtest.h>

#include "xserver.h"

int main(int argc, char **argv) {
    // Until a test starts its own server, XOpenDisplay(NULL) must fail.
    harness::UseNoDisplay();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
