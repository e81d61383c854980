// SPDX-License-Identifier: MIT
// memcheck_test.cpp - the report under valgrind's memcheck on a private Xvfb:
// no invalid read or write, no use of uninitialised memory and no block left
// definitely lost, on the success path and on the path where the final flush
// fails. Only the platform's own findings are suppressed
// (valgrind/platform.supp, each entry naming the library it is in).
#include "harness/child.h"
#include "harness/xserver.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

using harness::ServerPreset;

using MemcheckTest = harness::XServerTest<ServerPreset::Glx>;

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(MemcheckTest, ReportRunsCleanUnderMemcheck) {
    struct Case {
        const char *name;
        const char *stdoutPath; // "" captured
        int status;
    };
    const Case cases[] = {
        {"report written", "", 0},
        {"final flush fails", "/dev/full", 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char log[] = "/tmp/capsheet-memcheck-XXXXXX";
        const int fd = mkstemp(log);
        ASSERT_GE(fd, 0);
        close(fd);
        harness::ChildOptions options;
        options.timeout = std::chrono::seconds(110);
        options.stdoutPath = c.stdoutPath;
        const harness::ChildResult r = harness::RunProgram(
            {"valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
             "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite", "--num-callers=40",
             "--fullpath-after=", "--suppressions=" CAPSHEET_VALGRIND_SUPPRESSIONS,
             std::string("--log-file=") + log, CAPSHEET_REPORT_EXE},
            options);
        const std::string report = ReadFile(log);
        unlink(log);
        EXPECT_TRUE(r.Exited(c.status)) << r.Describe() << "\n--- memcheck ---\n" << report;
        EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
        EXPECT_FALSE(std::regex_search(report, std::regex("definitely lost: [1-9]"))) << report;
    }
}

} // namespace
