/*
 * A loopback-only test camera and a multicast search responder. FakeCamera accepts TCP connections
 * on a thread and gives each one to a worker that inspects its first bytes. A "qvnet01" prefix
 * marks a binary command, "GET " a live request that streams configured chunks or paced RTP clips,
 * and "POST " a talk session whose audio is collected. The config, recorded requests, sockets,
 * workers and pending events share lock_. Every blocking read rechecks running_ each kIdleMs, so
 * Stop can shut sockets and join threads. FakeHdsResponder joins a multicast group, records each
 * SEARCH datagram and sends back whatever its Answer callback returns.
 */
#include "sdk/fakecam/FakeCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace kvfake {
namespace {

// Poll interval for every wait, which bounds how long a stop can go unnoticed.
constexpr int kIdleMs = 100;

// Overwrites four bytes at at with v in little-endian order; s must already hold at + 4 bytes.
void PutLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}
// Reads four bytes at at as little-endian, so bytes 01 00 00 00 give 1.
uint32_t GetLe32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// Sends every byte, retrying on EINTR. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. It
// answers false on an error or a zero-byte send.
bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads more bytes into buf; false on close, error or when the camera stops.
bool ReadMore(int fd, std::string& buf, const std::atomic<bool>& running) {
    char chunk[4096];
    while (running.load()) {
        pollfd p{fd, POLLIN, 0};
        // Waits in kIdleMs steps so that running_ is rechecked; a timeout just loops.
        int r = poll(&p, 1, kIdleMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue;
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf.append(chunk, static_cast<size_t>(n));
        // Returns after the first chunk, so callers loop until they have enough bytes.
        return true;
    }
    return false;
}

// Reads up to the empty line after the headers plus Content-Length bytes of body.
bool ReadHttp(int fd, std::string& buf, const std::atomic<bool>& running) {
    for (;;) {
        size_t end = buf.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t body = 0;
            size_t at = buf.find("Content-Length:");
            // The body length comes from a Content-Length header placed before the blank line; 15
            // is the length of "Content-Length:". Without that header there is no body.
            if (at != std::string::npos && at < end) body = strtoul(buf.c_str() + at + 15, nullptr, 10);
            // For example, a blank line found at 40 with Content-Length: 10 needs 54 bytes in buf.
            if (buf.size() >= end + 4 + body) return true;
        }
        if (!ReadMore(fd, buf, running)) return false;
    }
}

// A fixed-width text field of raw, cut at its first NUL.
std::string Field(const std::string& raw, size_t at, size_t size) {
    std::string f = raw.substr(at, size);
    return f.substr(0, f.find('\0'));
}

}  // namespace

// A 32-byte colour block holding the value 50 at offsets 8, 12, 16 and 20. Command 0x10000007
// reads it and command 0x10B replaces it.
FakeCamera::FakeCamera(FakeCameraConfig config) : config_(std::move(config)), colourBlock_(32, '\0') {
    PutLe32(colourBlock_, 8, 50);
    PutLe32(colourBlock_, 12, 50);
    PutLe32(colourBlock_, 16, 50);
    PutLe32(colourBlock_, 20, 50);
}

FakeCamera::~FakeCamera() {
    Stop();
}

bool FakeCamera::Start(uint16_t port, const std::string& address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Only 127.x.x.x addresses are accepted, so the camera listens on loopback alone.
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
        return false;
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) return false;
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof a;
    // getsockname reads back the real port, which matters when port 0 asked for a free one.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(listen_);
        listen_ = -1;
        return false;
    }
    port_ = ntohs(a.sin_port);
    running_.store(true);
    acceptThread_ = std::thread(&FakeCamera::AcceptLoop, this);
    return true;
}

void FakeCamera::Stop() {
    // Only the first Stop after a successful Start does anything; later calls, or one made without
    // a Start, return at once.
    if (!running_.exchange(false)) return;
    // Shutting the listener down wakes the blocked accept4 so the loop ends.
    shutdown(listen_, SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    // Workers blocked in ReadMore see their socket shut down, or running_ false, and return.
    DropConnections();
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The workers are taken under the lock but joined outside it, since each worker's Serve
        // locks lock_ on its way out.
        workers.swap(workers_);
    }
    for (auto& w : workers)
        w.thread.join();
    close(listen_);
    listen_ = -1;
}

void FakeCamera::SetConfig(const FakeCameraConfig& config) {
    std::lock_guard<std::mutex> guard(lock_);
    config_ = config;
}

FakeCameraConfig FakeCamera::ConfigCopy() const {
    std::lock_guard<std::mutex> guard(lock_);
    return config_;
}

// Shuts each tracked socket down without closing it, because each Serve closes its own descriptor.
void FakeCamera::DropConnections() {
    std::lock_guard<std::mutex> guard(lock_);
    for (int fd : liveSockets_)
        shutdown(fd, SHUT_RDWR);
}

std::vector<QvCommand> FakeCamera::Commands() const {
    std::lock_guard<std::mutex> guard(lock_);
    return commands_;
}
std::vector<std::string> FakeCamera::LiveRequests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return liveRequests_;
}
std::vector<std::string> FakeCamera::TalkRequests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return talkRequests_;
}
std::string FakeCamera::TalkAudio() const {
    std::lock_guard<std::mutex> guard(lock_);
    return talkAudio_;
}

// Tests the predicate every 2 ms without holding lock_. It answers true as soon as the predicate
// holds, even on the first test, and false once timeoutMs has passed.
bool FakeCamera::WaitFor(const std::function<bool()>& predicate, int timeoutMs) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void FakeCamera::AcceptLoop() {
    while (running_.load()) {
        // Any failure other than EINTR, including the one caused by Stop's shutdown, ends the
        // loop.
        int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        // Connections that ended are joined as new ones come: a camera serving one command per
        // connection for hours keeps no thread of them.
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
        // Tracked under lock_ so that DropConnections can reach the socket and Serve can remove
        // it.
        liveSockets_.push_back(fd);
        // open_ counts the connections still being served, and Serve lowers it after closing.
        open_.fetch_add(1);
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, fd, done] {
                                Serve(fd);
                                // Set only after Serve returns, so the loop above joins only
                                // threads that are ending.
                                done->store(true);
                            }),
                            done});
    }
}

void FakeCamera::Serve(int fd) {
    std::function<bool()> offline;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // offline is copied once per connection, but as a callable its answer can still change
        // while the connection waits.
        offline = config_.offline;
    }
    std::string head;
    // Reads until seven bytes have arrived, the camera goes offline or the peer closes; seven is
    // the length of "qvnet01".
    while (!(offline && offline()) && head.size() < 7 && ReadMore(fd, head, running_)) {
    }
    // An offline camera, or any unrecognised start, only closes the connection.
    if (offline && offline()) {
        // Restarting: nothing is answered.
    } else if (head.compare(0, 7, "qvnet01") == 0) {
        ServeCommand(fd, head);
    } else if (head.compare(0, 4, "GET ") == 0) {
        ServeLive(fd, head);
    } else if (head.compare(0, 5, "POST ") == 0) {
        ServeTalk(fd, head);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        liveSockets_.erase(std::remove(liveSockets_.begin(), liveSockets_.end(), fd), liveSockets_.end());
    }
    close(fd);
    open_.fetch_sub(1);
}

void FakeCamera::ServeCommand(int fd, std::string raw) {
    // The 12-byte prefix holds the total length at offset 8.
    while (raw.size() < 12 && ReadMore(fd, raw, running_)) {
    }
    if (raw.size() < 12) return;
    const uint32_t total = GetLe32(raw, 8);
    // A total below the 88-byte header or above 4096 closes the connection without an answer.
    if (total < 88 || total > 4096) return;
    while (raw.size() < total && ReadMore(fd, raw, running_)) {
    }
    if (raw.size() < total) return;
    // The header is read with the command at offset 12, the user at 24 and the password at 56,
    // each text 32 bytes wide. The payload starts at 88.
    QvCommand c;
    c.raw = raw.substr(0, total);
    c.totalLength = total;
    c.command = GetLe32(raw, 12);
    c.user = Field(raw, 24, 32);
    c.password = Field(raw, 56, 32);
    c.payload = raw.substr(88, total - 88);
    const FakeCameraConfig cfg = ConfigCopy();
    // onCommand runs without lock_, before the command is recorded.
    if (cfg.onCommand) cfg.onCommand(c);
    std::string payload;
    uint32_t result = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (cfg.keepRequests) commands_.push_back(c);
        // For a login, wrong credentials give result 1; right ones give the configured login
        // payload.
        if (c.command == 0x1000001E) {
            logins_.fetch_add(1);
            if (c.user != cfg.user || c.password != cfg.password) {
                result = 1;
            } else {
                payload = cfg.loginPayload;
            }
        } else if (c.command == 0x10000007 && c.payload.size() >= 8) {
            payload = colourBlock_;
            payload.replace(4, 4, c.payload.substr(4, 4));
        } else if (c.command == 0x10B && c.payload.size() == 32) {
            colourBlock_ = c.payload;
        }
    }
    std::string reply(88, '\0');
    memcpy(reply.data(), "qvnet01", 7);
    // The reply mode alters an otherwise normal answer, and Close sends nothing at all.
    switch (cfg.reply) {
        case CommandReply::Normal:
            break;
        case CommandReply::EmptyPayload:
            payload.clear();
            break;
        case CommandReply::Refuse:
            result = 1;
            break;
        case CommandReply::BadMagic:
            // Turns the magic into "qvnet02".
            reply[6] = '2';
            break;
        case CommandReply::HugeLength:
            break;
        case CommandReply::Close:
            return;
    }
    reply += payload;
    // HugeLength announces 5000 bytes, more than the 88 plus payload bytes actually sent.
    PutLe32(reply, 8, cfg.reply == CommandReply::HugeLength ? 5000u : static_cast<uint32_t>(reply.size()));
    PutLe32(reply, 12, c.command);
    // Result word at offset 20: 0 for success, 1 for a refusal.
    PutLe32(reply, 20, result);
    SendAll(fd, reply);
}

// Content-Length counts both SDP lines with their CRLFs, and one more CRLF follows the body.
std::string FakeCamera::BuildLiveAnswer(const FakeCameraConfig& cfg, uint32_t cseq) {
    std::string body = cfg.videoLine + "\r\n" + cfg.audioLine + "\r\n";
    return "HTTP/1.1 200 OK\r\nSession: 37\r\nCseq: " + std::to_string(cseq) +
           "\r\nTransport: " + cfg.transport + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body + "\r\n";
}

void FakeCamera::ServeLive(int fd, std::string raw) {
    if (!ReadHttp(fd, raw, running_)) return;
    FakeCameraConfig cfg = ConfigCopy();
    if (cfg.keepRequests) {
        std::lock_guard<std::mutex> guard(lock_);
        liveRequests_.push_back(raw);
    }
    uint32_t cseq = 0;
    // A missing Cseq is answered as 0. The number after "/livestream/" picks a clip, and 0 is used
    // when that path is absent.
    size_t at = raw.find("Cseq: ");
    if (at != std::string::npos) cseq = static_cast<uint32_t>(strtoul(raw.c_str() + at + 6, nullptr, 10));
    at = raw.find("/livestream/");
    const uint32_t id =
        at == std::string::npos ? 0 : static_cast<uint32_t>(strtoul(raw.c_str() + at + 12, nullptr, 10));
    const auto clip = cfg.liveClips.find(id);
    if (clip != cfg.liveClips.end()) {
        // An HEVC clip changes the video line of this answer only, since cfg is a copy.
        if (clip->second.hevc) cfg.videoLine = "m=video 102 H265/90000/704/576";
        // Framing 4 is used for a hisiinterleaved transport; otherwise framing 3 applies, with a
        // "$" prefix.
        const int framing = cfg.transport.find("hisiinterleaved") != std::string::npos ? 4 : 3;
        if (SendAll(fd, BuildLiveAnswer(cfg, cseq))) PlayClip(fd, clip->second, framing);
        return;
    }
    // A configured liveAnswer replaces the built one and is sent as it is.
    std::string answer = cfg.liveAnswer.empty() ? BuildLiveAnswer(cfg, cseq) : cfg.liveAnswer;
    size_t first = 0;
    // The first media chunk can travel in the same send as the answer.
    if (cfg.mediaWithAnswer && !cfg.mediaChunks.empty()) {
        answer += cfg.mediaChunks[0];
        first = 1;
    }
    // Sends the answer in two pieces answerGapMs apart. A split at 0, or at or past the end, sends
    // it whole.
    if (cfg.answerSplitAt > 0 && cfg.answerSplitAt < answer.size()) {
        if (!SendAll(fd, answer.substr(0, cfg.answerSplitAt))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(cfg.answerGapMs));
        answer.erase(0, cfg.answerSplitAt);
    }
    if (!SendAll(fd, answer)) return;
    for (size_t i = first; i < cfg.mediaChunks.size() && running_.load(); ++i) {
        if (cfg.chunkGapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(cfg.chunkGapMs));
        if (!SendAll(fd, cfg.mediaChunks[i])) return;
    }
    // Otherwise the socket stays open, with input discarded, until the peer closes or the camera
    // stops.
    if (!cfg.closeAfterMedia) HoldOpen(fd);
}

// Queues one event for every clip connection that is streaming and answers how many received it,
// which is 0 when none is playing.
int FakeCamera::RaiseEvent(uint8_t payloadType) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [fd, events] : pendingEvents_)
        events.push_back(payloadType);
    return static_cast<int>(pendingEvents_.size());
}

void FakeCamera::PlayClip(int fd, const LiveClip& clip, int framing) {
    // A clip without units never streams, and the connection is only held open.
    if (clip.units.empty()) return HoldOpen(fd);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Registering the fd lets RaiseEvent reach this stream, and the Forget guard removes it on
        // every exit.
        pendingEvents_[fd];
    }
    struct Forget {
        FakeCamera* camera;
        int fd;
        ~Forget() {
            std::lock_guard<std::mutex> guard(camera->lock_);
            camera->pendingEvents_.erase(fd);
        }
    } forget{this, fd};
    using SteadyClock = std::chrono::steady_clock;
    // Send rate in units per second, at least 1. For example, fps 25 with speed 2 gives 50 units
    // per second, a 20 ms period.
    const double rate = std::max(clip.fps * clip.speed, 1.0);
    const auto period =
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1 / rate));
    // RTP ticks per unit on the 90 kHz clock, taken from fps alone so that speed changes pacing
    // but not timestamps; 25 fps gives 3600.
    const uint32_t tick = static_cast<uint32_t>(90000 / std::max(clip.fps, 1.0));
    const uint8_t payloadType = 96;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    auto next = SteadyClock::now();
    // The units repeat from the start until the camera stops or a send fails.
    for (size_t i = 0; running_.load(); i = (i + 1) % clip.units.size()) {
        if (clip.stalledUntil) {
            bool stalled = false;
            // Nothing is sent while stalledUntil lies ahead. After a stall the schedule restarts
            // from now rather than bursting to catch up.
            while (running_.load() && SteadyClock::now() < clip.stalledUntil()) {
                stalled = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
            }
            if (stalled) next = SteadyClock::now();
        }
        std::vector<uint8_t> events;
        {
            std::lock_guard<std::mutex> guard(lock_);
            events.swap(pendingEvents_[fd]);
        }
        // Each queued event goes out first, as a 4-byte zero payload with the current timestamp
        // and its own sequence number.
        for (uint8_t type : events)
            if (!SendAll(fd, Interleaved(framing, type, seq++, timestamp, std::string(4, '\0')))) return;
        if (!SendAll(fd, Interleaved(framing, payloadType, seq++, timestamp, clip.units[i]))) return;
        timestamp += tick;
        // Deadlines are added up from the start, so slow sends do not drift the rate.
        next += period;
        // In short steps, so that a stop is not kept waiting.
        while (running_.load() && SteadyClock::now() < next)
            std::this_thread::sleep_for(std::min<SteadyClock::duration>(next - SteadyClock::now(),
                                                                        std::chrono::milliseconds(kIdleMs)));
    }
}

void FakeCamera::ServeTalk(int fd, std::string raw) {
    if (!ReadHttp(fd, raw, running_)) return;
    const FakeCameraConfig cfg = ConfigCopy();
    if (cfg.keepRequests) {
        std::lock_guard<std::mutex> guard(lock_);
        talkRequests_.push_back(raw);
    }
    // The reason text stays "OK" whatever talkStatus is.
    std::string answer = "HTTP/1.1 " + std::to_string(cfg.talkStatus) + " OK\r\n";
    if (cfg.talkSessionId) answer += "Session-ID: 4242\r\n";
    answer +=
        "AEnc-Format: " + cfg.talkCodec + " 64000 8000 1\r\nTransport-Type: tcp\r\nAudio-Port: 1200\r\n\r\n";
    if (!SendAll(fd, answer)) return;
    // Only a 200 answer goes on to the acknowledgement and the audio.
    if (cfg.talkStatus != 200) return;
    // The acknowledgement: headers, an empty line, "Session-ID : N" and an empty line.
    std::string rest;
    for (;;) {
        size_t h = rest.find("\r\n\r\n");
        // Waits for two blank lines: one after the headers and one after the Session-ID line.
        if (h != std::string::npos && rest.find("\r\n\r\n", h + 4) != std::string::npos) break;
        if (!ReadMore(fd, rest, running_)) return;
    }
    size_t h = rest.find("\r\n\r\n");
    size_t end = rest.find("\r\n\r\n", h + 4) + 4;
    if (cfg.keepRequests) {
        std::lock_guard<std::mutex> guard(lock_);
        talkRequests_.push_back(rest.substr(0, end));
        // Bytes that arrived after the acknowledgement in the same reads are already audio.
        talkAudio_ += rest.substr(end);
    }
    std::string audio;
    // Audio is collected until the peer closes or the camera stops; without keepRequests it is
    // read and dropped.
    while (ReadMore(fd, audio, running_)) {
        if (cfg.keepRequests) {
            std::lock_guard<std::mutex> guard(lock_);
            talkAudio_ += audio;
        }
        audio.clear();
    }
}

// Reads and discards input until the peer closes or the camera stops.
void FakeCamera::HoldOpen(int fd) {
    std::string sink;
    while (ReadMore(fd, sink, running_))
        sink.clear();
}

// Builds an RTP version-2 packet whose SSRC bytes 8 to 11 stay zero, then frames it. Framing 3
// adds "$", the channel and a 16-bit length. Framing 4 adds four zero bytes and a 32-bit
// big-endian length. Any other value adds no prefix.
std::string FakeCamera::Interleaved(int framing, uint8_t payloadType, uint16_t seq, uint32_t timestamp,
                                    const std::string& payload, bool marker, uint8_t channel) {
    std::string rtp(12, '\0');
    rtp[0] = static_cast<char>(0x80);
    rtp[1] = static_cast<char>((marker ? 0x80 : 0) | (payloadType & 0x7F));
    // Sequence number and timestamp are written big-endian.
    rtp[2] = static_cast<char>(seq >> 8);
    rtp[3] = static_cast<char>(seq);
    for (int i = 0; i < 4; ++i)
        rtp[4 + i] = static_cast<char>(timestamp >> (24 - 8 * i));
    rtp += payload;
    const uint32_t l = static_cast<uint32_t>(rtp.size());
    std::string prefix;
    if (framing == 3) {
        prefix = {'$', static_cast<char>(channel), static_cast<char>(l >> 8), static_cast<char>(l)};
    } else if (framing == 4) {
        prefix = std::string(4, '\0');
        for (int i = 0; i < 4; ++i)
            prefix += static_cast<char>(l >> (24 - 8 * i));
    }
    return prefix + rtp;
}

// Splits an H.264 Annex B stream into access units, each holding one picture together with the
// parameter sets and SEI placed before it.
std::vector<std::string> FakeCamera::SplitAccessUnits(const std::string& s) {
    // NAL unit starts (position of the start code) with their types.
    std::vector<std::pair<size_t, int>> nals;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A four-byte start code is kept whole by including its leading zero.
            size_t start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            nals.emplace_back(start, s[i + 3] & 0x1F);
            // Skips past the start code.
            i += 2;
        }
    }
    std::vector<std::string> units;
    size_t unitStart = nals.empty() ? 0 : nals[0].first;
    bool haveSlice = false;
    for (size_t k = 0; k < nals.size(); ++k) {
        const int type = nals[k].second;
        const bool slice = type == 1 || type == 5;
        bool firstSliceOfPicture = false;
        if (slice) {
            // first_mb_in_slice == 0 (ue(v) "1" bit) starts a new picture.
            size_t at = s.find('\x01', nals[k].first) + 2;
            firstSliceOfPicture = at < s.size() && (static_cast<uint8_t>(s[at]) & 0x80);
        }
        // A delimiter, SPS, PPS or SEI after a slice closes the unit so far, and so does the first
        // slice of a new picture.
        const bool startsUnit = (haveSlice && (type == 9 || type == 7 || type == 8 || type == 6)) ||
                                (haveSlice && slice && firstSliceOfPicture);
        if (startsUnit) {
            units.push_back(s.substr(unitStart, nals[k].first - unitStart));
            unitStart = nals[k].first;
            haveSlice = false;
        }
        if (slice) haveSlice = true;
    }
    // The last unit runs to the end of the input. Bytes before the first start code are dropped,
    // and input without a start code gives no units.
    if (!nals.empty()) units.push_back(s.substr(unitStart));
    return units;
}

// ---- HDS ----

FakeHdsResponder::~FakeHdsResponder() {
    Stop();
}

// Binds the port on every interface with SO_REUSEADDR and joins the group. If binding or joining
// fails, the socket is closed and false is answered.
bool FakeHdsResponder::Start(const std::string& group, uint16_t port, Answer answer) {
    answer_ = std::move(answer);
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return false;
    int one = 1;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq join{};
    inet_pton(AF_INET, group.c_str(), &join.imr_multiaddr);
    join.imr_interface.s_addr = htonl(INADDR_ANY);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        close(socket_);
        socket_ = -1;
        return false;
    }
    running_.store(true);
    thread_ = std::thread(&FakeHdsResponder::Loop, this);
    return true;
}

void FakeHdsResponder::Stop() {
    // Only the first Stop after a successful Start acts.
    if (!running_.exchange(false)) return;
    shutdown(socket_, SHUT_RDWR);
    // Loop rechecks running_ at least every kIdleMs, so the join does not wait long.
    thread_.join();
    close(socket_);
    socket_ = -1;
}

// Sends from the responder's own socket to a loopback port, answering true only when the whole
// datagram went out.
bool FakeHdsResponder::SendTo(uint16_t port, const std::string& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(datagram.size());
}

std::vector<FakeHdsResponder::Search> FakeHdsResponder::Searches() const {
    std::lock_guard<std::mutex> guard(lock_);
    return searches_;
}

void FakeHdsResponder::Loop() {
    char buf[4096];
    while (running_.load()) {
        pollfd p{socket_, POLLIN, 0};
        int r = poll(&p, 1, kIdleMs);
        // Timeouts and errors just return to the running_ check.
        if (r <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(socket_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        std::string text(buf, static_cast<size_t>(n));
        // Only datagrams starting with "SEARCH " are recorded or answered.
        if (text.compare(0, 7, "SEARCH ") != 0) continue;
        Search s;
        s.raw = text;
        // Answers the value of the first "Name:" header that follows a CRLF, taken as it stands,
        // or an empty string when that header is missing.
        auto header = [&](const std::string& name) {
            size_t at = text.find("\r\n" + name + ":");
            if (at == std::string::npos) return std::string();
            at += name.size() + 3;
            return text.substr(at, text.find("\r\n", at) - at);
        };
        s.cseq = header("CSeq");
        s.clientId = header("Client-ID");
        {
            std::lock_guard<std::mutex> guard(lock_);
            searches_.push_back(s);
        }
        // An empty answer, or no Answer callback at all, sends nothing. A reply goes back to the
        // sender's own address.
        std::string reply = answer_ ? answer_(s) : std::string();
        if (!reply.empty()) {
            sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
}

// Builds a body with one segment holding description. When camCount is 0 or more, a second
// "cam-count=N" segment is added; a negative count omits it and sets Segment-Num to 1.
std::string FakeHdsResponder::HdpBody(const std::string& description, int camCount) {
    std::string body = "Segment-Num:" + std::string(camCount >= 0 ? "2" : "1") + "\r\n";
    body += "Segment-Seq:1\r\nData-Length:" + std::to_string(description.size()) + "\r\n\r\n" + description;
    if (camCount >= 0) {
        std::string two = "cam-count=" + std::to_string(camCount) + "\r\n";
        body += "\r\nSegment-Seq:2\r\nData-Length:" + std::to_string(two.size()) + "\r\n\r\n" + two;
    }
    return body;
}

std::string FakeHdsResponder::Answer200(const std::string& cseq, const std::string& clientId,
                                        const std::string& body) {
    // Content-Length counts the body's bytes.
    return "HDS/1.0 200 OK\r\nCSeq:" + cseq + "\r\nClient-ID:" + clientId +
           "\r\nContent-Type:text/HDP\r\nContent-Length:" + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace kvfake
