/*
 * Wraps POSIX TCP sockets that may only use IPv4 loopback addresses. Listen binds and listens, and
 * Accept and Connect produce connected sockets with Nagle's delay turned off. SendAll and Recv
 * retry calls cut short by signals. A SimSocket owns one descriptor, hands it over on move, and
 * releases it in Close. WakePipe is a nonblocking pipe: Wake writes one byte and Drain reads until
 * the pipe is empty.
 */
#include "sdk/sim/SimSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace kv::sim {

namespace {
bool MakeAddress(const std::string& host, uint16_t port, sockaddr_in& sa, std::string* error) {
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (!IsLoopbackAddress(host) || inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
        if (error) *error = "not a loopback address: " + host;
        return false;
    }
    return true;
}

// Reports errno, so call it straight after the failing system call.
void SetError(std::string* error, const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
}
}  // namespace

bool IsLoopbackAddress(const std::string& host) {
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

SimSocket& SimSocket::operator=(SimSocket&& o) noexcept {
    // Without this guard, a self-move would close the descriptor it keeps.
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

SimSocket SimSocket::Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                             std::string* error) {
    sockaddr_in sa;
    if (!MakeAddress(host, port, sa, error)) return {};
    // Nonblocking, so a pending connect can be bounded by poll with the timeout.
    SimSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.Valid()) {
        SetError(error, "socket");
        return {};
    }
    if (::connect(s.fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            SetError(error, "connect");
            return {};
        }
        // POLLOUT marks completion, whether success or failure; SO_ERROR tells which.
        pollfd p{s.fd_, POLLOUT, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (r < 0 && errno == EINTR);
        if (r == 0) {
            if (error) *error = "connect: timed out";
            return {};
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(s.fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (r < 0 || err != 0) {
            // If poll failed, err is 0 and poll's errno is kept; otherwise SO_ERROR's code becomes
            // errno for the message.
            errno = err ? err : errno;
            SetError(error, "connect");
            return {};
        }
    }
    // Back to blocking mode, so later SendAll and Recv wait for data.
    int flags = ::fcntl(s.fd_, F_GETFL);
    ::fcntl(s.fd_, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(s.fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

SimSocket SimSocket::Listen(const std::string& host, uint16_t port, std::string* error) {
    sockaddr_in sa;
    if (!MakeAddress(host, port, sa, error)) return {};
    SimSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.Valid()) {
        SetError(error, "socket");
        return {};
    }
    int one = 1;
    ::setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s.fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        SetError(error, ("bind " + host + ":" + std::to_string(port)).c_str());
        return {};
    }
    // Backlog of 64 pending connections.
    if (::listen(s.fd_, 64) != 0) {
        SetError(error, "listen");
        return {};
    }
    return s;
}

uint16_t SimSocket::LocalPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Returns 0 if the address cannot be read; after binding port 0 it gives the port the kernel
    // chose.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

SimSocket SimSocket::Accept() const {
    int fd;
    do {
        fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    // A failed accept wraps descriptor -1.
    return SimSocket(fd);
}

bool SimSocket::SendAll(std::string_view bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into a false return instead of SIGPIPE.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

long SimSocket::Recv(char* buf, size_t n) const {
    for (;;) {
        ssize_t r = ::recv(fd_, buf, n, 0);
        if (r < 0 && errno == EINTR) continue;
        // Byte count, 0 at orderly close, negative on error; only EINTR is retried.
        return static_cast<long>(r);
    }
}

void SimSocket::Shutdown() const {
    // Ends traffic on the socket but keeps the descriptor open until Close.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void SimSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

WakePipe::WakePipe() {
    // On failure both ends are -1, and Wake and Drain then do nothing useful.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

WakePipe::~WakePipe() {
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void WakePipe::Wake() const {
    char c = 1;
    // The result is ignored: a full pipe already holds a pending wake.
    [[maybe_unused]] ssize_t n = ::write(fds_[1], &c, 1);
}

void WakePipe::Drain() const {
    char buf[64];
    // The read end is nonblocking, so the loop stops once the pipe is empty.
    while (::read(fds_[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace kv::sim
