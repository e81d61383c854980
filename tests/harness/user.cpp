// SPDX-License-Identifier: MIT
// user.cpp - the throwaway account: useradd, userdel.
#include "user.h"

#include "child.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace harness {
namespace {

constexpr const char *kUseradd = "/usr/sbin/useradd";
constexpr const char *kUserdel = "/usr/sbin/userdel";

// useradd and userdel lock the account files; another test may hold them a moment.
bool RunWithRetries(const std::vector<std::string> &command) {
    // Any failure is retried, not only a held lock: 20 attempts with 250 ms after each, so a
    // lasting failure costs about 5 seconds of sleep before false.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (RunProgram(command).Exited(0)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

} // namespace

ThrowawayUser::ThrowawayUser() {
    if (geteuid() != 0) {
        why_ = "another local user can only be made by root";
        return;
    }
    if (access(kUseradd, X_OK) != 0 || access(kUserdel, X_OK) != 0) {
        why_ = "no useradd or userdel (package passwd)";
        return;
    }
    // The process id keeps the names of test processes running at the same time apart.
    name_ = "capsheet-probe-" + std::to_string(getpid());
    if (!RunWithRetries({kUseradd, "--system", "--user-group", "--no-create-home", "--home-dir",
                         "/nonexistent", "--shell", "/usr/sbin/nologin", name_})) {
        why_ = "useradd " + name_ + " failed";
        return;
    }
    // Set before the lookup, so the destructor removes the account even when getpwnam finds no
    // entry and why_ is filled in.
    created_ = true;
    const passwd *entry = getpwnam(name_.c_str());
    if (!entry) {
        why_ = "the new account " + name_ + " cannot be found";
        return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
}

ThrowawayUser::~ThrowawayUser() {
    if (created_) {
        RunWithRetries({kUserdel, name_});
    }
}

// The order matters: once setuid has given up root, the process may no longer change its groups.
// The why_ check comes first because uid_ and gid_ stay 0 when the constructor gave up, and 0 is
// root.
bool ThrowawayUser::Become() const {
    return why_.empty() && setgroups(0, nullptr) == 0 && setgid(gid_) == 0 && setuid(uid_) == 0 &&
           getuid() == uid_ && geteuid() == uid_;
}

} // namespace harness
