// SPDX-License-Identifier: MIT
// xserver.cpp - starting and stopping the private Xvfb of a test.
#include "xserver.h"

#include "fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// Defined by glxwrap.cpp in binaries built with the GLX wraps, absent otherwise.
extern "C" void capsheet_harness_glx_reset() __attribute__((weak));

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Generous: under ctest -j on a loaded two-core machine a server can take a while.
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(5);

std::string SocketPath(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

bool Exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// Connects to one of the server's local sockets: the file one, else the abstract one.
bool AcceptsConnections(int number) {
    const std::string path = SocketPath(number);
    for (bool abstract : {false, true}) {
        const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) {
            return false;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        size_t offset = abstract ? 1 : 0; // abstract names start with a NUL byte
        std::memcpy(address.sun_path + offset, path.c_str(), path.size());
        socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (connect(fd.Get(), reinterpret_cast<sockaddr *>(&address), length) == 0) {
            return true;
        }
    }
    return false;
}

void CloseOtherDescriptors(int keep) {
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) {
        max = 65536;
    }
    for (int fd = 3; fd < max; ++fd) {
        if (fd != keep) {
            close(fd);
        }
    }
}

// Runs in the forked child: becomes Xvfb or exits 127.
[[noreturn]] void ExecServer(const std::vector<std::string> &arguments, int logFd, int readyFd,
                             pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        _exit(127); // the test process is already gone
    }
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(logFd, 1);
    dup2(logFd, 2);
    // The display number is written to descriptor 3.
    if (readyFd != 3) {
        dup2(readyFd, 3);
    } else {
        fcntl(3, F_SETFD, 0);
    }
    CloseOtherDescriptors(3);
    std::vector<char *> argv;
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot run Xvfb: %s\n", std::strerror(errno));
    _exit(127);
}

// Reads the display number that -displayfd writes once the server is ready.
int ReadDisplayNumber(int fd, Clock::time_point deadline) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return -1;
        }
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return -1;
        }
        char buffer[32];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -1; // the server ended before it was ready
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return std::atoi(text.c_str());
}

// waitpid with a deadline; true once the child is reaped.
bool ReapBefore(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

std::vector<std::string> PresetArguments(ServerPreset preset) {
    switch (preset) {
    case ServerPreset::Glx:
        return {"-screen", "0", "640x480x24"};
    case ServerPreset::NoGlx:
        return {"-screen", "0", "640x480x24", "-extension", "GLX"};
    case ServerPreset::Depth8:
        return {"-screen", "0", "640x480x8"};
    case ServerPreset::IndirectGlx:
        return {"-screen", "0", "640x480x24", "+iglx"};
    }
    return {};
}

XServer::XServer(ServerPreset preset) {
    Start(PresetArguments(preset));
}

XServer::XServer(const std::vector<std::string> &setupArguments) {
    Start(setupArguments);
}

XServer::~XServer() {
    Stop();
}

void XServer::Start(const std::vector<std::string> &setupArguments) {
    std::vector<std::string> arguments = {"Xvfb",      "-displayfd", "3",
                                          "-nolisten", "tcp",        "-noreset"};
    arguments.insert(arguments.end(), setupArguments.begin(), setupArguments.end());

    // The server's own output, for the error message if it does not come up.
    const UniqueFd log = TemporaryFile();
    Pipe ready = MakePipe();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        ExecServer(arguments, log.Get(), ready.write.Get(), parent);
    }
    ready.write.Reset();
    pid_ = pid;
    owner_ = parent;

    const auto deadline = Clock::now() + kStartTimeout;
    number_ = ReadDisplayNumber(ready.read.Get(), deadline);
    ready.read.Reset();
    bool up = number_ >= 0;
    while (up && !AcceptsConnections(number_)) {
        if (Clock::now() >= deadline) {
            up = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!up) {
        End(SIGKILL);
        std::string command;
        for (const std::string &argument : arguments) {
            command += argument + " ";
        }
        throw std::runtime_error("Xvfb did not come up: " + command + "\n" + ReadFile(log.Get()));
    }
    stat(SocketPath(number_).c_str(), &socket_);
    UseAsDefault();
}

void XServer::UseAsDefault() const {
    if (Running()) {
        setenv("DISPLAY", DisplayName().c_str(), 1);
    }
}

void XServer::End(int signal) {
    if (pid_ <= 0 || getpid() != owner_) {
        return;
    }
    kill(pid_, signal);
    if (!ReapBefore(pid_, Clock::now() + kStopTimeout)) {
        kill(pid_, SIGKILL);
        ReapBefore(pid_, Clock::now() + kStopTimeout);
        signal = SIGKILL;
    }
    if (signal == SIGKILL && number_ >= 0) {
        // A killed server cannot remove its socket file. Remove it unless another
        // server has taken the number since and made a new one (inode numbers
        // are reused at once, hence the change time too).
        struct stat now;
        std::string path = SocketPath(number_);
        if (stat(path.c_str(), &now) == 0 && now.st_ino == socket_.st_ino &&
            now.st_ctim.tv_sec == socket_.st_ctim.tv_sec &&
            now.st_ctim.tv_nsec == socket_.st_ctim.tv_nsec) {
            unlink(path.c_str());
        }
    }
    pid_ = -1;
    const char *current = std::getenv("DISPLAY");
    if (current && current == DisplayName()) {
        UseNoDisplay(); // no later XOpenDisplay(NULL) may reach another server by chance
    }
}

void XServer::Stop() {
    End(SIGTERM);
}

void XServer::Kill() {
    End(SIGKILL);
}

std::string NoDisplayName() {
    // Far above the numbers that -displayfd hands out, and free right now.
    int number = 4000 + static_cast<int>(getpid() % 1000);
    while (Exists(SocketPath(number))) {
        ++number;
    }
    return "unix:" + std::to_string(number);
}

void UseNoDisplay() {
    setenv("DISPLAY", NoDisplayName().c_str(), 1);
}

void ResetGlxInjections() {
    if (capsheet_harness_glx_reset) {
        capsheet_harness_glx_reset();
    }
}

} // namespace harness
