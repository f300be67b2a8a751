#pragma once
// A scripted peer on 127.0.0.1 that misbehaves on purpose: each accepted connection runs the
// test's act on its own thread, with helpers to read requests (qvnet01 commands, HTTP and RTSP
// texts, Base64 RTSP of a tunnel) and to answer slowly, with garbage or not at all. The peer
// shuts every connection down and joins every thread when it ends.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

class HostilePeer {
public:
    class Connection {
    public:
        Connection(int fd, const std::atomic<bool>& running) : fd_(fd), running_(running) {}
        // The next request: a qvnet01 command (by its length), or a text up to its empty line
        // plus its Content-Length body (a tunnel's POST without its body). Empty when the
        // connection ended.
        std::string Request();
        // The next RTSP request sent Base64-encoded (the tunnel's upstream).
        std::string TunnelledRequest();
        bool Send(const std::string& bytes);
        // One byte every gapMs until all went out, the peer closed or the peer is ending.
        bool SendSlowly(const std::string& bytes, int gapMs);
        // Keeps sending `chunk` until the client stops reading or the peer is ending.
        void Flood(const std::string& chunk);
        void Close();
        int fd() const { return fd_; }

    private:
        bool ReadMore();
        int fd_;
        const std::atomic<bool>& running_;
        std::string buffer_;
        std::string text_;  // decoded tunnel text not yet taken
    };
    using Act = std::function<void(Connection&)>;

    explicit HostilePeer(Act act);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    uint16_t port() const { return port_; }
    int Connections() const { return accepted_.load(); }

private:
    void AcceptLoop();
    Act act_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> running_{true};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;
    std::mutex lock_;
    std::vector<int> fds_;
    std::vector<std::thread> workers_;
};

// The answer to an RTSP request: its status, its CSeq, extra header lines and a body.
std::string RtspAnswer(const std::string& request, int status = 200, const std::string& headers = "",
                       const std::string& body = "");

// The highest resident memory of this process so far, in bytes (0 when it cannot tell).
size_t PeakResidentBytes();

}  // namespace kvtest
