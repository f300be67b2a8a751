#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Log.h"

namespace kv {

namespace {

std::string LockPathFor(const std::string& name) {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
        struct stat st {};
        if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && ::access(run, W_OK) == 0) {
            std::string p = run;
            if (p.back() != '/') p += '/';
            return p + name + ".lock";
        }
    }
    return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

}  // namespace

SingleInstanceLock::~SingleInstanceLock() {
    Release();
}

bool SingleInstanceLock::Acquire(const std::string& name) {
    Release();
    if (name.empty() || name.find('/') != std::string::npos) return false;
    path_ = LockPathFor(name);
    // O_NOFOLLOW: in a shared /tmp another user could plant a link at this name.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        LogLine("single instance: cannot open %s (errno %d)", path_.c_str(), errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        LogLine("single instance: %s is not a lock file of this user", path_.c_str());
        ::close(fd);
        return false;
    }
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        if (errno != EWOULDBLOCK)
            LogLine("single instance: flock on %s failed (errno %d)", path_.c_str(), errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

// The file stays: removing it while another process waits to open it would let two
// processes lock two different files of the same name.
void SingleInstanceLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace kv
