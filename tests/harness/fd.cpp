// SPDX-License-Identifier: MIT
// fd.cpp - owned descriptors, pipes and anonymous temporary files.
#include "fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace harness {

// Implements the owning descriptor and the pipes and nameless files built on it. Ownership moves
// by Release, which leaves -1 behind, and Reset, which closes what was held, so a descriptor has
// one owner at a time. TemporaryFile and ReadFile retry interrupted calls and continue after
// partial transfers.
UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
        Reset(other.Release());
    }
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
}

Pipe MakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    }
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

UniqueFd TemporaryFile(const std::string &contents) {
    const char *dir = std::getenv("TMPDIR");
    const std::string directory = dir && *dir ? dir : "/tmp";
    // A file without a name, which nobody can open or replace; where the file
    // system has no such files, a fresh name made exclusively and removed at once.
    UniqueFd file(open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // These two errors mean that the file system or the kernel has no O_TMPFILE; any other error
    // goes on to the throw below.
    if (!file && (errno == EOPNOTSUPP || errno == EISDIR)) {
        std::string pattern = directory + "/capsheet-harness-XXXXXX";
        file.Reset(mkostemp(pattern.data(), O_CLOEXEC));
        if (file) {
            // mkostemp has replaced the X's in pattern, so this is the name really created.
            unlink(pattern.c_str());
        }
    }
    if (!file) {
        throw std::runtime_error("temporary file: " + std::string(std::strerror(errno)));
    }
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = write(file.Get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("temporary file: " + std::string(std::strerror(errno)));
        }
        done += static_cast<size_t>(n);
    }
    // A child given this file as stdin shares its offset and would otherwise start at the end.
    lseek(file.Get(), 0, SEEK_SET);
    return file;
}

std::string ReadFile(int fd) {
    std::string text;
    if (fd < 0) {
        return text;
    }
    char buffer[8192];
    // Descriptors made by dup2 share one offset, so after a child's writes it stands at the end of
    // the output.
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace harness
