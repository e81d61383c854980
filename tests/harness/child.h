/* SPDX-License-Identifier: MIT */
// child.h - run code or a program in a child process, with a time limit.
//
// Code that ends the process (tkExec, tkQuit, exit) or must not leave state in
// the test process runs in a forked child:
//
//   harness::ChildResult r = harness::RunInChild([] {
//       tkInitWindow("t");
//       tkIdleFunc([] { std::exit(3); });
//       tkExec();                       // never returns
//       return 0;
//   });
//   EXPECT_TRUE(r.Exited(3)) << r.Describe();
//   EXPECT_EQ(r.err, "");
//
//   harness::ChildOptions full;
//   full.stdoutPath = "/dev/full";
//   r = harness::RunProgram({CAPSHEET_REPORT_EXE}, full);
//
// Fork before the test process opens any X connection of its own: a child
// shares an inherited connection's socket with the parent, and both then talk
// over one stream. A child opens its own connection (the toolkit's) after the
// fork; the parent may open one after the fork too, e.g. to send input.
//
// Interactive tests start the child, wait for a line it sends with
// NotifyParent (say, its window id once the window is mapped), drive it from
// the parent, then Wait:
//
//   harness::ChildProcess child = harness::ChildProcess::Start(body);
//   std::string window = child.ReadLine();      // "" on timeout or child exit
//   ... XTEST input on the parent's own connection (xinput.h) ...
//   harness::ChildResult r = child.Wait();
//
// The child's stdout and stderr go to two files, read once it has ended, so it
// never blocks on output. gtest assertions inside the child do not reach the
// parent: report through the exit status or the output. A body that returns
// ends the child with _exit(its value) after flushing stdio; exit() in the body
// runs atexit handlers as usual. The child is its own process group and dies
// with the test process; on timeout the whole group is killed.
#ifndef CAPSHEET_TESTS_HARNESS_CHILD_H
#define CAPSHEET_TESTS_HARNESS_CHILD_H

#include "fd.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace harness {

struct ChildOptions {
    // Multiplied by the time scale (timing.h), like every limit below.
    std::chrono::milliseconds timeout{10000};
    // For RunProgram: "NAME=value" sets, "NAME" alone removes, on top of this
    // process's environment (DISPLAY included). Also applied before a body runs.
    std::vector<std::string> env;
    // Non-empty: stdout goes to this existing file or device (e.g. "/dev/full")
    // instead of being captured; nothing is created for it.
    std::string stdoutPath;
    // Written to the child's stdin, which then ends; empty means /dev/null.
    std::string stdinData;
};

struct ChildResult {
    bool exited = false;   // ended by exit/_exit/return from main
    int status = -1;       // exit status when exited
    bool signaled = false; // ended by a signal
    int signal = 0;        // that signal
    bool timedOut = false; // killed by the harness after the time limit
    std::string out;       // captured stdout
    std::string err;       // captured stderr

    bool Exited(int wanted) const { return exited && status == wanted; }
    // One line for assertion messages: how it ended, then its stdout and stderr.
    std::string Describe() const;
};

class ChildProcess {
  public:
    static ChildProcess Start(std::function<int()> body, const ChildOptions &options = {});
    static ChildProcess StartProgram(const std::vector<std::string> &argv,
                                     const ChildOptions &options = {});
    ~ChildProcess(); // kills and reaps a child still running
    ChildProcess(ChildProcess &&other) noexcept;
    ChildProcess &operator=(ChildProcess &&) = delete;
    ChildProcess(const ChildProcess &) = delete;

    pid_t Pid() const { return pid_; }
    // Next line the child sent with NotifyParent, without its newline; "" when
    // the child ended or nothing came within the timeout.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Waits for the end (the options' timeout counts from Start), collects output.
    ChildResult Wait();
    // Sends a signal to the child's process group.
    void Signal(int signal) const;

  private:
    ChildProcess() = default;
    void Launch(const std::function<void()> &becomeChild, const ChildOptions &options);

    pid_t pid_ = -1;
    UniqueFd out_;        // the child's stdout, unless it went to options.stdoutPath
    UniqueFd err_;        // the child's stderr
    UniqueFd notify_;     // read end of the NotifyParent pipe
    std::string pending_; // read from notify_, not yet returned
    std::chrono::steady_clock::time_point deadline_;
};

// In a child started by this harness: sends one line to the parent's ReadLine.
// Elsewhere it does nothing.
void NotifyParent(const std::string &line);

inline ChildResult RunInChild(std::function<int()> body, const ChildOptions &options = {}) {
    return ChildProcess::Start(std::move(body), options).Wait();
}

inline ChildResult RunProgram(const std::vector<std::string> &argv,
                              const ChildOptions &options = {}) {
    return ChildProcess::StartProgram(argv, options).Wait();
}

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_CHILD_H
