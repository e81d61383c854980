// SPDX-License-Identifier: MIT
// scripts_test.cpp - the developer's scripts. scripts/run: the report on the
// display it is given, or on a private Xvfb with one line on stderr that says
// so and why; the report's own output and exit status as the program gives
// them either way; only the report's packages installed; the caller's time
// for the private Xvfb. scripts/test: its usage and its passes, without a
// build.
#include "harness/child.h"
#include "harness/xserver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A directory of stand-in programs, put first on PATH, removed at the end.
class FakeTools {
  public:
    FakeTools() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "capsheet-fakes.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
        }
    }
    ~FakeTools() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    FakeTools(const FakeTools &) = delete;
    FakeTools &operator=(const FakeTools &) = delete;

    // Writes an executable shell script of that name with that body.
    void Add(const std::string &name, const std::string &body) const {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    std::string PathVariable() const {
        const char *path = std::getenv("PATH");
        return "PATH=" + dir_ + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    }
    // The whole of a file the stand-ins wrote, "" if there is none.
    std::string Read(const std::string &name) const {
        std::ifstream in(Path(name));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::string dir_;
};

// The test's own server requires the harness's cookie; for any other display
// the caller's XAUTHORITY is taken away.
class RunScriptTest : public harness::XServerTest<harness::ServerPreset::Glx> {
  protected:
    std::string Authority(const std::string &display) const {
        return display == server.DisplayName() ? "XAUTHORITY=" + harness::AuthorityFile()
                                               : "XAUTHORITY";
    }
};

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
        options.env = {"CAPSHEET_BUILD_DIR=" CAPSHEET_BUILD_TREE, Authority(c.display),
                       c.display.empty() ? "DISPLAY" : "DISPLAY=" + c.display};
        const harness::ChildResult r = harness::RunProgram({"bash", CAPSHEET_RUN_SCRIPT}, options);
        EXPECT_TRUE(r.Exited(c.report.status)) << r.Describe();
        EXPECT_EQ(r.out, c.report.out);
        EXPECT_EQ(r.err, (c.notice.empty() ? "" : c.notice + kPrivate) + c.report.err);
    }
}

// Every package looks missing and apt-get only records what it is asked: the
// script asks for the build's and the report's packages, and for the private
// server's only when no display answers; the report runs either way.
TEST_F(RunScriptTest, InstallsOnlyWhatTheReportNeeds) {
    constexpr char kBuild[] = "cmake g++ pkg-config libx11-dev libgl-dev libglu1-mesa-dev "
                              "libgl1-mesa-dri x11-xserver-utils";
    const std::string silent = harness::NoDisplayName();
    struct Case {
        const char *name;
        std::string display;  // "" unset
        std::string installs; // apt-get's calls, one a line
    };
    const Case cases[] = {
        {"display answers", server.DisplayName(),
         std::string("install -y --no-install-recommends -- ") + kBuild + "\n"},
        {"display does not answer", silent,
         std::string("install -y --no-install-recommends -- ") + kBuild +
             "\ninstall -y --no-install-recommends -- xvfb xauth\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTools fakes;
        fakes.Add("dpkg-query", "echo not-installed");
        fakes.Add("sudo", "exec \"$@\""); // where the suite runs as a user
        fakes.Add("apt-get", "shift 2; echo \"$*\" >>" + fakes.Path("apt-get.calls"));
        fakes.Add("npm", "echo \"npm $*\" >>" + fakes.Path("apt-get.calls") + "; exit 1");
        harness::ChildOptions options;
        options.timeout = std::chrono::seconds(100);
        options.env = {"CAPSHEET_BUILD_DIR=" CAPSHEET_BUILD_TREE, Authority(c.display),
                       fakes.PathVariable(), "DISPLAY=" + c.display};
        const harness::ChildResult r = harness::RunProgram({"bash", CAPSHEET_RUN_SCRIPT}, options);
        EXPECT_TRUE(r.Exited(0)) << r.Describe();
        EXPECT_EQ(fakes.Read("apt-get.calls"), c.installs);
    }
}

// A new build tree made by the script builds the report where the tests'
// packages are missing (CMake told that it cannot find them).
TEST_F(RunScriptTest, BuildsANewTreeWithoutTheTestsPackages) {
    const harness::ChildResult expected = harness::RunProgram({CAPSHEET_REPORT_EXE});
    ASSERT_TRUE(expected.Exited(0)) << expected.Describe();
    FakeTools fakes;
    fakes.Add("cmake", std::string("case \" $* \" in *\" -S \"*) set -- \"$@\" "
                                   "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "
                                   "-DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON "
                                   "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON ;; esac\n"
                                   "exec '") +
                           CAPSHEET_CMAKE + "' \"$@\"");
    harness::ChildOptions options;
    options.timeout = std::chrono::seconds(280);
    options.env = {"CAPSHEET_BUILD_DIR=" + fakes.Path("build"), Authority(server.DisplayName()),
                   fakes.PathVariable(), "DISPLAY=" + server.DisplayName()};
    const harness::ChildResult r = harness::RunProgram({"bash", CAPSHEET_RUN_SCRIPT}, options);
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, "");
}

// CAPSHEET_XVFB_SECONDS from the caller bounds the wait for a server that
// never comes up.
TEST(RunScript, WaitsForThePrivateServerAsLongAsTheCallerSays) {
    FakeTools fakes;
    fakes.Add("Xvfb", "exec sleep 60");
    harness::ChildOptions options;
    options.timeout = std::chrono::seconds(15);
    options.env = {"CAPSHEET_BUILD_DIR=" CAPSHEET_BUILD_TREE, "DISPLAY", fakes.PathVariable(),
                   "CAPSHEET_XVFB_SECONDS=1"};
    const harness::ChildResult r = harness::RunProgram({"bash", CAPSHEET_RUN_SCRIPT}, options);
    EXPECT_TRUE(r.Exited(1)) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Xvfb did not come up within 1 s:\n");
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
