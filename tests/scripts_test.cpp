// SPDX-License-Identifier: MIT
// scripts_test.cpp - the developer's scripts. scripts/run: the report on the
// display it is given, or on a private Xvfb with one line on stderr that says
// so and why; the report's own output and exit status as the program gives
// them either way. scripts/test: its usage and its passes, without a build.
#include "harness/child.h"
#include "harness/xserver.h"

#include <string>
#include <vector>

namespace {

using RunScriptTest = harness::XServerTest<harness::ServerPreset::Glx>;

constexpr char kPrivate[] = "; this report comes from a private Xvfb with software rendering\n";

TEST_F(RunScriptTest, SaysWhenTheReportIsNotFromTheDisplayMeant) {
    harness::ChildOptions direct;
    const harness::ChildResult expected = harness::RunProgram({CAPSHEET_REPORT_EXE}, direct);
    ASSERT_TRUE(expected.Exited(0)) << expected.Describe();
    direct.stdoutPath = "/dev/full";
    const harness::ChildResult full = harness::RunProgram({CAPSHEET_REPORT_EXE}, direct);
    ASSERT_TRUE(full.Exited(255)) << full.Describe();

    const std::string silent = harness::NoDisplayName();
    struct Case {
        const char *name;
        std::string display; // "" unset
        const char *stdoutPath;
        std::string notice; // the script's line, "" none
        const harness::ChildResult &report;
    };
    const Case cases[] = {
        {"display answers", server.DisplayName(), "", "", expected},
        {"display does not answer", silent, "",
         "scripts/run: display " + silent + " does not answer", expected},
        {"no display", "", "", "scripts/run: DISPLAY is not set", expected},
        {"no display, full stdout", "", "/dev/full", "scripts/run: DISPLAY is not set", full},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::ChildOptions options;
        options.timeout = std::chrono::seconds(100);
        options.stdoutPath = c.stdoutPath;
        options.env = {"CAPSHEET_BUILD_DIR=" CAPSHEET_BUILD_TREE, "XAUTHORITY",
                       c.display.empty() ? "DISPLAY" : "DISPLAY=" + c.display};
        const harness::ChildResult r = harness::RunProgram({"bash", CAPSHEET_RUN_SCRIPT}, options);
        EXPECT_TRUE(r.Exited(c.report.status)) << r.Describe();
        EXPECT_EQ(r.out, c.report.out);
        EXPECT_EQ(r.err, (c.notice.empty() ? "" : c.notice + kPrivate) + c.report.err);
    }
}

TEST(TestScript, SaysHowToUseItWithoutBuildingAnything) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char *outStart; // what stdout starts with
        const char *errStart; // what stderr starts with
    };
    const Case cases[] = {
        {{"--help"}, 0, "Installs what is missing", ""},
        {{"-h"}, 0, "Installs what is missing", ""},
        {{"--list"}, 0, "main ", ""},
        {{"--pass", "nosuch"}, 2, "", "scripts/test: no pass named nosuch; the passes are:\nmain "},
        {{"--pass"}, 2, "", "Installs what is missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        std::vector<std::string> argv = {"bash", CAPSHEET_TEST_SCRIPT};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const harness::ChildResult r = harness::RunProgram(argv);
        EXPECT_TRUE(r.Exited(c.status)) << r.Describe();
        EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
        if (c.arguments.front() == "--list") {
            for (const char *pass : {"\nclang ", "\nsanitize ", "\nfuzz "}) {
                EXPECT_NE(r.out.find(pass), std::string::npos) << pass;
            }
        }
    }
}

} // namespace
