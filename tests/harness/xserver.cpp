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
#include <sys/random.h>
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

// The user (and group) that servers run as when the harness must not run them
// as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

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
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)) {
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

// The start of a log a server wrote, for an error message: a regular file
// only, never through a link (the server may run as another user).
std::string ReadLog(const std::string &path) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return "";
    }
    std::string text = ReadFile(fd.Get());
    constexpr std::size_t kMost = 64 * 1024;
    return text.size() > kMost ? text.substr(0, kMost) : text;
}

// Removes name (in the directory parent) and all below it, following no link:
// the server, as another user, may have put anything into its log directory.
void RemoveAt(int parent, const std::string &name) {
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        unlinkat(parent, name.c_str(), 0);
        return;
    }
    std::vector<std::string> children;
    if (DIR *dir = fdopendir(fd)) {
        while (const dirent *entry = readdir(dir)) {
            const std::string child = entry->d_name;
            if (child != "." && child != "..") {
                children.push_back(child);
            }
        }
        for (const std::string &child : children) {
            RemoveAt(dirfd(dir), child);
        }
        closedir(dir);
    } else {
        close(fd);
    }
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

void RemoveTree(const std::string &path) {
    RemoveAt(AT_FDCWD, path);
}

// A fresh directory of this process's own: mkdtemp makes it 0700 at once.
std::string PrivateDirectory(const char *tag) {
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/capsheet-" + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("scratch directory: " + std::string(std::strerror(errno)));
    }
    return pattern;
}

// Writes a file that must not exist yet: never one planted in its place, nor
// through a link.
void WriteNewFile(const std::string &path, const std::string &contents, mode_t mode) {
    const UniqueFd fd(
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    std::size_t done = 0;
    while (fd && done < contents.size()) {
        const ssize_t n = write(fd.Get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!fd || done < contents.size()) {
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
}

// Lets the group a server runs in read what the harness made for it (and enter
// it, for a directory): mode is 0640 or 0750, its owner stays this process's.
void ShareWithServer(const std::string &path, gid_t group, mode_t mode) {
    if (fchownat(AT_FDCWD, path.c_str(), static_cast<uid_t>(-1), group, AT_SYMLINK_NOFOLLOW) != 0 ||
        fchmodat(AT_FDCWD, path.c_str(), mode, 0) != 0) {
        throw std::runtime_error("cannot share " + path + ": " + std::strerror(errno));
    }
}

// The process's authority file: one MIT-MAGIC-COOKIE-1 entry for every
// display (family FamilyWild, no address, no number), since a server's number
// is known only once it is up. Every server of the process gets its cookie,
// every client finds it through XAUTHORITY.
std::string AuthorityEntry(const std::string &cookie) {
    std::string entry;
    const auto field = [&entry](const std::string &bytes) {
        entry += static_cast<char>((bytes.size() >> 8) & 0xFF);
        entry += static_cast<char>(bytes.size() & 0xFF);
        entry += bytes;
    };
    entry += "\xff\xff"; // FamilyWild, big-endian
    field("");           // address
    field("");           // display number
    field("MIT-MAGIC-COOKIE-1");
    field(cookie);
    return entry;
}

struct Authority {
    std::string directory;
    std::string file;
    std::string entry; // the file's contents
    pid_t owner = -1;  // only the process that made it removes it
};

Authority *processAuthority = nullptr;

void RemoveProcessAuthority() {
    if (processAuthority && getpid() == processAuthority->owner) {
        RemoveTree(processAuthority->directory);
    }
}

const Authority &ProcessAuthority() {
    if (!processAuthority) {
        std::string cookie(16, '\0');
        if (getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size())) {
            throw std::runtime_error("no random cookie: " + std::string(std::strerror(errno)));
        }
        auto authority = std::make_unique<Authority>();
        authority->directory = PrivateDirectory("auth");
        authority->file = authority->directory + "/Xauthority";
        authority->entry = AuthorityEntry(cookie);
        authority->owner = getpid();
        WriteNewFile(authority->file, authority->entry, 0600);
        processAuthority = authority.release();
        std::atexit(RemoveProcessAuthority);
    }
    return *processAuthority;
}

// WxHxD of the choice's screens, at its first screen's depth unless another is given.
std::string ScreenSize(const ServerChoice &choice, int depth = 0) {
    return std::to_string(choice.width) + "x" + std::to_string(choice.height) + "x" +
           std::to_string(depth != 0 ? depth : choice.depth);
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

// One dummy device and screen: screen n of the size asked for, at this depth.
std::string XorgScreen(const ServerChoice &choice, int n, int depth) {
    const std::string id = std::to_string(n);
    const std::string size = std::to_string(choice.width) + " " + std::to_string(choice.height);
    return "Section \"Device\"\n"
           "    Identifier \"dummy" +
           id +
           "\"\n"
           "    Driver \"dummy\"\n"
           "    VideoRam 65536\n"
           "EndSection\n"
           "Section \"Screen\"\n"
           "    Identifier \"screen" +
           id +
           "\"\n"
           "    Device \"dummy" +
           id +
           "\"\n"
           "    Monitor \"monitor\"\n"
           "    DefaultDepth " +
           std::to_string(depth) +
           "\n"
           "    SubSection \"Display\"\n"
           "        Depth " +
           std::to_string(depth) +
           "\n"
           "        Virtual " +
           size +
           "\n"
           "    EndSubSection\n"
           "EndSection\n";
}

// Dummy screens of the size and depths asked for (a second one beside the
// first if asked), no input devices but the server's own virtual ones (XTEST
// drives those), no console.
std::string XorgConfiguration(const ServerChoice &choice) {
    std::string layout = "Section \"ServerLayout\"\n"
                         "    Identifier \"layout\"\n"
                         "    Screen 0 \"screen0\"\n";
    std::string screens = XorgScreen(choice, 0, choice.depth);
    if (choice.secondDepth != 0) {
        layout += "    Screen 1 \"screen1\" RightOf \"screen0\"\n";
        screens += XorgScreen(choice, 1, choice.secondDepth);
    }
    return "Section \"ServerFlags\"\n"
           "    Option \"AutoAddDevices\" \"false\"\n"
           "    Option \"AutoEnableDevices\" \"false\"\n"
           "    Option \"DontVTSwitch\" \"true\"\n"
           "EndSection\n"
           "Section \"Monitor\"\n"
           "    Identifier \"monitor\"\n"
           "    HorizSync 5.0-1000.0\n"
           "    VertRefresh 5.0-200.0\n"
           "EndSection\n" +
           screens + layout + "EndSection\n";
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

void XServer::Launch(std::vector<std::string> arguments, const std::vector<std::string> &env,
                     bool asUnprivileged) {
    // Every local user can reach the server's sockets (the file in
    // /tmp/.X11-unix and the abstract one); only a client with the cookie gets in.
    arguments.insert(arguments.end(),
                     {"-auth", authority_.empty() ? ProcessAuthority().file : authority_});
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
        if (choice.secondDepth != 0) {
            setup.insert(setup.begin() + 3,
                         {"-screen", "1", ScreenSize(choice, choice.secondDepth)});
        }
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
    if (choice.secondDepth != 0) {
        arguments.insert(arguments.end(), {"-screen", ScreenSize(choice, choice.secondDepth)});
    }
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
    // Run as nobody (when the test runs as root), the server reads its
    // configuration and cookie through the group nogroup and writes only its
    // log directory, which is its own; everything else stays the harness's.
    const bool shared = geteuid() == 0;
    scratch_ = PrivateDirectory("xorg");
    const std::string config = scratch_ + "/xorg.conf";
    const std::string configDirectory = scratch_ + "/xorg.conf.d";
    const std::string logDirectory = scratch_ + "/log";
    try {
        WriteNewFile(config, XorgConfiguration(choice), 0600);
        authority_ = scratch_ + "/Xauthority";
        WriteNewFile(authority_, ProcessAuthority().entry, 0600);
        if (mkdir(configDirectory.c_str(), 0700) != 0 || mkdir(logDirectory.c_str(), 0700) != 0) {
            throw std::runtime_error("scratch directory: " + std::string(std::strerror(errno)));
        }
        if (shared) {
            for (const std::string &file : {config, authority_}) {
                ShareWithServer(file, kNogroup, 0640);
            }
            ShareWithServer(configDirectory, kNogroup, 0750);
            ShareWithServer(scratch_, kNogroup, 0750);
            if (fchownat(AT_FDCWD, logDirectory.c_str(), kNobody, kNogroup, AT_SYMLINK_NOFOLLOW) !=
                0) {
                throw std::runtime_error("log directory: " + std::string(std::strerror(errno)));
            }
        }
    } catch (...) {
        RemoveTree(scratch_);
        scratch_.clear();
        throw;
    }
    std::vector<std::string> arguments = {XorgProgram(),   "-displayfd", "3",
                                          "-nolisten",     "tcp",        "-noreset",
                                          "-config",       config,       "-configdir",
                                          configDirectory, "-logfile",   logDirectory + "/Xorg.log",
                                          "-novtswitch",   "-sharevts"};
    std::vector<std::string> setup = ServerArguments(choice);
    arguments.insert(arguments.end(), setup.begin(), setup.end());
    try {
        Launch(arguments, {}, true);
    } catch (const std::exception &e) {
        std::string log = ReadLog(logDirectory + "/Xorg.log");
        RemoveTree(scratch_);
        scratch_.clear();
        throw std::runtime_error(e.what() + log);
    }
}

void XServer::StartXwayland(const ServerChoice &choice) {
    if (choice.secondDepth != 0) {
        throw std::invalid_argument("Xwayland has one screen only");
    }
    // weston runs as this user, with its home, configuration and runtime
    // directory in one that only this user can read or write.
    scratch_ = PrivateDirectory("wayland");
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
                    "--idle-time=0", "--socket=" + socket,
                    "--width=" + std::to_string(choice.width),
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
        setenv("XAUTHORITY", ProcessAuthority().file.c_str(), 1);
    }
}

std::string AuthorityFile() {
    return ProcessAuthority().file;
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
