#pragma once
// A network namespace of the test's own, so that multicast searches cannot reach a real LAN:
// loopback only, multicast enabled on it and a route for 239.0.0.0/8.
#include <string>

namespace kvtest {

// Moves the calling thread (and the threads it starts) into a fresh namespace for its life.
class ScopedNetNamespace {
public:
    ScopedNetNamespace();
    ~ScopedNetNamespace();
    ScopedNetNamespace(const ScopedNetNamespace&) = delete;
    ScopedNetNamespace& operator=(const ScopedNetNamespace&) = delete;

    bool ok() const { return entered_; }
    // Why the namespace could not be entered (the tests skip with it).
    const std::string& why() const { return why_; }

private:
    std::string name_;
    std::string why_;
    int original_ = -1;
    bool created_ = false;
    bool entered_ = false;
};

}  // namespace kvtest
