// SPDX-License-Identifier: MIT
// report_env_test.cpp - the report on every server and GL driver the harness
// offers, byte for byte against the suite's reference program, and the exit
// statuses and messages of the environments where no window can be made.
#include <gtest/gtest.h>

#include "env/env.h"
#include "harness/child.h"
#include "harness/xserver.h"

#include "aux.h"

#include <GL/gl.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using env::Driver;
using harness::ServerKind;

const ServerKind kKinds[] = {ServerKind::Xvfb, ServerKind::Xephyr, ServerKind::XorgDummy,
                             ServerKind::Xwayland};
const Driver kDrivers[] = {Driver::Llvmpipe, Driver::Softpipe, Driver::Zink, Driver::Indirect};

using Environment = std::tuple<ServerKind, Driver>;

std::string EnvironmentName(const ::testing::TestParamInfo<Environment> &info) {
    return std::string(harness::KindName(std::get<0>(info.param))) + "_" +
           env::DriverName(std::get<1>(info.param));
}

// The line of the report that starts with the label, or "".
std::string Line(const std::string &report, const std::string &label) {
    for (const std::string &line : env::Lines(report)) {
        if (line.rfind(label, 0) == 0) {
            return line;
        }
    }
    return "";
}

class ReportEnvTest : public ::testing::TestWithParam<Environment> {
  protected:
    void SetUp() override {
        const auto [kind, driver] = GetParam();
        if (std::string why = env::DriverUnavailable(driver); !why.empty()) {
            GTEST_SKIP() << why;
        }
        harness::ServerChoice choice;
        choice.kind = kind;
        choice.indirect = driver == Driver::Indirect;
        std::string skip;
        server = env::StartServer(choice, &skip);
        if (!server) {
            GTEST_SKIP() << skip;
        }
        options.env = env::DriverEnv(driver, runtime.path());
    }

    // Skips when the GL library fell back from the driver asked for.
    void SkipUnlessLoaded(const harness::ChildResult &report) {
        const std::string mark = env::RendererMark(std::get<1>(GetParam()));
        const std::string renderer = Line(report.out, "GL_RENDERER:   ");
        if (!mark.empty() && renderer.find(mark) == std::string::npos) {
            GTEST_SKIP() << env::DriverName(std::get<1>(GetParam()))
                         << " did not load here: " << renderer << "\n"
                         << report.err;
        }
    }

    // Some servers make indirect contexts that render nothing: every string
    // empty, nothing drawn.
    bool RendersNothing(const harness::ChildResult &reference) const {
        return std::get<1>(GetParam()) == Driver::Indirect &&
               Line(reference.out, "GL_VERSION:") == "GL_VERSION:    ";
    }

    env::ScratchDir runtime;
    std::unique_ptr<harness::XServer> server;
    harness::ChildOptions options;
};

TEST_P(ReportEnvTest, ReportMatchesTheReferenceByteForByte) {
    const harness::ChildResult report = harness::RunProgram({CAPSHEET_REPORT_EXE}, options);
    const harness::ChildResult reference = harness::RunProgram({CAPSHEET_REFERENCE_EXE}, options);
    ASSERT_TRUE(reference.Exited(0)) << reference.Describe();
    // An empty version string is no usable context: the whole report, status 1.
    ASSERT_TRUE(report.Exited(RendersNothing(reference) ? 1 : 0)) << report.Describe();
    SkipUnlessLoaded(report);
    EXPECT_EQ(report.err, "");
    EXPECT_EQ(env::Lines(report.out).size(), 31u);
    if (RendersNothing(reference)) {
        // The limits are whatever the GL library leaves in its reply buffer;
        // the strings must still agree.
        const std::vector<std::string> ours = env::Lines(report.out);
        const std::vector<std::string> theirs = env::Lines(reference.out);
        ASSERT_EQ(ours.size(), theirs.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const bool limit = (i >= 8 && i <= 19) || (i >= 21 && i <= 25);
            if (!limit) {
                EXPECT_EQ(ours[i], theirs[i]) << "line " << i + 1;
            }
        }
        GTEST_SKIP() << harness::KindName(std::get<0>(GetParam()))
                     << " renders nothing for indirect contexts (every string empty) and "
                        "leaves the limits undefined";
    }
    EXPECT_EQ(report.out, reference.out);
    // The report gives the renderer's own name, so the column lines up with
    // whatever the driver calls itself.
    EXPECT_EQ(Line(report.out, "GL_RENDERER:   ").substr(15),
              Line(reference.out, "GL_RENDERER:   ").substr(15));
}

// What the report's window shows, read back through GL (what zink draws does
// not reach the X window of a server without DRI3) and, for the other
// drivers, also through the X server.
TEST_P(ReportEnvTest, DrawingReadsBackThroughGlAndTheServer) {
    const Driver driver = std::get<1>(GetParam());
    const harness::ChildResult reference = harness::RunProgram({CAPSHEET_REFERENCE_EXE}, options);
    ASSERT_TRUE(reference.Exited(0)) << reference.Describe();
    if (RendersNothing(reference)) {
        GTEST_SKIP() << harness::KindName(std::get<0>(GetParam()))
                     << " renders nothing for indirect contexts (every string empty)";
    }
    const harness::ChildResult r = harness::RunInChild(
        [] {
            auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_SINGLE | AUX_MODE_DEPTH);
            auxInitPosition(0, 0, 64, 64);
            if (!auxInitWindow("readback")) {
                return 10;
            }
            glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glColor3f(0.0f, 1.0f, 0.0f);
            glRectf(0.0f, 0.0f, 32.0f, 64.0f); // the left half, in the set-up's own projection
            glFinish();
            unsigned char left[4] = {};
            unsigned char right[4] = {};
            glReadPixels(16, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
            glReadPixels(48, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
            std::printf("gl %02x%02x%02x %02x%02x%02x\n", left[0], left[1], left[2], right[0],
                        right[1], right[2]);
            XImage *image =
                XGetImage(auxXDisplay(), auxXWindow(), 0, 0, 64, 64, AllPlanes, ZPixmap);
            if (image) {
                std::printf("x %06lx %06lx\n", XGetPixel(image, 16, 32) & 0xFFFFFF,
                            XGetPixel(image, 48, 32) & 0xFFFFFF);
                XDestroyImage(image);
            }
            return 0;
        },
        options);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const std::vector<std::string> lines = env::Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.Describe();
    EXPECT_EQ(lines[0], "gl 00ff00 ff0000");
    if (driver != Driver::Zink) {
        EXPECT_EQ(lines[1], "x 00ff00 ff0000");
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, ReportEnvTest,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::ValuesIn(kDrivers)),
                         EnvironmentName);

// ------------------------------------------------------------ failure environments

struct Failure {
    const char *name;
    int depth;                         // of the server's first screen
    bool glx;                          // GLX extension on
    bool secondScreen;                 // a 24-bit screen after an 8-bit first one
    const char *clientEnv;             // what the report runs with
    std::vector<std::string> messages; // the toolkit's, in order
    bool xError;                       // the refusal reaches the error report on standard output
};

const Failure kFailures[] = {
    {"NoGlx",
     24,
     false,
     false,
     "GALLIUM_DRIVER=llvmpipe",
     {"No glx extension!", "Window type not found!"},
     false},
    {"Depth8",
     8,
     true,
     false,
     "GALLIUM_DRIVER=llvmpipe",
     {"No glx extension!", "Window type not found!"},
     false},
    {"NoSuitableVisual",
     8,
     true,
     true,
     "GALLIUM_DRIVER=llvmpipe",
     {"Window type not found!", "Window type not found!"},
     false},
    {"BrokenDriver",
     24,
     true,
     false,
     "LIBGL_DRIVERS_PATH=/nonexistent",
     {"Can't create a context!", "Can't create a context!"},
     true},
    {"IndirectRefused",
     24,
     true,
     false,
     "LIBGL_ALWAYS_INDIRECT=1",
     {"Can't create a context!", "Can't create a context!"},
     true},
};

void PrintTo(const Failure &failure, std::ostream *os) {
    *os << failure.name;
}

using FailureEnvironment = std::tuple<ServerKind, Failure>;

std::string FailureName(const ::testing::TestParamInfo<FailureEnvironment> &info) {
    return std::string(harness::KindName(std::get<0>(info.param))) + "_" +
           std::get<1>(info.param).name;
}

class FailureEnvTest : public ::testing::TestWithParam<FailureEnvironment> {};

// Exit status 1, the toolkit's messages on standard error as the manual page
// lists them, no report; and the reference cannot make a context either.
TEST_P(FailureEnvTest, ReportFailsWithTheManualsStatusAndMessages) {
    const auto &[kind, failure] = GetParam();
    harness::ServerChoice choice;
    choice.kind = kind;
    choice.depth = failure.depth;
    choice.glx = failure.glx;
    if (failure.secondScreen) {
        if (kind == ServerKind::Xwayland) {
            GTEST_SKIP() << "Xwayland has one screen only";
        }
        choice.secondDepth = 24;
    }
    if (failure.depth != 24 && kind == ServerKind::Xwayland) {
        GTEST_SKIP() << "Xwayland has 24-bit screens only";
    }
    std::string skip;
    std::unique_ptr<harness::XServer> server = env::StartServer(choice, &skip);
    if (!server) {
        GTEST_SKIP() << skip;
    }
    harness::ChildOptions options;
    options.env = {"LIBGL_ALWAYS_INDIRECT", "GALLIUM_DRIVER", failure.clientEnv};

    const harness::ChildResult report = harness::RunProgram({CAPSHEET_REPORT_EXE}, options);
    const harness::ChildResult reference = harness::RunProgram({CAPSHEET_REFERENCE_EXE}, options);
    EXPECT_TRUE(reference.Exited(1)) << reference.Describe();
    EXPECT_TRUE(report.Exited(1)) << report.Describe();
    std::string foreign;
    EXPECT_EQ(env::ToolkitMessages(report.err, &foreign), failure.messages) << report.Describe();
    EXPECT_EQ(foreign, "") << "lines on standard error that are neither the toolkit's nor "
                              "the platform's";
    if (failure.xError) {
        // The server's refusal, in the toolkit's error report; nothing of the report.
        EXPECT_EQ(report.out.rfind("\nReceived X error!\n", 0), 0u) << report.Describe();
        EXPECT_EQ(report.out.find("capsheet : Version"), std::string::npos);
    } else {
        EXPECT_EQ(report.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, FailureEnvTest,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::ValuesIn(kFailures)),
                         FailureName);

} // namespace
