#include "support/HostilePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace kvtest {
namespace {

// Each poll waits this long before rechecking running_, which bounds how long a worker keeps
// waiting once the peer is ending.
constexpr int kPollMs = 20;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Shifts 6 bits per alphabet character into acc and emits a byte whenever 8 or more bits are held;
// '=' and any other character outside the alphabet are skipped, and fewer than 8 leftover bits are
// dropped. The char cast keeps only the low 8 bits, so higher bits of acc never matter. Example:
// "TWE=" gives 'M' then 'a'.
std::string FromBase64(const std::string& text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        // strchr would match the string's terminator for a null character, so it is excluded here.
        const char* hit = c ? strchr(kAlphabet, c) : nullptr;
        if (!hit) continue;
        acc = (acc << 6) | static_cast<uint32_t>(hit - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(acc >> bits);
        }
    }
    return out;
}

// Length of the text request at the front of s (headers and Content-Length body), 0 when not
// complete. A tunnel's POST announces a body it never sends: its headers end it.
size_t TextLength(const std::string& s) {
    const size_t end = s.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    size_t body = 0;
    const size_t at = s.find("Content-Length: ");
    // Content-Length counts only when it lies inside the header block and the request does not
    // start with "POST ". Example: headers end at offset 100 with "Content-Length: 5", so the
    // request is complete once 109 bytes are buffered.
    if (at != std::string::npos && at < end && s.rfind("POST ", 0) != 0) body = std::stoul(s.substr(at + 16));
    return s.size() >= end + 4 + body ? end + 4 + body : 0;
}

}  // namespace

// Appends at most one recv (up to 64 KiB) to buffer_. Returns false on a poll or recv error, when
// the other end closed (recv gives 0), or when running_ clears while waiting; EINTR is retried.
bool HostilePeer::Connection::ReadMore() {
    char chunk[65536];
    while (running_.load()) {
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, kPollMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue;
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    return false;
}

std::string HostilePeer::Connection::Request() {
    for (;;) {
        // A qvnet01 command is recognised by its 7-byte prefix once 12 bytes are in. Bytes 8..11
        // hold its total length, header included, least significant byte first: 20 00 00 00 means
        // 32 bytes.
        if (buffer_.size() >= 12 && buffer_.compare(0, 7, "qvnet01") == 0) {
            uint32_t total = 0;
            for (int i = 3; i >= 0; --i)
                total = (total << 8) | static_cast<uint8_t>(buffer_[8 + static_cast<size_t>(i)]);
            if (buffer_.size() >= total) {
                std::string r = buffer_.substr(0, total);
                buffer_.erase(0, total);
                return r;
            }
        } else if (const size_t n = TextLength(buffer_)) {
            std::string r = buffer_.substr(0, n);
            buffer_.erase(0, n);
            return r;
        }
        // The buffer holds no whole request yet: read more and try again. The empty string tells
        // the act that the connection ended.
        if (!ReadMore()) return {};
    }
}

std::string HostilePeer::Connection::TunnelledRequest() {
    for (;;) {
        // Only whole 4-character groups are decoded, so a group split across two recvs waits in
        // buffer_ for its rest. Example: 10 buffered bytes decode 8 and keep 2.
        const size_t whole = buffer_.size() / 4 * 4;
        text_ += FromBase64(buffer_.substr(0, whole));
        buffer_.erase(0, whole);
        // Any decoded bytes past the request stay in text_ for the next call.
        if (const size_t n = TextLength(text_)) {
            std::string r = text_.substr(0, n);
            text_.erase(0, n);
            return r;
        }
        if (!ReadMore()) return {};
    }
}

// Sends without blocking after each writable poll, advancing past partial sends. It is true only
// when every byte went out, and false on a send error or when running_ cleared first. MSG_NOSIGNAL
// turns a closed socket into an error return instead of SIGPIPE.
bool HostilePeer::Connection::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && running_.load()) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return done == bytes.size();
}

// Waits in 2 ms sleeps so that an ending peer cuts the gap short. Example: 3 bytes with gapMs 100
// take about 300 ms.
bool HostilePeer::Connection::SendSlowly(const std::string& bytes, int gapMs) {
    for (char c : bytes) {
        if (!Send(std::string(1, c))) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(gapMs);
        while (running_.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!running_.load()) return false;
    }
    return true;
}

// Stops when a Send returns false: the connection errored or closed, or running_ cleared while
// Send waited for room.
void HostilePeer::Connection::Flood(const std::string& chunk) {
    while (running_.load() && Send(chunk)) {
    }
}

// Only shuts the socket down, so the other end sees end of stream; the descriptor stays in fds_
// and is closed by the destructor.
void HostilePeer::Connection::Close() {
    shutdown(fd_, SHUT_RDWR);
}

// The zeroed address has port 0, so the kernel picks a free port and getsockname reads it back. On
// any failure the constructor returns early, leaving port_ 0 and starting no accept thread.
HostilePeer::HostilePeer(Act act) : act_(std::move(act)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    port_ = ntohs(a.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// running_ is cleared first so every loop stops, then shutting the listener down makes accept4
// fail. The accept thread is joined before workers_ is touched, so no worker is added afterwards.
HostilePeer::~HostilePeer() {
    running_ = false;
    shutdown(listen_, SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (int fd : fds_)
            shutdown(fd, SHUT_RDWR);
        // The threads are swapped out so they are joined without holding lock_.
        workers.swap(workers_);
    }
    for (auto& t : workers)
        t.join();
    // Descriptors are closed only after every worker has been joined, so no act still uses one.
    for (int fd : fds_)
        close(fd);
    close(listen_);
}

// Each accepted descriptor is recorded in fds_ and handed to a worker that runs act_ with a
// Connection sharing running_. When the act returns, the worker shuts the socket down.
void HostilePeer::AcceptLoop() {
    while (running_.load()) {
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Counted before the worker starts, so Connections() includes connections whose act has
        // not run yet.
        ++accepted_;
        std::lock_guard<std::mutex> g(lock_);
        fds_.push_back(fd);
        workers_.emplace_back([this, fd] {
            Connection c(fd, running_);
            act_(c);
            shutdown(fd, SHUT_RDWR);
        });
    }
}

// Copies the request's CSeq value up to its line end, or leaves it empty when there is none. Each
// line in `headers` must end in CRLF, because the blank line follows directly. Example: "CSeq: 3"
// with status 200 gives "RTSP/1.0 200 X\r\nCSeq: 3\r\n\r\n".
std::string RtspAnswer(const std::string& request, int status, const std::string& headers,
                       const std::string& body) {
    std::string cseq;
    const size_t at = request.find("CSeq: ");
    if (at != std::string::npos) cseq = request.substr(at + 6, request.find("\r\n", at) - at - 6);
    std::string a = "RTSP/1.0 " + std::to_string(status) + " X\r\nCSeq: " + cseq + "\r\n" + headers;
    if (!body.empty()) a += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return a + "\r\n" + body;
}

// Linux reports VmHWM in kB; stoul skips the spaces and stops at " kB". Example: "VmHWM:   2048
// kB" gives 2097152.
size_t PeakResidentBytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

}  // namespace kvtest
