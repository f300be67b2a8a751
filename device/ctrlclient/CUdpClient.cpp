/*
 * Carries framed messages over a connected UDP socket. Open resolves and connects it and starts a
 * receive thread that polls the socket and an eventfd; SendMessage prefixes each payload with an
 * encoded frame header. The receive thread checks each datagram's header against its size and
 * passes the payload to the registered callback under callbackMutex_. Close signals the eventfd to
 * wake that thread, and Reap joins it and closes both descriptors, except when called on that
 * thread itself.
 */
#include "device/ctrlclient/CUdpClient.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "device/pltserver/PltProtocol.h"
#include "platform/Log.h"

namespace {

// Adding 1 to the eventfd counter makes it readable and wakes the poll in ReceiveLoop; a negative
// descriptor is ignored.
void Signal(int eventFd) {
    if (eventFd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(eventFd, &one, sizeof one);
}

}  // namespace

CUdpClient::CUdpClient() = default;

// Clearing callback_ under callbackMutex_ means no delivery starts after this point.
CUdpClient::~CUdpClient() {
    {
        std::lock_guard<std::mutex> l(callbackMutex_);
        callback_ = nullptr;
    }
    Close();
    Reap();
    // Destroyed from inside its own callback, the receive thread cannot be joined: its
    // WorkerThread lets it end alone.
}

void CUdpClient::RegisterCallback(int id, MessageCallback callback, void* user) {
    std::lock_guard<std::mutex> l(callbackMutex_);
    callbackId_ = id;
    callback_ = callback;
    user_ = user;
}

void CUdpClient::Close() {
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        connected_ = false;
        if (fd_ < 0) return;
        closing_ = true;
        Signal(wakeFd_);
        // On the receive thread, joining would wait on itself; the descriptors stay open until a
        // later Open or Close reaps them.
        if (receiver_ && receiver_->OnThread()) return;  // reaped by the next Open or Close
    }
    Reap();
}

// Takes the thread and descriptors under stateMutex_, then joins and closes outside it. The close
// happens under sendMutex_, so no SendMessage that copied fd_ earlier is still sending on that
// descriptor.
void CUdpClient::Reap() {
    std::unique_ptr<kv::WorkerThread> receiver;
    int fd = -1;
    int wakeFd = -1;
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        if (receiver_ && receiver_->OnThread()) return;
        Signal(wakeFd_);
        receiver = std::move(receiver_);
        fd = fd_;
        wakeFd = wakeFd_;
        fd_ = -1;
        wakeFd_ = -1;
    }
    if (receiver) receiver->Join();
    std::lock_guard<std::mutex> s(sendMutex_);
    if (fd >= 0) close(fd);
    if (wakeFd >= 0) close(wakeFd);
}

int CUdpClient::Open(const char* address, int port) {
    // Any previous socket and thread are closed first, so a client holds one connection at a time.
    Close();
    Reap();
    // Rejects ports outside 1..65535 before resolving.
    if (!address || port <= 0 || port > 0xFFFF) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(address, service.c_str(), &hints, &found) != 0 || !found) return 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connecting the socket keeps datagrams of other senders out and lets the kernel report
    // an unreachable peer.
    const bool ok = fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!ok) {
        if (fd >= 0) close(fd);
        return 0;
    }
    // Nonblocking, so repeated Signal calls cannot block on a counter that is never read.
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
    receiver_ = std::make_unique<kv::WorkerThread>("ctrl-receive");
    // The thread gets its own copies of the descriptors, so Reap can reset fd_ and wakeFd_ while
    // the loop still runs.
    receiver_->Start([this, fd, wakeFd](kv::WorkerThread&) { ReceiveLoop(fd, wakeFd); });
    return 1;
}

int CUdpClient::SendMessage(std::uint16_t command, std::uint16_t flag, const char* payload,
                            std::uint16_t length) {
    if (length && !payload) return 0;
    // Oversize messages are refused without sending.
    if (length > kMaxPayload) return 0;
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
    for (;;) {
        const ssize_t k = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        // A partial send counts as a failure.
        return k == static_cast<ssize_t>(frame.size()) ? 1 : 0;
    }
}

void CUdpClient::Deliver(std::uint16_t command, std::uint16_t flag, const char* payload,
                         std::uint16_t length) {
    std::lock_guard<std::mutex> l(callbackMutex_);
    if (callback_) callback_(callbackId_, command, flag, payload, length, user_);
}

void CUdpClient::ReceiveLoop(int fd, int wakeFd) {
    std::vector<std::uint8_t> datagram(65536);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A wake signal or closing_ ends the loop quietly, with no loss notice.
        if (fds[1].revents || closing_) return;
        const ssize_t k = recv(fd, datagram.data(), datagram.size(), 0);
        if (k < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;  // ECONNREFUSED: nobody listens at the peer's port
        }
        const auto size = static_cast<std::size_t>(k);
        if (size < kv::plt::kFrameHeaderSize) {
            kv::LogLine("control link: short datagram of %zu bytes dropped", size);
            continue;
        }
        const auto h = kv::plt::DecodeFrameHeader(std::span<const std::uint8_t, 8>(datagram.data(), 8));
        // The header's length must equal the bytes after it exactly: a datagram of
        // kFrameHeaderSize + 12 bytes must declare length 12.
        if (!h || h->length != size - kv::plt::kFrameHeaderSize) {
            kv::LogLine("control link: malformed datagram of %zu bytes dropped", size);
            continue;
        }
        if (closing_) return;
        Deliver(h->command, h->flag,
                reinterpret_cast<const char*>(datagram.data() + kv::plt::kFrameHeaderSize), h->length);
        if (closing_) return;
    }
    if (closing_) return;
    // A receive error not caused by Close marks the link down and is reported to the callback as
    // command 0 with no payload.
    connected_ = false;
    Deliver(0, 0, reinterpret_cast<const char*>(datagram.data()), 0);
}
