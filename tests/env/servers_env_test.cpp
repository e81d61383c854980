// SPDX-License-Identifier: MIT
// servers_env_test.cpp - the harness's servers of every kind: private, on a
// display number of their own, with the screens and extensions asked for,
// closed to clients without the cookie and to other users, and gone without a
// trace once stopped.
#include <gtest/gtest.h>

#include "env/env.h"
#include "harness/fd.h"
#include "harness/user.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// Two screens, 8-bit and 24-bit, on the kinds that can have more than one
// (Xwayland has one screen only).
class SecondScreenEnvTest : public ::testing::TestWithParam<ServerKind> {};

TEST_P(SecondScreenEnvTest, StartsWithTheDepthAsked) {
    harness::ServerChoice choice;
    choice.kind = GetParam();
    choice.depth = 8;
    choice.secondDepth = 24;
    std::string skip;
    const std::unique_ptr<harness::XServer> server = env::StartServer(choice, &skip);
    if (!server) {
        GTEST_SKIP() << skip;
    }
    harness::Connection x;
    ASSERT_EQ(ScreenCount(x.get()), 2);
    EXPECT_EQ(DefaultDepth(x.get(), 0), 8);
    EXPECT_EQ(DefaultDepth(x.get(), 1), 24);
}

// The first byte of the server's answer to a connection set-up (0 refused,
// 1 accepted, 2 more authentication), sent to its socket file or its abstract
// socket with this authorization; -1 when there is no answer.
int SetupAnswer(int number, bool abstract, const std::string &name, const std::string &data) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const harness::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0; // abstract names start with a NUL byte
    std::memcpy(address.sun_path + offset, path.c_str(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    if (!fd || connect(fd.Get(), reinterpret_cast<sockaddr *>(&address), length) != 0) {
        return -1;
    }
    const auto padded = [](std::string bytes) {
        bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
        return bytes;
    };
    std::string request = {'l', '\0', 11, 0, 0, 0};
    request += static_cast<char>(name.size());
    request += '\0';
    request += static_cast<char>(data.size());
    request += std::string(3, '\0');
    request += padded(name) + padded(data);
    if (write(fd.Get(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        return -1;
    }
    pollfd p{fd.Get(), POLLIN, 0};
    unsigned char answer = 0;
    if (poll(&p, 1, 10000) != 1 || read(fd.Get(), &answer, 1) != 1) {
        return -1;
    }
    return answer;
}

// Both local sockets answer every user of the machine (TCP is off); only the
// cookie of the harness's authority file gets a client in.
TEST_P(ServerEnvTest, RefusesEveryConnectionWithoutTheCookie) {
    harness::ServerChoice choice;
    choice.kind = GetParam();
    std::string skip;
    const std::unique_ptr<harness::XServer> server = env::StartServer(choice, &skip);
    if (!server) {
        GTEST_SKIP() << skip;
    }
    const harness::UniqueFd file(open(harness::AuthorityFile().c_str(), O_RDONLY | O_CLOEXEC));
    const std::string entry = harness::ReadFile(file.Get());
    ASSERT_GT(entry.size(), 16u);
    const std::string cookie = entry.substr(entry.size() - 16);
    std::string wrong = cookie;
    wrong[0] = static_cast<char>(wrong[0] ^ 1);
    struct Case {
        const char *name;
        std::string protocol;
        std::string data;
        int answer;
    };
    const Case cases[] = {
        {"no authorization", "", "", 0},
        {"a wrong cookie", "MIT-MAGIC-COOKIE-1", wrong, 0},
        {"the cookie", "MIT-MAGIC-COOKIE-1", cookie, 1},
    };
    for (const bool abstract : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(abstract ? "abstract socket, " : "socket file, ") + c.name);
            EXPECT_EQ(SetupAnswer(server->DisplayNumber(), abstract, c.protocol, c.data), c.answer);
        }
    }
}

// Every directory and file the harness made for the server, its cookie's
// among them, found without following a link.
void CollectTree(const std::string &path, std::vector<std::string> *dirs,
                 std::vector<std::string> *files) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        files->push_back(path);
        return;
    }
    dirs->push_back(path);
    if (DIR *dir = opendir(path.c_str())) {
        std::vector<std::string> names;
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
        for (const std::string &name : names) {
            CollectTree(path + "/" + name, dirs, files);
        }
    }
}

// Another local user, while the server runs: no directory of the harness's
// lets it in, so it can read, replace or plant nothing, and without the
// cookie the server refuses it.
TEST_P(ServerEnvTest, AnotherUserCanNeitherReadNorReplaceItsFilesNorConnect) {
    const harness::ThrowawayUser other;
    if (!other.Why().empty()) {
        GTEST_SKIP() << other.Why();
    }
    harness::ServerChoice choice;
    choice.kind = GetParam();
    std::string skip;
    const std::unique_ptr<harness::XServer> server = env::StartServer(choice, &skip);
    if (!server) {
        GTEST_SKIP() << skip;
    }
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    const std::string authority = harness::AuthorityFile();
    CollectTree(authority.substr(0, authority.rfind('/')), &dirs, &files);
    if (!server->ScratchDirectory().empty()) {
        CollectTree(server->ScratchDirectory(), &dirs, &files);
    }
    for (const std::string &path : dirs) {
        struct stat info;
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0007, 0u) << path << " is open to other users";
    }
    for (const std::string &path : files) {
        struct stat info;
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & S_IWOTH, 0u) << path << " is writable by other users";
    }

    const harness::ChildResult r = harness::RunInChild([&] {
        if (!other.Become()) {
            return 125;
        }
        std::string done; // what the other user managed, one line each
        for (const std::string &path : files) {
            if (harness::UniqueFd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))) {
                done += "read " + path + "\n";
            }
            if (harness::UniqueFd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))) {
                done += "opened " + path + " for writing\n";
            }
            if (rename(path.c_str(), (path + ".moved").c_str()) == 0) {
                done += "moved " + path + "\n";
            }
        }
        for (const std::string &path : dirs) {
            const std::string planted = path + "/planted";
            if (harness::UniqueFd(
                    open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644))) {
                done += "planted " + planted + "\n";
            }
            if (symlink("/etc/passwd", (path + "/link").c_str()) == 0) {
                done += "linked in " + path + "\n";
            }
            if (DIR *dir = opendir(path.c_str())) {
                closedir(dir);
                done += "listed " + path + "\n";
            }
        }
        if (Display *x = XOpenDisplay(server->DisplayName().c_str())) {
            XCloseDisplay(x);
            done += "connected to " + server->DisplayName() + "\n";
        }
        std::fputs(done.c_str(), stdout);
        return 0;
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "");
}

// Xorg, run as nobody, may read its configuration and its copy of the cookie
// and write in its log directory; it can change or plant nothing else of the
// harness's, nor read the process's own authority file.
TEST(XorgServerEnvTest, RunAsNobodyItGetsWhatItNeedsAndNoMore) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "Xorg runs as nobody only when the suite runs as root";
    }
    harness::ServerChoice choice;
    choice.kind = ServerKind::XorgDummy;
    std::string skip;
    const std::unique_ptr<harness::XServer> server = env::StartServer(choice, &skip);
    if (!server) {
        GTEST_SKIP() << skip;
    }
    const std::string scratch = server->ScratchDirectory();
    ASSERT_FALSE(scratch.empty());
    const harness::ChildResult r = harness::RunInChild([&] {
        constexpr uid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            return 125;
        }
        std::string wrong; // each way it had too little or too much, one line each
        for (const char *name : {"/xorg.conf", "/Xauthority"}) {
            const std::string path = scratch + name;
            if (!harness::UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC))) {
                wrong += "cannot read " + path + "\n";
            }
            if (harness::UniqueFd(open(path.c_str(), O_WRONLY | O_CLOEXEC))) {
                wrong += "can write " + path + "\n";
            }
            if (rename(path.c_str(), (path + ".moved").c_str()) == 0) {
                wrong += "moved " + path + "\n";
            }
        }
        for (const std::string &dir : {scratch, scratch + "/xorg.conf.d"}) {
            const std::string planted = dir + "/planted";
            if (harness::UniqueFd(
                    open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644))) {
                wrong += "planted " + planted + "\n";
            }
        }
        const std::string log = scratch + "/log/written";
        if (!harness::UniqueFd(open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))) {
            wrong += "cannot write in " + scratch + "/log\n";
        }
        if (harness::UniqueFd(open(harness::AuthorityFile().c_str(), O_RDONLY | O_CLOEXEC))) {
            wrong += "read " + harness::AuthorityFile() + "\n";
        }
        std::fputs(wrong.c_str(), stdout);
        return 0;
    });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SecondScreenEnvTest,
                         ::testing::Values(ServerKind::Xvfb, ServerKind::Xephyr,
                                           ServerKind::XorgDummy),
                         [](const ::testing::TestParamInfo<ServerKind> &info) {
                             return std::string(harness::KindName(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Kinds, ServerEnvTest,
                         ::testing::Values(ServerKind::Xvfb, ServerKind::Xephyr,
                                           ServerKind::XorgDummy, ServerKind::Xwayland),
                         [](const ::testing::TestParamInfo<ServerKind> &info) {
                             return std::string(harness::KindName(info.param));
                         });

} // namespace
