#pragma once
// A program started by a test with its own environment, in a process group of its own: when the
// test leaves it running, the group is killed, so what it started (the X server and
// program) goes with it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kvtest {

class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
        std::map<std::string, std::string> all;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            const auto eq = kv.find('=');
            if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const auto& [k, v] : env)
            all[k] = v;
        std::vector<std::string> envText;
        for (const auto& [k, v] : all)
            envText.push_back(k + "=" + v);
        std::vector<char*> envp, args;
        for (auto& s : envText)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = argv;
        for (auto& s : argCopy)
            args.push_back(s.data());
        args.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawnp(&pid_, args[0], nullptr, &attr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(-pid_, SIGKILL);
            int st;
            ::waitpid(pid_, &st, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    bool Running() {
        Poll();
        return pid_ > 0 && !status_;
    }
    // Exit status once the process has ended within the limit.
    std::optional<int> WaitExit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!Poll() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return status_;
    }

private:
    bool Poll() {
        if (status_ || pid_ <= 0) return true;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
        return status_.has_value();
    }
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace kvtest
