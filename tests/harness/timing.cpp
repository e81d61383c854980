// SPDX-License-Identifier: MIT
// timing.cpp - the time scale: CAPSHEET_TIME_SCALE, checked once.
#include "timing.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef CAPSHEET_TEST_TIME_SCALE
#define CAPSHEET_TEST_TIME_SCALE 1
#endif

namespace harness {
namespace {

// Besides setting the accepted range, this bound stops the digit loop in Read early, so its sum
// cannot overflow.
constexpr int kMaxScale = 100;

struct Setting {
    int scale = CAPSHEET_TEST_TIME_SCALE;
    std::string problem;
};

// Decimal digits only, leading zeros allowed ("010" is ten), 1 to kMaxScale.
Setting Read() {
    Setting setting;
    const char *text = std::getenv("CAPSHEET_TIME_SCALE");
    if (!text) {
        return setting;
    }
    const std::string value = text;
    long long number = 0;
    bool valid = !value.empty();
    for (const char c : value) {
        if (c < '0' || c > '9') {
            valid = false;
            break;
        }
        // At most 100 * 10 + 9 = 1009 is reached before the check below ends the loop, however
        // long the text is; "010" goes 0, 1, 10.
        number = number * 10 + (c - '0');
        if (number > kMaxScale) {
            valid = false;
            break;
        }
    }
    // "0" and "000" pass the digit loop and are caught by the lower bound; a variable set to
    // nothing is refused as well, unlike an unset one.
    if (!valid || number < 1) {
        setting.problem = "CAPSHEET_TIME_SCALE must be a whole number from 1 to " +
                          std::to_string(kMaxScale) + ", not '" + value + "'";
        return setting;
    }
    setting.scale = static_cast<int>(number);
    return setting;
}

} // namespace

int TimeScale() {
    // The environment is read on the first call only; later changes to it have no effect.
    static const Setting setting = Read();
    if (!setting.problem.empty()) {
        std::fprintf(stderr, "%s\n", setting.problem.c_str());
        std::fflush(stderr);
        std::_Exit(2);
    }
    return setting.scale;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) {
    return limit * TimeScale();
}

} // namespace harness
