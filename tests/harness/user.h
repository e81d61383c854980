/* SPDX-License-Identifier: MIT */
// user.h - a throwaway local account, for tests that try what another user of
// the machine could do to the harness's files and servers.
//
//   harness::ThrowawayUser other;
//   if (!other.Why().empty())
//       GTEST_SKIP() << other.Why();          // not root, or no useradd
//   harness::ChildResult r = harness::RunInChild([&] {
//       if (!other.Become())
//           return 125;
//       ... what that user can do ...
//   });
//   // destructor: the account and its group are removed
//
// The account has a group of its own (no other), no home and no login shell.
#ifndef CAPSHEET_TESTS_HARNESS_USER_H
#define CAPSHEET_TESTS_HARNESS_USER_H

#include <sys/types.h>

#include <string>

namespace harness {

class ThrowawayUser {
  public:
    ThrowawayUser();  // creates the account, or says in Why() why it cannot
    ~ThrowawayUser(); // removes it

    ThrowawayUser(const ThrowawayUser &) = delete;
    ThrowawayUser &operator=(const ThrowawayUser &) = delete;

    // "" once the account exists; else why a test cannot have one here.
    const std::string &Why() const { return why_; }
    const std::string &Name() const { return name_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }
    // In a child process: drops every group and becomes the user; false if not.
    bool Become() const;

  private:
    std::string why_;
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool created_ = false;
};

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_USER_H
