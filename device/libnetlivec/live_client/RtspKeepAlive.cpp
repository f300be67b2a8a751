#include "device/libnetlivec/live_client/RtspKeepAlive.h"

#include <sys/socket.h>

#include <cerrno>

#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"

namespace {
// A request is a few hundred bytes; a connection that cannot take it this quickly is not read
// by its server, and the receive thread must not stall on it.
constexpr int kSendWaitMs = 200;
}  // namespace

RtspKeepAlive::RtspKeepAlive(Request request)
    : request_(std::move(request)),
      firstCseq_(request_.cseq),
      due_(std::chrono::steady_clock::now() + std::chrono::milliseconds(request_.intervalMs)) {}

int RtspKeepAlive::DueInMs() const {
    if (failed_ || request_.socket < 0) return -1;
    const auto left = due_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void RtspKeepAlive::SendIfDue() {
    if (DueInMs() != 0) return;
    due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(request_.intervalMs);
    std::string text = request_.method + " " + request_.url +
                       " RTSP/1.0\r\nCSeq: " + std::to_string(request_.cseq++) +
                       "\r\nSession: " + request_.session + "\r\n" + request_.trailer + "\r\n";
    if (request_.tunnel) {
        std::string encoded(((text.size() + 2) / 3) * 4, '\0');
        encoded.resize(QvBase64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                      encoded.data(), encoded.size()));
        text.swap(encoded);
    }
    if (NetSendAll(request_.socket, text.data(), text.size(), NetDeadlineIn(kSendWaitMs)) != 0) {
        QvLog("keepalive of session %s not sent\n", request_.session.c_str());
        failed_ = true;
    }
}

void RtspKeepAlive::Drain() {
    if (!Active()) return;
    char sink[2048];
    // Bounded, so a server that floods the connection cannot hold the receive thread here.
    for (int i = 0; i < 32; ++i) {
        const ssize_t n = recv(request_.socket, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) failed_ = true;
        return;
    }
}
