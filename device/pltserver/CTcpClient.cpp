/*
 * Keeps one framed TCP connection to the platform server. Open resolves an IPv4 address, connects
 * within the time-out and starts a receive thread that reads each header and payload and hands
 * them to the registered callback; SendMessage writes whole frames from any thread. Two eventfds
 * end blocking waits: cancelFd_ ends a connect, and refuses every later Open while it stays
 * signalled, and each connection's wakeFd_ ends its receive poll. Close marks the connection
 * closing and shuts the socket; Reap joins the receive thread and closes both descriptors, except
 * on that thread itself.
 */
#include "device/pltserver/CTcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "device/pltserver/PltProtocol.h"
#include "platform/Log.h"

namespace {

void Signal(int eventFd) {
    if (eventFd < 0) return;
    const std::uint64_t one = 1;
    // The counter is never read back, so one signal keeps the descriptor readable for every later
    // poll.
    [[maybe_unused]] ssize_t n = write(eventFd, &one, sizeof one);
}

// Reads exactly n bytes unless the peer closes, an error occurs or wakeFd is signalled.
bool ReadExact(int fd, int wakeFd, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // No time-out: only data, a peer close, an error or the wake descriptor end the wait.
        const int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The wake descriptor wins even when data is also ready, so a closing connection reads
        // nothing more.
        if (fds[1].revents) return false;
        const ssize_t k = recv(fd, out + got, n - got, 0);
        if (k == 0) return false;
        if (k < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        got += static_cast<std::size_t>(k);
    }
    return true;
}

// Connects within the time-out; -1 on failure. The attempt ends early when cancelFd fires.
int ConnectTimed(const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout, int cancelFd) {
    const int fd = socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A non-blocking connect normally fails with EINPROGRESS; an immediate success skips the wait.
    if (connect(fd, addr, len) != 0) {
        if (errno != EINPROGRESS) {
            close(fd);
            return -1;
        }
        // A fixed deadline, so an EINTR retry shortens the remaining wait instead of restarting
        // it.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                close(fd);
                return -1;
            }
            pollfd fds[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
            const int r = poll(fds, 2, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            // A poll time-out (0), an error or a cancel signal all abandon the attempt.
            if (r <= 0 || fds[1].revents) {
                close(fd);
                return -1;
            }
            if (fds[0].revents) break;
        }
        int err = 0;
        socklen_t errLen = sizeof err;
        // POLLOUT says only that the attempt ended; SO_ERROR tells whether it succeeded, a refused
        // connection leaving err nonzero.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0) {
            close(fd);
            return -1;
        }
    }
    const int flags = fcntl(fd, F_GETFL);
    // Back to blocking mode for the receive loop and sends; TCP_NODELAY then sends small frames at
    // once.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A peer that stops reading must not block a sender for ever.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

}  // namespace

// One cancel descriptor for the object's lifetime; when eventfd fails it is -1 and Signal does
// nothing.
CTcpClient::CTcpClient() : cancelFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CTcpClient::~CTcpClient() {
    {
        std::lock_guard<std::mutex> l(callbackMutex_);
        // Cleared first, so nothing is delivered to the owner while the connection is torn down.
        callback_ = nullptr;
    }
    Close();
    Reap();
    // Destroyed from inside its own callback, the receive thread cannot be joined: its
    // WorkerThread lets it end alone; it owns nothing of ours once it returns, apart from the
    // socket it still polls, left open.
    if (cancelFd_ >= 0) close(cancelFd_);
}

void CTcpClient::RegisterCallback(int id, MessageCallback callback, void* user) {
    std::lock_guard<std::mutex> l(callbackMutex_);
    callbackId_ = id;
    callback_ = callback;
    user_ = user;
}

void CTcpClient::Cancel() {
    Signal(cancelFd_);
}

void CTcpClient::Close() {
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        connected_ = false;
        // Nothing open: Close before Open or after Close only clears the flag.
        if (fd_ < 0) return;
        // With closing_ set the receive loop returns without delivering the frame it holds or the
        // loss message, so a Close produces no kConnectionLost callback.
        closing_ = true;
        shutdown(fd_, SHUT_RDWR);
        Signal(wakeFd_);
        if (receiver_ && receiver_->OnThread()) return;  // reaped by the next Open or Close
    }
    Reap();
}

void CTcpClient::Reap() {
    std::unique_ptr<kv::WorkerThread> receiver;
    int fd = -1;
    int wakeFd = -1;
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        // The receive thread never reaps itself: joining would wait on the current thread.
        if (receiver_ && receiver_->OnThread()) return;
        if (fd_ >= 0) {
            shutdown(fd_, SHUT_RDWR);
            Signal(wakeFd_);
        }
        // Ownership is taken under the state lock, but the join happens outside it, because the
        // callback running on the receive thread may call SendMessage, which takes that lock.
        receiver = std::move(receiver_);
        fd = fd_;
        wakeFd = wakeFd_;
        fd_ = -1;
        wakeFd_ = -1;
    }
    if (receiver) receiver->Join();
    // Closing under the send mutex lets a send in progress finish on the old descriptor before its
    // number can be reused.
    std::lock_guard<std::mutex> s(sendMutex_);
    if (fd >= 0) close(fd);
    if (wakeFd >= 0) close(wakeFd);
}

int CTcpClient::Open(const char* address, int port) {
    Close();
    Reap();
    // The old connection is dropped before the checks, so even a call with a bad address or a port
    // outside 1..65535 disconnects.
    if (!address || port <= 0 || port > 0xFFFF) return 0;
    pollfd cancelled{cancelFd_, POLLIN, 0};
    // A pending cancel refuses at once, before any resolving or connecting.
    if (poll(&cancelled, 1, 0) > 0) return 0;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(address, service.c_str(), &hints, &found) != 0 || !found) return 0;
    // Only the first resolved address is tried.
    const int fd = ConnectTimed(found->ai_addr, found->ai_addrlen, connectTimeout_.load(), cancelFd_);
    freeaddrinfo(found);
    if (fd < 0) return 0;
    // A fresh wake descriptor per connection, so the signalled one of the last connection cannot
    // end the new receive loop.
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        close(fd);
        return 0;
    }
    std::lock_guard<std::mutex> l(stateMutex_);
    fd_ = fd;
    wakeFd_ = wakeFd;
    closing_ = false;
    connected_ = true;
    receiver_ = std::make_unique<kv::WorkerThread>("plt-receive");
    // The thread keeps its own copies of both descriptors, so it reads the ones it started with
    // after the members are reset.
    receiver_->Start([this, fd, wakeFd](kv::WorkerThread&) { ReceiveLoop(fd, wakeFd); });
    return 1;
}

int CTcpClient::SendMessage(std::uint16_t command, std::uint16_t flag, const char* payload,
                            std::uint16_t length) {
    // An empty payload may be null; a nonzero length without data is refused.
    if (length && !payload) return 0;
    // Held for the whole frame, so frames from different threads never interleave on the wire.
    std::lock_guard<std::mutex> s(sendMutex_);
    int fd;
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        if (!connected_ || fd_ < 0) return 0;
        fd = fd_;
    }
    const auto head = kv::plt::EncodeFrameHeader({command, flag, length});
    std::vector<std::uint8_t> frame(head.begin(), head.end());
    if (length) frame.insert(frame.end(), payload, payload + length);
    std::size_t sent = 0;
    // send may write part of the frame; the loop resumes at the offset, e.g. an 8-byte header with
    // 100 payload bytes sent as 60 then 48.
    while (sent < frame.size()) {
        const ssize_t k = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (k < 0) {
            if (errno == EINTR) continue;
            // Half a frame on the wire would garble every later one: end the connection, and
            // the receive thread reports the loss.
            if (sent > 0) shutdown(fd, SHUT_RDWR);
            return 0;
        }
        sent += static_cast<std::size_t>(k);
    }
    return 1;
}

void CTcpClient::Deliver(std::uint16_t command, std::uint16_t flag, const char* payload,
                         std::uint16_t length) {
    std::lock_guard<std::mutex> l(callbackMutex_);
    if (callback_) callback_(callbackId_, command, flag, payload, length, user_);
}

void CTcpClient::ReceiveLoop(int fd, int wakeFd) {
    // One buffer reused for every frame: the payload handed to the callback is valid only until
    // the next read.
    std::vector<std::uint8_t> payload(kv::plt::kMaxPayload + 1);
    for (;;) {
        std::uint8_t head[kv::plt::kFrameHeaderSize];
        if (!ReadExact(fd, wakeFd, head, sizeof head)) break;
        const auto h = kv::plt::DecodeFrameHeader(std::span<const std::uint8_t, 8>(head, 8));
        if (!h) {
            kv::LogLine("platform link: framing error, closing the connection");
            break;
        }
        if (h->length && !ReadExact(fd, wakeFd, payload.data(), h->length)) break;
        // Checked on both sides of the delivery, so a Close made inside the callback stops the
        // loop at once.
        if (closing_) return;
        Deliver(h->command, h->flag, reinterpret_cast<const char*>(payload.data()), h->length);
        if (closing_) return;
    }
    if (closing_) return;
    // Reached only on a loss not started by Close (peer close, read error or framing error); it is
    // reported with a zero-length payload.
    connected_ = false;
    Deliver(kv::plt::kConnectionLost, 0, reinterpret_cast<const char*>(payload.data()), 0);
}
