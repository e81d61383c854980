// SPDX-License-Identifier: MIT
// xserver.cpp - starting and stopping the private X server of a test.
#include "xserver.h"

#include "fd.h"
#include "timing.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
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
#include <fstream>
#include <stdexcept>
#include <thread>

// Defined by glxwrap.cpp in binaries built with the GLX wraps, absent otherwise.
extern "C" void capsheet_harness_glx_reset() __attribute__((weak));

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Generous, and scaled: under ctest -j on a loaded two-core machine, or under
// a sanitizer or an emulator, a server can take a while.
Clock::duration StartTimeout() {
    return Scaled(std::chrono::seconds(30));
}
Clock::duration StopTimeout() {
    return Scaled(std::chrono::seconds(5));
}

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

// The user that servers run as when the harness must not run them as root.
constexpr uid_t kNobody = 65534;

// Runs in the forked child: becomes the server or exits 127.
[[noreturn]] void ExecServer(const std::vector<std::string> &arguments,
                             const std::vector<std::string> &env, bool asNobody, int logFd,
                             int readyFd, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        _exit(127); // the test process is already gone
    }
    for (const std::string &setting : env) {
        const std::size_t equals = setting.find('=');
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
        std::fprintf(stderr, "cannot become nobody: %s\n", std::strerror(errno));
        _exit(127);
    }
    // The parent-death signal does not survive a change of user.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        _exit(127);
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
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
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

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveTree(const std::string &path) {
    if (DIR *dir = opendir(path.c_str())) {
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string child = path + "/" + name;
            struct stat info;
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                RemoveTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// A fresh directory for a server's generated files; others may read it (an
// unprivileged server) and write its log there.
std::string ScratchDirectory(const char *tag) {
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/capsheet-" + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("scratch directory: " + std::string(std::strerror(errno)));
    }
    chmod(pattern.c_str(), 0777);
    return pattern;
}

std::string ScreenSize(const ServerChoice &choice) {
    return std::to_string(choice.width) + "x" + std::to_string(choice.height) + "x" +
           std::to_string(choice.depth);
}

// The arguments every kind understands: GLX off, indirect contexts on, extras.
std::vector<std::string> ServerArguments(const ServerChoice &choice) {
    std::vector<std::string> arguments;
    if (!choice.glx) {
        arguments.insert(arguments.end(), {"-extension", "GLX"});
    }
    if (choice.indirect) {
        arguments.push_back("+iglx");
    }
    arguments.insert(arguments.end(), choice.extra.begin(), choice.extra.end());
    return arguments;
}

// The server binary itself: the wrapper in PATH would insist on a console.
std::string XorgProgram() {
    return "/usr/lib/xorg/Xorg";
}

constexpr const char *kDummyDriver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

// One dummy screen of the size and depth asked for, no input devices but the
// server's own virtual ones (XTEST drives those), no console.
std::string XorgConfiguration(const ServerChoice &choice) {
    const std::string size = std::to_string(choice.width) + " " + std::to_string(choice.height);
    const std::string depth = std::to_string(choice.depth);
    return "Section \"ServerFlags\"\n"
           "    Option \"AutoAddDevices\" \"false\"\n"
           "    Option \"AutoEnableDevices\" \"false\"\n"
           "    Option \"DontVTSwitch\" \"true\"\n"
           "EndSection\n"
           "Section \"Device\"\n"
           "    Identifier \"dummy\"\n"
           "    Driver \"dummy\"\n"
           "    VideoRam 65536\n"
           "EndSection\n"
           "Section \"Monitor\"\n"
           "    Identifier \"monitor\"\n"
           "    HorizSync 5.0-1000.0\n"
           "    VertRefresh 5.0-200.0\n"
           "EndSection\n"
           "Section \"Screen\"\n"
           "    Identifier \"screen\"\n"
           "    Device \"dummy\"\n"
           "    Monitor \"monitor\"\n"
           "    DefaultDepth " +
           depth +
           "\n"
           "    SubSection \"Display\"\n"
           "        Depth " +
           depth +
           "\n"
           "        Virtual " +
           size +
           "\n"
           "    EndSubSection\n"
           "EndSection\n";
}

// Is the program on PATH (or, with a slash, at that path) and executable?
bool Runnable(const std::string &program) {
    if (program.find('/') != std::string::npos) {
        return access(program.c_str(), X_OK) == 0;
    }
    const char *path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t colon = list.find(':', begin);
        if (colon == std::string::npos) {
            colon = list.size();
        }
        if (access((list.substr(begin, colon - begin) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        begin = colon + 1;
    }
    return false;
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

const char *KindName(ServerKind kind) {
    switch (kind) {
    case ServerKind::Xvfb:
        return "Xvfb";
    case ServerKind::Xephyr:
        return "Xephyr";
    case ServerKind::XorgDummy:
        return "XorgDummy";
    case ServerKind::Xwayland:
        return "Xwayland";
    }
    return "?";
}

std::string ServerUnavailable(ServerKind kind) {
    switch (kind) {
    case ServerKind::Xvfb:
        return Runnable("Xvfb") ? "" : "Xvfb is not installed (package xvfb)";
    case ServerKind::Xephyr:
        return Runnable("Xephyr") ? "" : "Xephyr is not installed (package xserver-xephyr)";
    case ServerKind::XorgDummy:
        if (!Runnable(XorgProgram())) {
            return "Xorg is not installed (package xserver-xorg-core)";
        }
        return Exists(kDummyDriver) ? ""
                                    : "Xorg's dummy video driver is not installed (package "
                                      "xserver-xorg-video-dummy)";
    case ServerKind::Xwayland:
        if (!Runnable("Xwayland")) {
            return "Xwayland is not installed (package xwayland)";
        }
        return Runnable("weston") ? "" : "weston is not installed (package weston)";
    }
    return "unknown server kind";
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
    Launch(arguments, {}, false);
}

void XServer::Launch(const std::vector<std::string> &arguments, const std::vector<std::string> &env,
                     bool asUnprivileged) {
    // The server's own output, for the error message if it does not come up.
    const UniqueFd log = TemporaryFile();
    Pipe ready = MakePipe();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const bool asNobody = asUnprivileged && geteuid() == 0;
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        ExecServer(arguments, env, asNobody, log.Get(), ready.write.Get(), parent);
    }
    ready.write.Reset();
    pid_ = pid;
    owner_ = parent;

    const auto deadline = Clock::now() + StartTimeout();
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
        throw std::runtime_error(arguments[0] + " did not come up: " + command + "\n" +
                                 ReadFile(log.Get()));
    }
    stat(SocketPath(number_).c_str(), &socket_);
    UseAsDefault();
}

XServer::XServer(const ServerChoice &choice) {
    switch (choice.kind) {
    case ServerKind::Xvfb: {
        std::vector<std::string> setup = ServerArguments(choice);
        setup.insert(setup.begin(), {"-screen", "0", ScreenSize(choice)});
        Start(setup);
        break;
    }
    case ServerKind::Xephyr:
        StartXephyr(choice);
        break;
    case ServerKind::XorgDummy:
        StartXorg(choice);
        break;
    case ServerKind::Xwayland:
        StartXwayland(choice);
        break;
    }
}

void XServer::StartXephyr(const ServerChoice &choice) {
    // The host is larger than the nested screen, so all of it shows.
    host_ = std::make_unique<XServer>(std::vector<std::string>{"-screen", "0", "1024x768x24"});
    const std::string hostName = host_->DisplayName();
    std::vector<std::string> arguments = {"Xephyr", "-displayfd", "3",       "-nolisten",
                                          "tcp",    "-noreset",   "-screen", ScreenSize(choice)};
    std::vector<std::string> setup = ServerArguments(choice);
    arguments.insert(arguments.end(), setup.begin(), setup.end());
    try {
        Launch(arguments, {"DISPLAY=" + hostName}, false);
    } catch (...) {
        host_.reset();
        throw;
    }
}

void XServer::StartXorg(const ServerChoice &choice) {
    scratch_ = ScratchDirectory("xorg");
    const std::string config = scratch_ + "/xorg.conf";
    std::ofstream(config) << XorgConfiguration(choice);
    mkdir((scratch_ + "/xorg.conf.d").c_str(), 0755);
    std::vector<std::string> arguments = {XorgProgram(), "-displayfd",
                                          "3",           "-nolisten",
                                          "tcp",         "-noreset",
                                          "-config",     config,
                                          "-configdir",  scratch_ + "/xorg.conf.d",
                                          "-logfile",    scratch_ + "/Xorg.log",
                                          "-novtswitch", "-sharevts"};
    std::vector<std::string> setup = ServerArguments(choice);
    arguments.insert(arguments.end(), setup.begin(), setup.end());
    try {
        Launch(arguments, {}, true);
    } catch (const std::exception &e) {
        std::string log = ReadFile(scratch_ + "/Xorg.log");
        RemoveTree(scratch_);
        scratch_.clear();
        throw std::runtime_error(e.what() + log);
    }
}

void XServer::StartXwayland(const ServerChoice &choice) {
    scratch_ = ScratchDirectory("wayland");
    chmod(scratch_.c_str(), 0700);
    const std::string socket = "wayland-capsheet";
    const std::vector<std::string> runtime = {"XDG_RUNTIME_DIR=" + scratch_, "HOME=" + scratch_,
                                              "XDG_CONFIG_HOME=" + scratch_};
    // weston takes no -displayfd: it is ready once its socket exists.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const UniqueFd log = TemporaryFile();
    const pid_t weston = fork();
    if (weston == 0) {
        ExecServer({"weston", "--backend=headless-backend.so", "--shell=kiosk-shell.so",
                    "--idle-time=0", "--socket=" + socket, "--width=" + std::to_string(choice.width),
                    "--height=" + std::to_string(choice.height)},
                   runtime, false, log.Get(), log.Get(), parent);
    }
    owner_ = parent;
    if (weston > 0) {
        companions_.push_back(weston);
    }
    const auto deadline = Clock::now() + StartTimeout();
    bool ready = weston > 0;
    while (ready && !Exists(scratch_ + "/" + socket)) {
        int status;
        if (Clock::now() >= deadline || waitpid(weston, &status, WNOHANG) == weston) {
            ready = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ready) {
        End(SIGKILL);
        throw std::runtime_error("weston did not come up:\n" + ReadFile(log.Get()));
    }
    std::vector<std::string> env = runtime;
    env.push_back("WAYLAND_DISPLAY=" + socket);
    std::vector<std::string> arguments = {"Xwayland",  "-displayfd", "3",
                                          "-nolisten", "tcp",        "-noreset"};
    std::vector<std::string> setup = ServerArguments(choice);
    arguments.insert(arguments.end(), setup.begin(), setup.end());
    Launch(arguments, env, false);
}

void XServer::UseAsDefault() const {
    if (Running()) {
        setenv("DISPLAY", DisplayName().c_str(), 1);
    }
}

void XServer::End(int signal) {
    if (getpid() != owner_) {
        return;
    }
    if (pid_ > 0) {
        kill(pid_, signal);
        int used = signal;
        if (!ReapBefore(pid_, Clock::now() + StopTimeout())) {
            kill(pid_, SIGKILL);
            ReapBefore(pid_, Clock::now() + StopTimeout());
            used = SIGKILL;
        }
        if (used == SIGKILL && number_ >= 0) {
            // A killed server cannot remove its socket file. Remove it unless
            // another server has taken the number since and made a new one
            // (inode numbers are reused at once, hence the change time too).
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
    for (pid_t companion : companions_) {
        kill(companion, SIGTERM);
        if (!ReapBefore(companion, Clock::now() + StopTimeout())) {
            kill(companion, SIGKILL);
            ReapBefore(companion, Clock::now() + StopTimeout());
        }
    }
    companions_.clear();
    host_.reset();
    if (!scratch_.empty()) {
        RemoveTree(scratch_);
        scratch_.clear();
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
