#pragma once
// Runs a check in a forked child, optionally without root's powers, and returns its exit
// code (-1 when it did not exit normally). Only for test binaries that run no threads.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kvtest {

// nobody / nogroup: permission checks apply to them, unlike to root.
constexpr uid_t kUnprivilegedUid = 65534;
constexpr gid_t kUnprivilegedGid = 65534;

inline int RunInChild(const std::function<int()>& body, bool dropRoot) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (dropRoot && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedGid) != 0 || setuid(kUnprivilegedUid) != 0)
                _exit(120);
        }
        _exit(body());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kvtest
