/*
 * Tests SingleInstanceLock, which lets one holder at a time take a named lock file in
 * XDG_RUNTIME_DIR, or in /tmp with the user id in the name when that variable is unset. The
 * fixture points XDG_RUNTIME_DIR at a fresh temporary directory. Rival holders are forked
 * processes, through RunInChild or Holder; the cases check refusal, release on crash, Release or
 * destruction, mode 0600, close-on-exec and a planted symlink.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "support/TestUtil.h"

namespace {

constexpr const char* kName = "IPC-ClIENT_EX";

// A child process that takes the lock, reports through a pipe and then blocks until killed.
class Holder {
public:
    // The constructor returns only after the child has reported, so Acquired() is settled; if pipe
    // fails, pid_ stays -1 and Acquired() is false.
    explicit Holder(const std::string& name) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            kv::SingleInstanceLock lock;
            const char result = lock.Acquire(name) ? 'y' : 'n';
            (void)!write(fds[1], &result, 1);
            // The child never returns into the test; it sleeps until Kill sends SIGKILL.
            for (;;)
                pause();
        }
        close(fds[1]);
        char c = 0;
        if (read(fds[0], &c, 1) == 1) acquired_ = c == 'y';
        close(fds[0]);
    }
    ~Holder() { Kill(); }
    bool Acquired() const { return acquired_; }
    // SIGKILL: the holder gets no chance to release anything itself.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        // Reaping the child means it has exited before Kill returns, which the crash test relies
        // on.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool acquired_ = false;
};

class SingleInstance : public testing::Test {
protected:
    kvtest::TempDir runtime_;
    kvtest::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

TEST_F(SingleInstance, ASecondProcessIsRefusedWhileTheFirstRuns) {
    kv::SingleInstanceLock lock;
    ASSERT_TRUE(lock.Acquire(kName));
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(lock.LockPath(), runtime_.str() + kName + ".lock");
    struct stat st {};
    ASSERT_EQ(stat(lock.LockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The child returns 1 if it got the lock, so 0 means it was refused.
    const int rc = kvtest::RunInChild(
        [] {
            kv::SingleInstanceLock second;
            return second.Acquire(kName) ? 1 : 0;
        },
        /*dropRoot=*/false);
    EXPECT_EQ(rc, 0) << "the second process got the lock";

    // The lock is not inherited by programs this one starts.
    bool found = false;
    // Finds the open descriptor pointing at the lock file and requires FD_CLOEXEC on it.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec) != lock.LockPath()) continue;
        found = true;
        const int fd = std::stoi(e.path().filename().string());
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_TRUE(found);

    lock.Release();
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(kvtest::RunInChild(
                  [] {
                      kv::SingleInstanceLock second;
                      return second.Acquire(kName) ? 0 : 1;
                  },
                  false),
              0);
}

TEST_F(SingleInstance, ACrashedHolderFreesTheLock) {
    Holder holder(kName);
    ASSERT_TRUE(holder.Acquired());
    kv::SingleInstanceLock lock;
    EXPECT_FALSE(lock.Acquire(kName));
    holder.Kill();
    EXPECT_TRUE(lock.Acquire(kName));
}

TEST_F(SingleInstance, FallsBackToAPrivateFileInTmp) {
    // The pid in the name keeps parallel test runs from sharing one /tmp file.
    kvtest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string name = "kvtest-lock-" + std::to_string(getpid());
    const std::string expected = "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
    {
        kv::SingleInstanceLock lock;
        ASSERT_TRUE(lock.Acquire(name));
        EXPECT_EQ(lock.LockPath(), expected);
        struct stat st {};
        ASSERT_EQ(stat(expected.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        kv::SingleInstanceLock second;
        // A second object in the same process is refused too.
        EXPECT_FALSE(second.Acquire(name));
    }
    unlink(expected.c_str());

    // A link planted at the name is not followed.
    const std::string target = runtime_.str() + "victim";
    kvtest::WriteFile(target, "keep");
    // The link points into the test directory; Acquire must fail and leave the target's contents
    // alone.
    ASSERT_EQ(symlink(target.c_str(), expected.c_str()), 0);
    kv::SingleInstanceLock lock;
    EXPECT_FALSE(lock.Acquire(name));
    unlink(expected.c_str());
    EXPECT_EQ(kvtest::ReadFile(target), "keep");
}

TEST_F(SingleInstance, TheLockEndsWithTheObject) {
    {
        kv::SingleInstanceLock lock;
        ASSERT_TRUE(lock.Acquire(kName));
    }
    kv::SingleInstanceLock again;
    EXPECT_TRUE(again.Acquire(kName));
    // A name containing a slash is refused.
    EXPECT_FALSE(kv::SingleInstanceLock().Acquire("bad/name"));
}

}  // namespace
