/*
 * Runs a fake platform server on loopback TCP. It takes one client at a time, splits the bytes it
 * receives into frames, records each frame and answers by a rule chosen per command: send reply
 * frames, stay silent, or close the connection. Rules come from On, OnSilent and OnClose, or from
 * a text script read by LoadScript. Start spawns the thread that runs Run, and Stop wakes that
 * thread through an eventfd and joins it. The rules, the received frames, the client socket and
 * the connection count are all guarded by m_, and cv_ wakes the WaitFor methods when frames,
 * connections or disconnects change.
 */
#include "tools/fakeplt/FakePlatformServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace kv {
namespace {

// Frame head size: command, flag and payload length, each a little-endian u16, then two bytes that
// the reader requires to be zero.
constexpr std::size_t kHead = 8;

// Little-endian, low byte first: 0x8566 is appended as 66 85.
void PutU16(FakePlatformServer::Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The length field holds p.size() cast to u16, so it matches the payload only up to 65535 bytes;
// LoadScript rejects longer script payloads.
FakePlatformServer::Bytes MakeFrame(std::uint16_t command, std::uint16_t flag,
                                    const FakePlatformServer::Bytes& p) {
    FakePlatformServer::Bytes b;
    PutU16(b, command);
    PutU16(b, flag);
    PutU16(b, static_cast<std::uint16_t>(p.size()));
    PutU16(b, 0);
    b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Base 0 lets strtoull take 0x-prefixed hex, a leading 0 as octal, or decimal. The result is true
// only when the whole string was consumed without overflow, so "12ab" fails in base 10.
bool ParseNumber(const std::string& s, std::uint64_t& v, int base = 0) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoull(s.c_str(), &end, base);
    return errno == 0 && end && *end == '\0';
}

// Items are u16:N and u32:N (little-endian), str:W:text (text padded with zero bytes to W bytes)
// or raw hex pairs. For example, "str:4:ab" gives 61 62 00 00 and "u16:3" gives 03 00. On failure,
// error names the item.
bool ParseItem(const std::string& item, FakePlatformServer::Bytes& out, std::string& error) {
    std::uint64_t v = 0;
    if (item.rfind("u16:", 0) == 0) {
        if (!ParseNumber(item.substr(4), v) || v > 0xFFFF) return error = "bad u16: " + item, false;
        PutU16(out, static_cast<std::uint16_t>(v));
        return true;
    }
    if (item.rfind("u32:", 0) == 0) {
        if (!ParseNumber(item.substr(4), v) || v > 0xFFFFFFFFull) return error = "bad u32: " + item, false;
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return true;
    }
    if (item.rfind("str:", 0) == 0) {
        // The width is read in base 10 only and ends at the first colon after the prefix, so the
        // text itself may contain colons. "str:16:" gives sixteen zero bytes.
        const auto colon = item.find(':', 4);
        if (colon == std::string::npos || !ParseNumber(item.substr(4, colon - 4), v, 10) || v > 65535)
            return error = "bad str: " + item, false;
        const std::string text = item.substr(colon + 1);
        if (text.size() > v) return error = "text longer than its field: " + item, false;
        out.insert(out.end(), text.begin(), text.end());
        out.insert(out.end(), v - text.size(), 0);
        return true;
    }
    // Any other item is raw hex: "02" is one byte and "000000" three.
    if (item.size() % 2 != 0) return error = "odd hex: " + item, false;
    for (std::size_t i = 0; i < item.size(); i += 2) {
        if (!ParseNumber(item.substr(i, 2), v, 16)) return error = "bad hex: " + item, false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// What the fakeplt program answers when it is given no script.
constexpr const char* kDefaultScript = R"(
# login accepted: result 0, account value 1, sign-on value 0x1ff
on 0566 reply 8566 00 01 0000 u32:0x1ff
on 0103 reply 8103
# device list: three channels of two devices
on 0580 reply 8580 u16:3 u16:3 str:16:1a2b0001 str:32:Gate str:32:127.0.0.1 u32:8000 02 000000 str:32:Lobby_NVR str:16:1a2b0001 str:32:Hall str:32:127.0.0.1 u32:8000 02 000000 str:32:Lobby_NVR str:16:1a2b0002 str:32:Yard str:32:127.0.0.2 u32:8001 01 000000 str:32:Yard_Camera
on 0540 reply 8540 u16:0 u16:1 str:16:1a2b0002 str:32:Yard str:32:127.0.0.2 u32:8001 01 000000 str:32:Yard_Camera
# user groups: id, name, rights
on 0584 reply 8584 u16:2 u16:2 u32:1 str:32:default u32:0x1ff u32:2 str:32:night u32:0x3
# users: group id, user id, operation, name, password (left empty), group name, rights
on 0583 reply 8583 u16:1 u16:1 u32:1 u32:1 u32:0 str:16:admin str:16: str:16:default u32:0x1ff
# edits accepted: result 0, id 7
on 0593 reply 8593 u16:0 u16:7
on 0581 reply 8581 u16:0 u16:7
on 0594 reply 8594 u16:0 u16:7
on 0591 reply 8591 u16:0 u16:7
on 0582 reply 8582 u16:0 u16:7
on 0592 reply 8592 u16:0 u16:7
on 0558 reply 8558 u16:0 u16:0 u32:42
on 0559 reply 8559 u16:0 u16:0 str:32:fake_platform
on 0560 reply 8560 u16:0 u16:0
)";

}  // namespace

FakePlatformServer::FakePlatformServer() = default;

// Stop joins only a joinable thread and closes only open descriptors, so destroying a server that
// was never started or already stopped does no further work.
FakePlatformServer::~FakePlatformServer() {
    Stop();
}

bool FakePlatformServer::Start(std::uint16_t port) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 8) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(a.sin_port);
    // Run polls this non-blocking eventfd, so Stop can end the 100 ms poll at once.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
    return true;
}

// stopping_ is set under the lock before the wake, so Run exits at its next loop check even if it
// was not inside poll. After the join only this thread touches the descriptors, and setting them
// to -1 makes a second call close nothing.
void FakePlatformServer::Stop() {
    {
        std::lock_guard<std::mutex> l(m_);
        stopping_ = true;
    }
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> l(m_);
    CloseClientLocked();
    if (listenFd_ >= 0) close(listenFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
}

// Replaces any earlier rule for the command. The replies go out in vector order, each framed with
// its own command and flag.
void FakePlatformServer::On(std::uint16_t command, std::vector<Reply> replies) {
    std::lock_guard<std::mutex> l(m_);
    rules_[command] = Rule{Action::Reply, std::move(replies)};
}

void FakePlatformServer::OnSilent(std::uint16_t command) {
    std::lock_guard<std::mutex> l(m_);
    rules_[command] = Rule{Action::Silent, {}};
}

void FakePlatformServer::OnClose(std::uint16_t command) {
    std::lock_guard<std::mutex> l(m_);
    rules_[command] = Rule{Action::Close, {}};
}

// The parse error is discarded.
void FakePlatformServer::UseDefaultRules() {
    std::string error;
    LoadScript(kDefaultScript, &error);
}

// Lines are parsed into a local map first, so a script with any bad line leaves rules_ untouched.
// On success, rules for the codes the script names are replaced, and other codes keep their rules.
bool FakePlatformServer::LoadScript(std::string_view script, std::string* error) {
    std::map<std::uint16_t, Rule> rules;
    std::istringstream in{std::string(script)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Everything from '#' on is a comment, and blank lines are skipped.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty()) continue;
        std::string why;
        std::uint64_t code = 0, reply = 0;
        auto fail = [&](const std::string& what) {
            if (error) *error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (w.size() < 3 || w[0] != "on" || !ParseNumber(w[1], code, 16) || code > 0xFFFF)
            return fail("expected: on <code> reply|silent|close");
        // Codes are hex: "0566" is 0x0566. Repeated reply lines for one code append to that rule's
        // replies, so two "on 0103 reply 8103" lines send two frames, while a silent or close line
        // resets the rule.
        Rule& rule = rules[static_cast<std::uint16_t>(code)];
        if (w[2] == "silent") {
            rule = Rule{Action::Silent, {}};
        } else if (w[2] == "close") {
            rule = Rule{Action::Close, {}};
        } else if (w[2] == "reply" && w.size() >= 4 && ParseNumber(w[3], reply, 16) && reply <= 0xFFFF) {
            // Script replies always carry flag 0.
            Reply r{static_cast<std::uint16_t>(reply), 0, {}};
            for (std::size_t i = 4; i < w.size(); ++i)
                if (!ParseItem(w[i], r.payload, why)) return fail(why);
            if (r.payload.size() > 0xFFFF) return fail("payload longer than 65535 bytes");
            rule.action = Action::Reply;
            rule.replies.push_back(std::move(r));
        } else {
            return fail("expected: on <code> reply <code> [items] | silent | close");
        }
    }
    std::lock_guard<std::mutex> l(m_);
    for (auto& [code, rule] : rules)
        rules_[code] = std::move(rule);
    return true;
}

// The caller holds m_. The loop repeats because send may write only part of the bytes.
// MSG_NOSIGNAL makes a vanished peer return an error, and so false, instead of raising SIGPIPE.
bool FakePlatformServer::SendLocked(const Bytes& bytes) {
    if (clientFd_ < 0) return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t k = send(clientFd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        sent += static_cast<std::size_t>(k);
    }
    return true;
}

bool FakePlatformServer::Push(std::uint16_t command, std::uint16_t flag, const Bytes& payload) {
    std::lock_guard<std::mutex> l(m_);
    Trace("push " + std::to_string(command) + " (" + std::to_string(payload.size()) + " bytes)");
    return SendLocked(MakeFrame(command, flag, payload));
}

bool FakePlatformServer::PushRaw(const Bytes& bytes) {
    std::lock_guard<std::mutex> l(m_);
    return SendLocked(bytes);
}

void FakePlatformServer::DropConnection() {
    // The server thread may be reading the socket: only shut it down here; the thread sees the
    // end and closes it.
    std::lock_guard<std::mutex> l(m_);
    if (clientFd_ >= 0) shutdown(clientFd_, SHUT_RDWR);
}

// The caller holds m_. The notify wakes WaitForDisconnect.
void FakePlatformServer::CloseClientLocked() {
    if (clientFd_ >= 0) {
        shutdown(clientFd_, SHUT_RDWR);
        close(clientFd_);
        clientFd_ = -1;
        cv_.notify_all();
    }
}

std::vector<FakePlatformServer::Frame> FakePlatformServer::Received() const {
    std::lock_guard<std::mutex> l(m_);
    return received_;
}

std::size_t FakePlatformServer::CountOf(std::uint16_t command) const {
    std::lock_guard<std::mutex> l(m_);
    std::size_t n = 0;
    for (const auto& f : received_)
        n += f.command == command;
    return n;
}

int FakePlatformServer::Accepted() const {
    std::lock_guard<std::mutex> l(m_);
    return connections_;
}

bool FakePlatformServer::Connected() const {
    std::lock_guard<std::mutex> l(m_);
    return clientFd_ >= 0;
}

// Counts frames of the command over every connection so far, not just the current one.
bool FakePlatformServer::WaitForCount(std::uint16_t command, std::size_t n,
                                      std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] {
        std::size_t k = 0;
        for (const auto& f : received_)
            k += f.command == command;
        return k >= n;
    });
}

bool FakePlatformServer::WaitForAccepted(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] { return connections_ >= n; });
}

bool FakePlatformServer::WaitForDisconnect(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] { return clientFd_ < 0; });
}

void FakePlatformServer::SetTrace(std::function<void(const std::string&)> trace) {
    std::lock_guard<std::mutex> l(m_);
    trace_ = std::move(trace);
}

// Every caller holds m_, and std::mutex is not recursive, so the trace callback must not call
// server methods that lock m_.
void FakePlatformServer::Trace(const std::string& line) {
    if (trace_) trace_(line);
}

// The frame is stored, tagged with the current connection number, and waiters are notified before
// the rule runs. A frame therefore counts even when its rule closes the connection, and commands
// without a rule are recorded but not answered.
void FakePlatformServer::HandleFrame(std::uint16_t command, std::uint16_t flag, Bytes payload) {
    std::lock_guard<std::mutex> l(m_);
    char text[96];
    std::snprintf(text, sizeof text, "recv 0x%04x flag %u (%zu bytes)", command, flag, payload.size());
    Trace(text);
    received_.push_back(Frame{command, flag, std::move(payload), connections_});
    cv_.notify_all();
    const auto it = rules_.find(command);
    if (it == rules_.end()) return;
    switch (it->second.action) {
        case Action::Silent:
            return;
        case Action::Close:
            Trace("closing the connection");
            CloseClientLocked();
            return;
        case Action::Reply:
            for (const auto& r : it->second.replies) {
                std::snprintf(text, sizeof text, "send 0x%04x (%zu bytes)", r.command, r.payload.size());
                Trace(text);
                SendLocked(MakeFrame(r.command, r.flag, r.payload));
            }
            return;
    }
}

// The client socket is re-read under the lock on each turn. When it changes, the buffer is
// cleared, so leftover bytes from an old connection are never joined to new data.
void FakePlatformServer::Run() {
    Bytes buffer;
    int readingFd = -1;
    for (;;) {
        int client;
        {
            std::lock_guard<std::mutex> l(m_);
            if (stopping_) return;
            client = clientFd_;
        }
        if (client != readingFd) {
            buffer.clear();
            readingFd = client;
        }
        pollfd fds[3] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {client, POLLIN, 0}};
        // The client is polled only when one exists. The 100 ms timeout makes the loop re-check
        // clientFd_ and stopping_ regularly.
        const int r = poll(fds, client >= 0 ? 3 : 2, 100);
        if (r < 0 && errno != EINTR) return;
        if (r <= 0) continue;
        // A readable eventfd means Stop has been called.
        if (fds[1].revents) return;
        // A new connection replaces the current client, and continue re-reads clientFd_ before any
        // read.
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard<std::mutex> l(m_);
                CloseClientLocked();  // one client at a time: the newest wins
                clientFd_ = fd;
                ++connections_;
                Trace("connection " + std::to_string(connections_) + " accepted");
                cv_.notify_all();
            }
            continue;
        }
        if (client < 0 || !fds[2].revents) continue;
        std::uint8_t chunk[4096];
        const ssize_t k = recv(client, chunk, sizeof chunk, MSG_DONTWAIT);
        // A return of 0 means the peer closed or DropConnection shut the socket down. The close
        // happens only if clientFd_ is still the socket polled, since an accept may already have
        // replaced it.
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (k <= 0) {
            std::lock_guard<std::mutex> l(m_);
            if (clientFd_ == client) {
                Trace("client closed the connection");
                CloseClientLocked();
            }
            continue;
        }
        buffer.insert(buffer.end(), chunk, chunk + k);
        // Example: the bytes 66 05 00 00 03 00 00 00 aa bb cc give command 0x0566, flag 0, length
        // 3 and payload aa bb cc. A partial frame stays buffered until more bytes arrive.
        while (buffer.size() >= kHead) {
            const std::uint16_t command = static_cast<std::uint16_t>(buffer[0] | (buffer[1] << 8));
            const std::uint16_t flag = static_cast<std::uint16_t>(buffer[2] | (buffer[3] << 8));
            const std::size_t length = static_cast<std::size_t>(buffer[4] | (buffer[5] << 8));
            // Nonzero reserved bytes drop the connection and discard whatever is buffered.
            if (buffer[6] != 0 || buffer[7] != 0) {
                std::lock_guard<std::mutex> l(m_);
                Trace("framing error from the client");
                CloseClientLocked();
                buffer.clear();
                break;
            }
            if (buffer.size() < kHead + length) break;
            Bytes payload(buffer.begin() + kHead, buffer.begin() + static_cast<long>(kHead + length));
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(kHead + length));
            HandleFrame(command, flag, std::move(payload));
        }
    }
}

}  // namespace kv
