#pragma once
// A TCP socket descriptor with its owner: closed on destruction, movable, never copied.
// Only IPv4 loopback addresses (127.0.0.0/8) are accepted: the simulator and its clients
// never reach outside the machine.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::sim {

bool IsLoopbackAddress(const std::string& host);

class SimSocket {
public:
    SimSocket() = default;
    explicit SimSocket(int fd) : fd_(fd) {}
    ~SimSocket() { Close(); }
    SimSocket(SimSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    SimSocket& operator=(SimSocket&& o) noexcept;
    SimSocket(const SimSocket&) = delete;
    SimSocket& operator=(const SimSocket&) = delete;

    // Connects within `timeout`; an invalid socket and a reason on failure.
    static SimSocket Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                             std::string* error = nullptr);
    // Binds and listens; port 0 takes a free port (see LocalPort).
    static SimSocket Listen(const std::string& host, uint16_t port, std::string* error = nullptr);

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    uint16_t LocalPort() const;
    // Accepts one pending connection (the listener is polled first by the caller).
    SimSocket Accept() const;
    // Sends everything or fails (peer gone, socket shut down).
    bool SendAll(std::string_view bytes) const;
    // Bytes read, 0 at end of stream, -1 on error.
    long Recv(char* buf, size_t n) const;
    // Wakes every thread blocked in this socket's calls; the descriptor stays open.
    void Shutdown() const;
    void Close();

private:
    int fd_ = -1;
};

// A pipe whose read end a poll loop watches, so another thread can wake the loop.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    int ReadFd() const { return fds_[0]; }
    void Wake() const;
    void Drain() const;

private:
    int fds_[2] = {-1, -1};
};

}  // namespace kv::sim
