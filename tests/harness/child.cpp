// SPDX-License-Identifier: MIT
// child.cpp - forked children with captured output and a time limit.
#include "child.h"

#include "timing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Runs a function or a program in a forked child and gathers how it ended and what it wrote.
// Launch opens every descriptor in the parent, forks, and in the child puts the standard streams
// in place before the body or the program runs. While the child lives, NotifyParent writes lines
// into a pipe that ReadLine drains in the parent. Wait polls until the child ends or the deadline
// set in Launch passes, then reads the output files. pid_ is positive only while a child remains
// to be reaped, and Wait, Signal and the destructor rely on that.
int notifyWriteFd = -1; // set in a child of this harness only

void ApplyEnvironment(const std::vector<std::string> &env) {
    for (const std::string &entry : env) {
        // Splits at the first '=', so "A=b=c" sets A to "b=c" and "A=" sets it to an empty value.
        size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            unsetenv(entry.c_str());
        } else {
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
    }
}

UniqueFd OpenOrThrow(const std::string &path, int flags) {
    // Without O_CREAT the path must exist already. Close-on-exec keeps this descriptor out of a
    // program run later; the dup2 copies made in Launch do not carry that flag.
    UniqueFd fd(open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    return fd;
}

} // namespace

std::string ChildResult::Describe() const {
    std::string how;
    if (timedOut) {
        how = "timed out and was killed";
    } else if (exited) {
        how = "exited with status " + std::to_string(status);
    } else if (signaled) {
        how = "was killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    } else {
        how = "did not run";
    }
    return "child " + how + "\n--- stdout ---\n" + out + "\n--- stderr ---\n" + err;
}

ChildProcess ChildProcess::Start(std::function<int()> body, const ChildOptions &options) {
    ChildProcess child;
    child.Launch(
        [&body] {
            // Remains the exit status when the body throws.
            int status = 125;
            try {
                status = body();
            } catch (const std::exception &e) {
                std::fprintf(stderr, "exception in child: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "exception in child\n");
            }
            // _exit neither flushes stdio nor runs the atexit handlers inherited from the test
            // process, so buffered output has to be flushed here.
            std::fflush(nullptr);
            _exit(status);
        },
        options);
    return child;
}

ChildProcess ChildProcess::StartProgram(const std::vector<std::string> &argv,
                                        const ChildOptions &options) {
    ChildProcess child;
    child.Launch(
        [&argv] {
            std::vector<char *> args;
            for (const std::string &arg : argv) {
                args.push_back(const_cast<char *>(arg.c_str()));
            }
            args.push_back(nullptr);
            if (!argv.empty()) {
                // Returns only on failure. PATH is looked up in the child's environment, to which
                // options.env has already been applied.
                execvp(args[0], args.data());
            }
            std::fprintf(stderr, "cannot run %s: %s\n", argv.empty() ? "" : argv[0].c_str(),
                         std::strerror(errno));
            std::fflush(stderr);
            _exit(127);
        },
        options);
    return child;
}

void ChildProcess::Launch(const std::function<void()> &becomeChild, const ChildOptions &options) {
    deadline_ = Clock::now() + Scaled(options.timeout);
    const UniqueFd in = options.stdinData.empty() ? OpenOrThrow("/dev/null", O_RDONLY)
                                                  : TemporaryFile(options.stdinData);
    UniqueFd out =
        options.stdoutPath.empty() ? TemporaryFile() : OpenOrThrow(options.stdoutPath, O_WRONLY);
    UniqueFd err = TemporaryFile();
    Pipe notify = MakePipe();

    std::fflush(nullptr); // nothing buffered in the parent may be written twice
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl; a changed parent pid
        // reveals one that died between fork and prctl.
        if (getppid() != parent) {
            _exit(126);
        }
        dup2(in.Get(), 0);
        dup2(out.Get(), 1);
        dup2(err.Get(), 2);
        notify.read.Reset();
        notifyWriteFd = notify.write.Get(); // close-on-exec: a program run here never sees it
        ApplyEnvironment(options.env);
        becomeChild();
        _exit(127);
    }
    setpgid(pid, pid); // also here, so that Signal works at once
    pid_ = pid;
    // The parent's copy of the write end closes when notify goes out of scope. If it stayed open,
    // ReadLine would never see end of file.
    notify_ = std::move(notify.read);
    if (options.stdoutPath.empty()) {
        out_ = std::move(out);
    }
    err_ = std::move(err);
}

// The source's pid_ becomes -1, so its destructor does not kill the child that now belongs to this
// object.
ChildProcess::ChildProcess(ChildProcess &&other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::move(other.out_)), err_(std::move(other.err_)),
      notify_(std::move(other.notify_)), pending_(std::move(other.pending_)),
      deadline_(other.deadline_) {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + Scaled(timeout);
    for (;;) {
        // Lines already buffered are handed out first, even after the child has ended. An
        // unfinished line stays in pending_ over a timeout for a later call.
        size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        if (!notify_) {
            return "";
        }
        // Worked out afresh in each round, so interruptions and partial lines do not extend the
        // limit.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return "";
        }
        pollfd p{notify_.Get(), POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return "";
        }
        char buffer[256];
        ssize_t n = read(notify_.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            notify_.Reset(); // the child is gone or exec'd
            continue;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

ChildResult ChildProcess::Wait() {
    ChildResult result;
    if (pid_ <= 0) {
        return result;
    }
    int status = 0;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            break;
        }
        if (r < 0 && errno != EINTR) {
            // Marks a failed waitpid: neither exited nor signaled is set then, and Describe
            // reports that the child did not run.
            status = -1;
            break;
        }
        if (Clock::now() >= deadline_) {
            kill(-pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(pause);
        // The pauses grow through 200, 400, 800, 1600 and 3200 to 6400 microseconds and stay
        // there, so a short child is noticed soon and a long one costs little polling.
        if (pause < std::chrono::milliseconds(5)) {
            pause *= 2;
        }
    }
    kill(-pid_, SIGKILL); // whatever the child left running in its group
    pid_ = -1;
    if (!result.timedOut && status != -1) {
        result.exited = WIFEXITED(status);
        result.status = result.exited ? WEXITSTATUS(status) : -1;
        result.signaled = WIFSIGNALED(status);
        result.signal = result.signaled ? WTERMSIG(status) : 0;
    }
    result.out = ReadFile(out_.Get());
    result.err = ReadFile(err_.Get());
    out_.Reset();
    err_.Reset();
    notify_.Reset();
    return result;
}

void ChildProcess::Signal(int signal) const {
    // With pid_ at -1 the call below would become kill(1, signal), aimed at process 1 instead of a
    // group.
    if (pid_ > 0) {
        kill(-pid_, signal);
    }
}

void NotifyParent(const std::string &line) {
    if (notifyWriteFd < 0) {
        return;
    }
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(notifyWriteFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace harness
