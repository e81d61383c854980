/* SPDX-License-Identifier: MIT */
// fd.h - file descriptors owned by one object each, and the files the harness
// makes for a child's or a server's output.
//
//   harness::UniqueFd log = harness::TemporaryFile();   // closed when log goes
//   ... dup2(log.Get(), 1) in a child ...
//   std::string text = harness::ReadFile(log.Get());
#ifndef CAPSHEET_TESTS_HARNESS_FD_H
#define CAPSHEET_TESTS_HARNESS_FD_H

#include <string>

namespace harness {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.Release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership: the caller closes the descriptor.
    int Release();
    // Closes the descriptor held, if any, and holds fd instead.
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Both ends of a close-on-exec pipe; throws std::runtime_error on failure.
struct Pipe {
    UniqueFd read;
    UniqueFd write;
};
Pipe MakePipe();

// A close-on-exec file under $TMPDIR (or /tmp) that is gone from the directory
// at once, holding contents, positioned at its start; throws on failure.
UniqueFd TemporaryFile(const std::string &contents = {});

// The whole content of a file, from its start; "" for no descriptor.
std::string ReadFile(int fd);

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_FD_H
