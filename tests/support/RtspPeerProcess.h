#pragma once
// A real RTSP peer for the live-video tests: GStreamer's RTSP server run by
// tests/netlivec/gst_rtsp_peer.py on 127.0.0.1, as a child process ended (and reaped) with the
// object.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

class RtspPeerProcess {
public:
    // Starts the script with its options (see the script) and waits (bounded) for its
    // "READY <port>" line.
    explicit RtspPeerProcess(const std::vector<std::string>& options);
    ~RtspPeerProcess();
    RtspPeerProcess(const RtspPeerProcess&) = delete;
    RtspPeerProcess& operator=(const RtspPeerProcess&) = delete;

    // 0 when the peer did not start; why() then says why.
    uint16_t port() const { return port_; }
    const std::string& why() const { return why_; }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string why_;
};

}  // namespace kvtest
