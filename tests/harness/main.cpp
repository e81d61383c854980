// SPDX-License-Identifier: MIT
// main.cpp - the test binaries' entry: no test ever reaches an ambient display,
// and a time scale that cannot be used stops the binary before any test.
#include <gtest/gtest.h>

#include "timing.h"
#include "xserver.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (const std::string problem = harness::TimeScaleProblem(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    // Until a test starts its own server, XOpenDisplay(NULL) must fail.
    harness::UseNoDisplay();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
