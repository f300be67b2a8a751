#pragma once
// The device list's lock: re-entrant, like the critical section it stands for.
#include <mutex>

class CMyLock {
public:
    CMyLock() = default;
    virtual ~CMyLock() = default;
    CMyLock(const CMyLock&) = delete;
    CMyLock& operator=(const CMyLock&) = delete;

    virtual void Lock() { mutex_.lock(); }
    virtual void Unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};
