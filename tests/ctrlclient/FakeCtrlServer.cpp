#include "FakeCtrlServer.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvtest {

namespace {

// Reads a little-endian 16-bit value: bytes 34 12 give 0x1234.
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

FakeCtrlServer::~FakeCtrlServer() {
    Stop();
}

// For command 0x0501, word 0 and a 4-byte body, the header is 01 05 00 00 04 00 00 00, followed by
// the body.
FakeCtrlServer::Bytes FakeCtrlServer::MakeFrame(std::uint16_t command, std::uint16_t word,
                                                const Bytes& body) {
    Bytes b;
    b.reserve(8 + body.size());
    for (std::uint16_t v : {command, word, static_cast<std::uint16_t>(body.size()), std::uint16_t{0}}) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    for (std::uint8_t c : body)
        b.push_back(c);
    return b;
}

// The address has port 0, so the kernel picks a free port, and getsockname reads it back into
// port_. In UDP mode the bound socket is also the one that carries data.
bool FakeCtrlServer::Start() {
    listenFd_ = socket(AF_INET, (udp_ ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    if (!udp_ && listen(listenFd_, 4) != 0) return false;
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
    return true;
}

// stopping_ is set only once under the lock, so a second call, such as the destructor after an
// explicit Stop, returns at once. The thread is woken and joined before any descriptor closes, so
// Run never polls a closed or reused number.
void FakeCtrlServer::Stop() {
    {
        std::lock_guard<std::mutex> l(m_);
        if (stopping_) return;
        stopping_ = true;
    }
    if (wakeFd_ >= 0) {
        const std::uint64_t v = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &v, sizeof v);
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> l(m_);
    CloseClientLocked();
    if (listenFd_ >= 0) close(listenFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
}

void FakeCtrlServer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> l(m_);
    handler_ = std::move(handler);
}

void FakeCtrlServer::CloseClientLocked() {
    if (clientFd_ >= 0) {
        shutdown(clientFd_, SHUT_RDWR);
        close(clientFd_);
        clientFd_ = -1;
    }
    // Notifying here lets WaitForDisconnect see clientFd_ become -1.
    cv_.notify_all();
}

// In UDP mode this answers the last peer that sent a datagram, and it fails until one has. In TCP
// mode it loops until every byte is out, and MSG_NOSIGNAL turns a closed peer into a failed send
// instead of SIGPIPE.
bool FakeCtrlServer::SendLocked(const Bytes& bytes) {
    if (udp_) {
        if (!hasUdpPeer_) return false;
        return sendto(listenFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&udpPeer_),
                      sizeof udpPeer_) == static_cast<ssize_t>(bytes.size());
    }
    if (clientFd_ < 0) return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t k = send(clientFd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (k <= 0) return false;
        sent += static_cast<std::size_t>(k);
    }
    return true;
}

bool FakeCtrlServer::Push(std::uint16_t command, std::uint16_t word, const Bytes& body) {
    return PushRaw(MakeFrame(command, word, body));
}

bool FakeCtrlServer::PushRaw(const Bytes& bytes) {
    std::lock_guard<std::mutex> l(m_);
    return SendLocked(bytes);
}

void FakeCtrlServer::DropConnection() {
    // The server thread sees the end and closes the socket itself: closing it here could hand
    // its number to another socket while that thread still reads it.
    std::lock_guard<std::mutex> l(m_);
    if (clientFd_ >= 0) shutdown(clientFd_, SHUT_RDWR);
}

// The handler is copied under the lock and called without it, so it may run for a while without
// blocking the test thread. Its replies go out in the order it returned them.
void FakeCtrlServer::OnFrame(Frame frame) {
    Handler handler;
    {
        std::lock_guard<std::mutex> l(m_);
        frame.connection = connections_;
        received_.push_back(frame);
        handler = handler_;
    }
    cv_.notify_all();
    if (!handler) return;
    const auto replies = handler(frame);
    std::lock_guard<std::mutex> l(m_);
    for (const Reply& r : replies)
        SendLocked(MakeFrame(r.command, r.word, r.body));
}

// The 20 ms poll timeout makes the loop recheck stopping_ even without a wake. The 70000-byte
// chunk is larger than the biggest frame, 8 + 65535, so one recvfrom holds any whole datagram.
void FakeCtrlServer::Run() {
    Bytes buffer;
    std::vector<std::uint8_t> chunk(70000);
    for (;;) {
        int client;
        {
            std::lock_guard<std::mutex> l(m_);
            if (stopping_) return;
            client = clientFd_;
        }
        pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {client, POLLIN, 0}};
        // Without a client, only the wake and listening descriptors are polled.
        const int r = poll(fds, client >= 0 ? 3 : 2, 20);
        if (r < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        if (udp_ && (fds[1].revents & POLLIN)) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t k =
                recvfrom(listenFd_, chunk.data(), chunk.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (k < 8) continue;
            {
                std::lock_guard<std::mutex> l(m_);
                // A datagram from a new source port counts as a new connection. The peer is
                // recorded before the frame is checked, so even a malformed datagram redirects
                // replies.
                if (!hasUdpPeer_ || from.sin_port != udpPeer_.sin_port) ++connections_;
                udpPeer_ = from;
                hasUdpPeer_ = true;
            }
            Frame f;
            f.command = U16(chunk.data());
            f.word = U16(chunk.data() + 2);
            const std::size_t n = U16(chunk.data() + 4);
            // A datagram must be exactly one frame; a short or padded one is dropped.
            if (static_cast<std::size_t>(k) != 8 + n) continue;
            f.body.assign(chunk.begin() + 8, chunk.begin() + 8 + static_cast<std::ptrdiff_t>(n));
            f.raw.assign(chunk.begin(), chunk.begin() + k);
            OnFrame(std::move(f));
            continue;
        }
        if (!udp_ && (fds[1].revents & POLLIN)) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                const int on = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                std::lock_guard<std::mutex> l(m_);
                // A new connection replaces the old one, and the buffer is cleared so a partial
                // frame from the old client cannot join the new stream.
                CloseClientLocked();
                clientFd_ = fd;
                ++connections_;
                buffer.clear();
                cv_.notify_all();
            }
            continue;
        }
        if (client >= 0 && fds[2].revents) {
            const ssize_t k = recv(client, chunk.data(), chunk.size(), 0);
            if (k <= 0) {
                std::lock_guard<std::mutex> l(m_);
                // The fd is compared first, so an end on a client that accept has already replaced
                // does not close the new one.
                if (clientFd_ == client) CloseClientLocked();
                continue;
            }
            buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + k);
            // Frames can arrive split across recv calls or several in one; whole frames are cut
            // off the front and the rest waits for more bytes.
            while (buffer.size() >= 8) {
                const std::size_t n = U16(buffer.data() + 4);
                if (buffer.size() < 8 + n) break;
                Frame f;
                f.command = U16(buffer.data());
                f.word = U16(buffer.data() + 2);
                f.body.assign(buffer.begin() + 8, buffer.begin() + 8 + static_cast<std::ptrdiff_t>(n));
                f.raw.assign(buffer.begin(), buffer.begin() + 8 + static_cast<std::ptrdiff_t>(n));
                buffer.erase(buffer.begin(), buffer.begin() + 8 + static_cast<std::ptrdiff_t>(n));
                OnFrame(std::move(f));
            }
        }
    }
}

std::vector<FakeCtrlServer::Frame> FakeCtrlServer::Received() const {
    std::lock_guard<std::mutex> l(m_);
    // Returns a copy, so callers can iterate without holding the lock while the server thread
    // appends.
    return received_;
}

std::vector<FakeCtrlServer::Frame> FakeCtrlServer::ReceivedOf(std::uint16_t command) const {
    std::vector<Frame> out;
    for (auto& f : Received())
        if (f.command == command) out.push_back(f);
    return out;
}

std::size_t FakeCtrlServer::CountOf(std::uint16_t command) const {
    return ReceivedOf(command).size();
}

int FakeCtrlServer::Connections() const {
    std::lock_guard<std::mutex> l(m_);
    return connections_;
}

bool FakeCtrlServer::WaitForCount(std::uint16_t command, std::size_t n,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(m_);
    // Frames are counted under the lock on each wake. The call returns false if the count is not
    // reached before the timeout.
    return cv_.wait_for(l, timeout, [&] {
        std::size_t c = 0;
        for (auto& f : received_)
            if (f.command == command) ++c;
        return c >= n;
    });
}

bool FakeCtrlServer::WaitForConnections(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] { return connections_ >= n; });
}

bool FakeCtrlServer::WaitForDisconnect(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] { return clientFd_ < 0; });
}

}  // namespace kvtest
