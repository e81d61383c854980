// SPDX-License-Identifier: MIT
// servers_env_test.cpp - the harness's servers of every kind: private, on a
// display number of their own, with the screen and extensions asked for, and
// gone without a trace once stopped.
#include <gtest/gtest.h>

#include "env/env.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Is the socket file still the one the server made? Another server may take
// the number as soon as it is free, so a file of that name alone says nothing.
bool Same(const std::string &path, const struct stat &before) {
    struct stat now;
    return stat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino &&
           now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

using harness::ServerKind;

class ServerEnvTest : public ::testing::TestWithParam<ServerKind> {};

TEST_P(ServerEnvTest, StartsPrivatelyAsAskedAndLeavesNothingBehind) {
    harness::ServerChoice choice;
    choice.kind = GetParam();
    choice.width = 800;
    choice.height = 600;
    std::string skip;
    std::unique_ptr<harness::XServer> first = env::StartServer(choice, &skip);
    if (!first) {
        GTEST_SKIP() << skip;
    }
    choice.glx = false;
    std::unique_ptr<harness::XServer> second = env::StartServer(choice, &skip);
    ASSERT_TRUE(second) << skip;
    EXPECT_NE(first->DisplayNumber(), second->DisplayNumber());
    EXPECT_EQ(std::getenv("DISPLAY"), second->DisplayName());

    for (harness::XServer *server : {first.get(), second.get()}) {
        server->UseAsDefault();
        harness::Connection x;
        int opcode = 0;
        int event = 0;
        int error = 0;
        const bool glx = XQueryExtension(x, "GLX", &opcode, &event, &error);
        EXPECT_EQ(glx, server == first.get()) << harness::KindName(choice.kind);
        EXPECT_EQ(DefaultDepth(x.get(), 0), 24);
        if (choice.kind != ServerKind::Xwayland) { // its screen is the compositor's
            EXPECT_EQ(DisplayWidth(x.get(), 0), 800);
            EXPECT_EQ(DisplayHeight(x.get(), 0), 600);
        }
    }

    // Xorg does not run as root: it is started as nobody.
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(first->DisplayNumber());
    struct stat info;
    ASSERT_EQ(stat(socket.c_str(), &info), 0);
    if (choice.kind == ServerKind::XorgDummy && geteuid() == 0) {
        EXPECT_NE(info.st_uid, 0u);
    }

    const pid_t pid = first->Pid();
    first->UseAsDefault();
    first->Stop();
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(Same(socket, info)) << socket << " is left behind";
    EXPECT_EQ(XOpenDisplay(nullptr), nullptr) << "DISPLAY still reaches a server";

    // A killed server leaves no socket file either.
    const std::string other = "/tmp/.X11-unix/X" + std::to_string(second->DisplayNumber());
    struct stat otherInfo;
    ASSERT_EQ(stat(other.c_str(), &otherInfo), 0);
    second->Kill();
    EXPECT_FALSE(Same(other, otherInfo)) << other << " is left behind";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServerEnvTest,
                         ::testing::Values(ServerKind::Xvfb, ServerKind::Xephyr,
                                           ServerKind::XorgDummy, ServerKind::Xwayland),
                         [](const ::testing::TestParamInfo<ServerKind> &info) {
                             return std::string(harness::KindName(info.param));
                         });

} // namespace
