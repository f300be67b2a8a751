/*
 * Wraps POSIX TCP sockets with poll-based waits: connecting within a timeout, sending and
 * receiving against a steady-clock deadline, and reading one HTTP/RTSP-style answer. A millisecond
 * timeout becomes a NetDeadline, where a negative timeout means no deadline. NetRemainingMs turns
 * the deadline back into each poll's wait, so one exchange shares one deadline. NetReadAnswer
 * starts from the bytes left in surplus and can move media frames that arrive first into a
 * separate string. It finds the header end and Content-Length, returns exactly one answer, and
 * leaves the bytes after it in surplus.
 */
#include "device/libnetlivec/live_client/NetSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Returns 1 when any event is reported, 0 on timeout and -1 on error or a bad descriptor. An
// interrupted poll is retried with the full timeout again.
int WaitFor(int fd, short events, int timeoutMs) {
    if (fd < 0) return -1;
    pollfd p{fd, events, 0};
    for (;;) {
        // A negative timeout waits without limit.
        int r = poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        // POLLNVAL means the descriptor is not open.
        if (p.revents & POLLNVAL) return -1;
        return 1;  // readable, writable, hung up or in error: the next call tells which
    }
}

bool SetBlocking(int fd, bool blocking) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

int ConnectAddress(const sockaddr_in& addr, int* outSocket, int timeoutMs) {
    *outSocket = -1;
    // SOCK_CLOEXEC keeps the socket from leaking into child processes started with exec.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -2;
    // The socket is non-blocking only during connect, so the connect can be bounded by the
    // timeout.
    if (!SetBlocking(fd, false)) {
        close(fd);
        return -12;
    }
    bool made = false;
    // connect can succeed at once, for example on loopback, and then needs no wait.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        made = true;
    } else if (errno == EINPROGRESS) {
        // A refused connect also reports writable on Linux: only the error state tells.
        if (WaitFor(fd, POLLOUT, timeoutMs) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            made = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    // The socket goes back to blocking; the later sends and receives use MSG_DONTWAIT and their
    // own polls.
    if (!made || !SetBlocking(fd, true)) {
        close(fd);
        return -12;
    }
    int one = 1;
    // Turning off Nagle's delay sends small requests at once; a failure here is ignored.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    *outSocket = fd;
    return 0;
}

}  // namespace

int NetWaitReadable(int fd, int timeoutMs) {
    return WaitFor(fd, POLLIN, timeoutMs);
}
int NetWaitWritable(int fd, int timeoutMs) {
    return WaitFor(fd, POLLOUT, timeoutMs);
}

int QV_NET_ConnectTimed(const char* ip, uint16_t port, int* outSocket, int timeoutMs) {
    if (outSocket) *outSocket = -1;
    // Null arguments and port 0 give -2. ip must be a numeric IPv4 address, since no name lookup
    // is done here.
    if (!ip || !outSocket || port == 0) return -2;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ip, &addr.sin_addr) != 1) return -2;
    return ConnectAddress(addr, outSocket, timeoutMs);
}

int NetConnectHost(const char* host, uint16_t port, int* outSocket, int timeoutMs) {
    if (outSocket) *outSocket = -1;
    // Every failure of this function, including invalid arguments, a failed lookup or a failed
    // connect, comes back as -12.
    if (!host || !*host || !outSocket || port == 0) return -12;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return -12;
        // Only the first IPv4 address found is tried.
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    return ConnectAddress(addr, outSocket, timeoutMs) == 0 ? 0 : -12;
}

NetDeadline NetDeadlineIn(int timeoutMs) {
    // NetDeadline::max() stands for "no deadline", and NetRemainingMs turns it back into -1.
    if (timeoutMs < 0) return NetDeadline::max();
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

int NetRemainingMs(NetDeadline deadline) {
    if (deadline == NetDeadline::max()) return -1;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // Rounded up, so a wait never ends a little before its deadline and spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // The wait is capped at INT_MAX for poll. For example, 1.2 ms left becomes a 2 ms wait.
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

int NetSendAll(int fd, const void* data, size_t length, NetDeadline deadline) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        if (WaitFor(fd, POLLOUT, NetRemainingMs(deadline)) != 1) return -1;
        // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE.
        ssize_t n = send(fd, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A spurious EAGAIN after a writable poll simply waits again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A send of 0 bytes counts as failure, so the loop cannot spin without progress.
        if (n <= 0) return -1;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int QV_NET_SendTimed(int fd, const void* data, size_t length, int timeoutMs) {
    return NetSendAll(fd, data, length, NetDeadlineIn(timeoutMs));
}

long NetRecvSome(int fd, void* buffer, size_t capacity, NetDeadline deadline) {
    for (;;) {
        // A poll with no time left still reports waiting data, so a peer that never stops
        // sending would keep an exchange reading past its deadline: past it, nothing is read.
        const int left = NetRemainingMs(deadline);
        // Returns -2 once the deadline has passed, -1 on error and 0 when the peer closed the
        // connection.
        if (left == 0) return -2;
        const int w = WaitFor(fd, POLLIN, left);
        if (w == 0) return -2;
        if (w < 0) return -1;
        ssize_t n = recv(fd, buffer, capacity, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

int NetRecvExact(int fd, void* buffer, size_t length, NetDeadline deadline) {
    char* p = static_cast<char*>(buffer);
    while (length > 0) {
        const long n = NetRecvSome(fd, p, length, deadline);
        // A close, error or timeout before length bytes have arrived fails the whole read, and
        // part of the buffer may already be filled.
        if (n <= 0) return -1;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

void NetShutdownSocket(int fd) {
    // Shuts the connection down but leaves the descriptor open for its owner to close.
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void NetCloseSocket(int* fd) {
    if (!fd || *fd < 0) return;
    shutdown(*fd, SHUT_RDWR);
    close(*fd);
    *fd = -1;
}

uint16_t NetLocalPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // 0 means the local port could not be read.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

namespace {

// Position just past the first empty line at or after from, or npos.
size_t FindBlankLine(const std::string& s, size_t from) {
    // The search starts 2 bytes before from, so a CRLF pair that began just before from is still
    // found. For example, "A\r\n\r\nB" gives 5.
    size_t pos = s.find("\r\n\r\n", from > 2 ? from - 2 : 0);
    return pos == std::string::npos ? pos : pos + 4;
}

// Content-Length of a header block; -1 none, -2 unreadable.
long ContentLength(const std::string& head) {
    size_t pos = 0;
    for (;;) {
        size_t a = head.find("Content-Length", pos);
        // Two spellings are searched: "Content-Length" with any ending, and "Content-length:". The
        // earlier match is taken.
        size_t b = head.find("Content-length:", pos);
        size_t at = std::min(a, b);
        if (at == std::string::npos) return -1;
        // A match counts only at the start of a line, so "X-Content-Length" is skipped and the
        // search goes on.
        if (at != 0 && head[at - 1] != '\n') {
            pos = at + 1;
            continue;
        }
        size_t colon = head.find(':', at);
        size_t eol = head.find("\r\n", at);
        // The colon must lie on the same line as the name.
        if (colon == std::string::npos || colon > eol) return -2;
        const char* v = head.c_str() + colon + 1;
        while (*v == ' ' || *v == '\t')
            ++v;
        if (*v < '0' || *v > '9') return -2;
        char* end = nullptr;
        unsigned long n = strtoul(v, &end, 10);
        // Lengths above INT_MAX are unreadable, which keeps later size sums small.
        if (n > 0x7FFFFFFF) return -2;
        return static_cast<long>(n);
    }
}

}  // namespace

size_t NetInterleavedFrameLength(const uint8_t* p, size_t avail) {
    // For example, the bytes '$', 0, 0x01, 0x00 give 4 + 256 = 260. Fewer than 4 bytes, or a first
    // byte other than '$', gives 0.
    if (avail < 4 || p[0] != '$') return 0;
    return 4 + ((static_cast<size_t>(p[2]) << 8) | p[3]);
}

namespace {

// Moves whole media frames ("$", channel, u16 length) off the front of data. False when one is
// not complete yet.
bool SkipInterleaved(std::string& data, std::string* kept) {
    while (!data.empty() && data[0] == '$') {
        const size_t frame =
            NetInterleavedFrameLength(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        if (frame == 0 || data.size() < frame) return false;
        // Frames that would push kept past kNetMaxEarlyMedia are not saved but are still removed
        // from data.
        if (kept->size() + frame <= kNetMaxEarlyMedia) kept->append(data, 0, frame);
        data.erase(0, frame);
    }
    return true;
}

}  // namespace

int NetReadAnswer(int fd, char* buffer, size_t capacity, size_t* outLength, std::string* surplus,
                  bool trailingBlank, int waitMs, std::string* interleaved) {
    if (outLength) *outLength = 0;
    if (!buffer || capacity < 2) return -15;
    const NetDeadline deadline = NetDeadlineIn(waitMs);
    std::string data;
    // Leftover bytes from the previous answer are read first.
    if (surplus) data.swap(*surplus);
    // The answer can be at most capacity-1 bytes, which leaves room for the terminating zero.
    const size_t limit = capacity - 1;  // the answer stays terminated
    size_t headEnd = std::string::npos;
    size_t total = std::string::npos;  // full answer length once known
    // Without an interleaved string, reading starts at once. Otherwise it waits until the leading
    // media frames are moved off and other bytes remain.
    bool started = !interleaved;
    char chunk[4096];
    for (;;) {
        if (!started) started = SkipInterleaved(data, interleaved) && !data.empty();
        if (started && headEnd == std::string::npos) {
            headEnd = FindBlankLine(data, 0);
            if (headEnd != std::string::npos) {
                // A refused livestream request carries no media description to wait for.
                if (trailingBlank && data.find("HTTP/1.1 401 Unauthorized") < headEnd) {
                    size_t n = std::min(headEnd, limit);
                    memcpy(buffer, data.data(), n);
                    buffer[n] = '\0';
                    if (outLength) *outLength = n;
                    return -49;
                }
                long body = ContentLength(data.substr(0, headEnd));
                // An unreadable Content-Length gives -15; a missing one means an empty body.
                if (body == -2) return -15;
                size_t bodyLen = body < 0 ? 0 : static_cast<size_t>(body);
                // This check avoids overflow. For example, with capacity 1024 the limit is 1023; a
                // 200-byte header with a 900-byte body fails because 900 > 823.
                if (headEnd > limit || bodyLen > limit - headEnd) return -15;
                total = headEnd + bodyLen;
            } else if (data.size() > limit) {
                return -15;
            }
        }
        if (total != std::string::npos && data.size() >= total) {
            // Without trailingBlank the answer ends right after its Content-Length body.
            if (!trailingBlank) break;
            // Lines after the body up to an empty line belong to the answer as well.
            size_t pos = total;
            bool done = false;
            for (;;) {
                size_t eol = data.find("\r\n", pos);
                if (eol == std::string::npos) break;
                // The first empty line after the body ends the answer, for example the one after
                // "a=x\r\n".
                if (eol == pos) {
                    total = eol + 2;
                    done = true;
                    break;
                }
                pos = eol + 2;
            }
            if (done) break;
            if (data.size() > limit) return -15;
        }
        const long n = NetRecvSome(fd, chunk, sizeof chunk, deadline);
        // A timeout, error or closed peer before the answer is complete gives -13.
        if (n <= 0) return -13;
        data.append(chunk, static_cast<size_t>(n));
    }
    if (total > limit) return -15;
    memcpy(buffer, data.data(), total);
    buffer[total] = '\0';
    if (outLength) *outLength = total;
    // Everything after the answer is kept in surplus for the next read on this socket.
    if (surplus) surplus->assign(data, total, std::string::npos);
    return 0;
}
