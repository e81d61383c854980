// SPDX-License-Identifier: MIT
// capture.cpp - stdout and stderr of the test process redirected to files.
#include "capture.h"

#include "fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace harness {
namespace {

// One stream's capture: the file it goes to and the descriptor it had.
struct Capture {
    int stream;
    const char *name;
    UniqueFd file;
    UniqueFd saved;
};

Capture stdoutCapture{STDOUT_FILENO, "stdout", {}, {}};
Capture stderrCapture{STDERR_FILENO, "stderr", {}, {}};

void Start(Capture &c) {
    if (c.file) {
        ADD_FAILURE() << "harness: " << c.name << " is captured already";
        return;
    }
    std::fflush(nullptr); // what was written before stays out of the capture
    UniqueFd file = TemporaryFile();
    UniqueFd saved(fcntl(c.stream, F_DUPFD_CLOEXEC, 0));
    if (!saved || dup2(file.Get(), c.stream) < 0) {
        ADD_FAILURE() << "harness: cannot capture " << c.name;
        return;
    }
    c.file = std::move(file);
    c.saved = std::move(saved);
}

std::string Finish(Capture &c) {
    if (!c.file) {
        ADD_FAILURE() << "harness: " << c.name << " is not captured";
        return "";
    }
    std::fflush(nullptr);
    dup2(c.saved.Get(), c.stream);
    c.saved.Reset();
    const std::string text = ReadFile(c.file.Get());
    c.file.Reset();
    return text;
}

} // namespace

void CaptureStdout() {
    Start(stdoutCapture);
}

void CaptureStderr() {
    Start(stderrCapture);
}

std::string CapturedStdout() {
    return Finish(stdoutCapture);
}

std::string CapturedStderr() {
    return Finish(stderrCapture);
}

} // namespace harness
