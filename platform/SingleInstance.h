#pragma once
// One running instance per user: flock on $XDG_RUNTIME_DIR/<name>.lock (fallback: a 0600 file
// in /tmp named with the user id), held until the object dies or the process ends. A crashed
// holder frees the lock with its process.
#include <string>

namespace kv {

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock; false when another process holds it.
    bool Acquire(const std::string& name);
    void Release();
    bool Held() const { return fd_ >= 0; }
    const std::string& LockPath() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace kv
