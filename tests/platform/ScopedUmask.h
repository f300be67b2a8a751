#pragma once
// Sets the process umask for the life of the object, so a failed assertion cannot leak it
// into later tests.
#include <sys/stat.h>

namespace kvtest {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    void Set(mode_t mask) { umask(mask); }

private:
    mode_t old_;
};

}  // namespace kvtest
