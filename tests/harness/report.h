/* SPDX-License-Identifier: MIT */
// report.h - the report program's main, linked into a test binary.
//
// capsheet_add_xtest(... REPORT) compiles capsheet/capsheet.cpp into the binary
// with its main renamed, so a test can run the report in a child with the GLX
// wraps in force:
//
//   harness::glx::Inject().onlyDoubleBuffered = true;
//   harness::ChildResult r = harness::RunInChild([] { return RunReport({"capsheet"}); });
//
// The unwrapped program itself is at CAPSHEET_REPORT_EXE (a string macro every
// test binary gets), for harness::RunProgram.
#ifndef CAPSHEET_TESTS_HARNESS_REPORT_H
#define CAPSHEET_TESTS_HARNESS_REPORT_H

#include <string>
#include <vector>

int capsheetReportMain(int argc, char **argv);

namespace harness {

// Calls the report's main with these arguments (argv[0] first); returns its result.
inline int RunReport(std::vector<std::string> arguments) {
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return capsheetReportMain(static_cast<int>(arguments.size()), argv.data());
}

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_REPORT_H
