#include "support/ScopedNetNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace kvtest {
namespace {

int RunIp(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string prog = "/usr/sbin/ip";
    if (access(prog.c_str(), X_OK) != 0) prog = "/sbin/ip";
    argv.push_back(prog.data());
    // argv needs writable char pointers, so they point into a local copy that lives until the
    // spawn.
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // ip's error messages go to /dev/null; the caller sees only the exit code, or -1 when spawning
    // fails or ip is killed.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int r = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ScopedNetNamespace::ScopedNetNamespace() : name_("kvnetlivec" + std::to_string(getpid())) {
    // A leftover namespace of the same pid-based name is removed first; failure here is ignored.
    RunIp({"netns", "del", name_});
    if (RunIp({"netns", "add", name_}) != 0) {
        why_ = "cannot create a network namespace (ip netns add needs root or CAP_SYS_ADMIN)";
        return;
    }
    created_ = true;
    if (RunIp({"-n", name_, "link", "set", "lo", "up"}) != 0 ||
        RunIp({"-n", name_, "link", "set", "lo", "multicast", "on"}) != 0 ||
        RunIp({"-n", name_, "route", "add", "239.0.0.0/8", "dev", "lo"}) != 0) {
        why_ = "cannot set up loopback multicast in the namespace";
        return;
    }
    // The thread's current namespace is opened before setns, so the destructor can switch back to
    // it.
    original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (original_ < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
        why_ = "cannot enter the network namespace";
        if (target >= 0) close(target);
        return;
    }
    close(target);
    entered_ = true;
}

ScopedNetNamespace::~ScopedNetNamespace() {
    if (entered_) setns(original_, CLONE_NEWNET);
    if (original_ >= 0) close(original_);
    if (created_) RunIp({"netns", "del", name_});
}

}  // namespace kvtest
