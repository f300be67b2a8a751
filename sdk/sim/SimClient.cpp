#include "sdk/sim/SimClient.h"

#include "sdk/sim/RetiredList.h"

#include <pthread.h>
#include <sys/socket.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kv::sim {

namespace {
// Pushes beyond this many waiting for the callbacks are dropped (media first), so a
// stalled callback cannot make the client's memory grow without bound.
constexpr size_t kMaxQueued = 4096;
// What one read of the socket asks room for.
constexpr size_t kReadSize = 64 * 1024;
// Payload buffers kept for reuse: a few, of the size of ordinary packets.
constexpr size_t kMaxSpare = 8;
constexpr size_t kMaxSpareCapacity = 1024 * 1024;
}  // namespace

SimClient::SimClient(SimTimeouts timeouts) : timeouts_(timeouts) {}

SimClient::~SimClient() {
    if (OnDispatchThread()) {
        std::fprintf(stderr, "SimClient destroyed from its own callback\n");
        std::abort();
    }
    Close();
}

void SimClient::Release(std::shared_ptr<SimClient> client) {
    if (!client) return;
    client->Close();
    if (client->OnDispatchThread() || client.use_count() > 1)
        RetiredList<SimClient>::Program().Add(std::move(client));
    client.reset();
    ReapReleased();
}

void SimClient::ReapReleased() {
    RetiredList<SimClient>::Program().Reap([](const SimClient& c) { return !c.OnDispatchThread(); });
}

void SimClient::ReapAllReleased(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        ReapReleased();
        if (RetiredList<SimClient>::Program().Empty() || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SimClient::SetHandlers(Handlers h) {
    auto shared = std::make_shared<const Handlers>(std::move(h));
    std::lock_guard<std::mutex> l(handlersMutex_);
    handlers_ = std::move(shared);
}

std::string SimClient::LastError() const {
    std::lock_guard<std::mutex> l(stateMutex_);
    return lastError_;
}

Status SimClient::Connect(const std::string& host, uint16_t port) {
    if (OnDispatchThread()) return Status::Busy;
    std::lock_guard<std::mutex> closeLock(closeMutex_);
    JoinThreads();  // what a lost connection left behind
    std::string err;
    SimSocket s = SimSocket::Connect(host, port, timeouts_.connect, &err);
    std::lock_guard<std::mutex> l(stateMutex_);
    if (!s.Valid()) {
        lastError_ = err;
        return Status::NotConnected;
    }
    {
        std::lock_guard<std::mutex> sl(sendMutex_);
        socket_ = std::move(s);
        socketFd_ = socket_.Fd();
    }
    {
        std::lock_guard<std::mutex> ql(queueMutex_);
        queue_.clear();
        queueClosed_ = false;
    }
    closing_ = false;
    connected_ = true;
    receiver_ = std::thread([this] { ReceiveLoop(); });
    dispatcher_ = std::thread([this] { DispatchLoop(); });
    dispatcherId_ = dispatcher_.get_id();
    return Status::Ok;
}

void SimClient::Close() {
    closing_ = true;
    // Without the send lock: a send blocked on a full socket is what this must wake.
    if (int fd = socketFd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    // From inside a callback the thread cannot join itself: the receive thread ends on the
    // shut-down socket, and whoever calls Close or Connect next (or the destructor) joins
    // both threads.
    if (OnDispatchThread()) return;
    std::lock_guard<std::mutex> closeLock(closeMutex_);
    JoinThreads();
}

void SimClient::JoinThreads() {
    std::thread r, d;
    {
        std::lock_guard<std::mutex> l(stateMutex_);
        r = std::move(receiver_);
        d = std::move(dispatcher_);
    }
    if (r.joinable()) r.join();
    if (d.joinable()) d.join();
    dispatcherId_ = std::thread::id();
    receiverId_ = std::thread::id();
    std::lock_guard<std::mutex> sl(sendMutex_);
    socketFd_ = -1;
    socket_.Close();
}

void SimClient::ReceiveLoop() {
    // Named for top and perf (and the live view bench's CPU split); the kernel keeps 15 bytes.
    pthread_setname_np(pthread_self(), "kv-sim-recv");
    receiverId_ = std::this_thread::get_id();
    const bool streamsHere = streamsOnReceiver_.load();
    FrameDecoder decoder;
    StreamData stream;  // delivered here when streamsHere; keeps its buffer
    int fd;
    {
        std::lock_guard<std::mutex> l(sendMutex_);
        fd = socket_.Fd();
    }
    for (;;) {
        // Read straight into the decoder's buffer and parse there: the payload is copied once,
        // into what is handed on.
        const std::span<char> room = decoder.Space(kReadSize);
        // The descriptor stays open until this thread has been joined (JoinThreads).
        ssize_t n = ::recv(fd, room.data(), room.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        decoder.Commit(static_cast<size_t>(n));
        bool queued = false;
        while (auto f = decoder.NextView()) {
            if (f->header.flags & kFlagReply) {
                std::lock_guard<std::mutex> l(pendingMutex_);
                auto it = pending_.find(f->header.requestId);
                if (it == pending_.end()) continue;  // answer to a request that timed out
                auto reply = ReplyPayload::Decode(f->payload);
                it->second->done = true;
                it->second->status = reply ? reply->status : Status::BadRequest;
                if (reply) it->second->body = std::move(reply->body);
                pending_.erase(it);
                pendingCv_.notify_all();
            } else if (f->header.flags & kFlagPush) {
                if (streamsHere && f->header.command == Cmd::PushStreamData) {
                    if (closing_ || !StreamData::DecodeInto(f->payload, stream)) continue;
                    if (auto h = CurrentHandlers(); h && h->onStream) h->onStream(stream);
                    continue;
                }
                std::unique_lock<std::mutex> l(queueMutex_);
                // Live media may be dropped when the callbacks fall behind; recorded data
                // (playback, downloads) may not, or a downloaded file would have holes. For
                // it the receiver waits for room, which slows the sender through TCP -
                // unless a request is waiting for its answer, which only this thread can read.
                if (f->header.command == Cmd::PushPlaybackData) {
                    while (queue_.size() >= kMaxQueued && !closing_ && awaitingReplies_.load() == 0) {
                        queueCv_.notify_one();  // what this read queued so far
                        queueSpaceCv_.wait_for(l, std::chrono::milliseconds(20));
                    }
                } else {
                    bool media =
                        f->header.command == Cmd::PushStreamData || f->header.command == Cmd::PushTalkData;
                    if (queue_.size() >= kMaxQueued && (media || queue_.size() >= 2 * kMaxQueued)) {
                        ++dropped_;
                        continue;
                    }
                }
                std::string payload;
                if (!spare_.empty()) {
                    payload = std::move(spare_.back());
                    spare_.pop_back();
                }
                payload.assign(f->payload);
                queue_.push_back(Item{f->header.command, std::move(payload), false});
                queued = true;
            }
        }
        // One wake-up for what the read brought (a picture and its sound come together), and
        // after the lock is let go: woken under it, the dispatcher would only wake to sleep
        // again on the lock.
        if (queued) queueCv_.notify_one();
        if (decoder.Failed()) {
            std::lock_guard<std::mutex> l(stateMutex_);
            lastError_ = "protocol error: " + decoder.Error();
            break;
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    connected_ = false;
    FailPending(Status::ConnectionLost);
    std::lock_guard<std::mutex> l(queueMutex_);
    if (!closing_) queue_.push_back(Item{Cmd::Ping, {}, true});
    queueClosed_ = true;
    queueCv_.notify_all();
}

void SimClient::DispatchLoop() {
    pthread_setname_np(pthread_self(), "kv-sim-call");
    std::deque<Item> batch;
    StreamData stream;  // keeps its buffer from one packet to the next
    for (;;) {
        {
            std::unique_lock<std::mutex> l(queueMutex_);
            for (Item& done : batch)
                if (spare_.size() < kMaxSpare && done.payload.capacity() <= kMaxSpareCapacity)
                    spare_.push_back(std::move(done.payload));
            batch.clear();
            queueCv_.wait(l, [&] { return queueClosed_ || !queue_.empty(); });
            if (queue_.empty()) return;
            // Everything queued, taken at once: one lock for a burst.
            batch.swap(queue_);
        }
        queueSpaceCv_.notify_one();
        for (const Item& item : batch)
            Deliver(item, stream);
    }
}

std::shared_ptr<const SimClient::Handlers> SimClient::CurrentHandlers() {
    std::lock_guard<std::mutex> l(handlersMutex_);
    return handlers_;
}

void SimClient::Deliver(const Item& item, StreamData& scratch) {
    // A client closed (from one of its own callbacks) delivers nothing more: its owner may be
    // gone by now.
    if (closing_) return;
    const std::shared_ptr<const Handlers> handlers = CurrentHandlers();
    if (!handlers) return;
    const Handlers& h = *handlers;
    if (item.lost) {
        if (h.onLost && !closing_) h.onLost();
        return;
    }
    switch (item.cmd) {
        case Cmd::PushStreamData:
            if (h.onStream && StreamData::DecodeInto(item.payload, scratch)) h.onStream(scratch);
            break;
        case Cmd::PushAlarm:
            if (auto v = AlarmPush::Decode(item.payload); v && h.onAlarm) h.onAlarm(*v);
            break;
        case Cmd::PushPlaybackData:
            if (auto v = PlaybackData::Decode(item.payload); v && h.onPlayback) h.onPlayback(*v);
            break;
        case Cmd::PushPlaybackEnd:
            if (auto v = PlaybackEnd::Decode(item.payload); v && h.onPlaybackEnd) h.onPlaybackEnd(*v);
            break;
        case Cmd::PushTalkData:
            if (h.onTalk) h.onTalk(item.payload);
            break;
        case Cmd::PushNotice:
            if (auto v = NoticePush::Decode(item.payload); v && h.onNotice) h.onNotice(*v);
            break;
        default:
            break;  // unknown pushes of a newer simulator are ignored
    }
}

void SimClient::FailPending(Status s) {
    std::lock_guard<std::mutex> l(pendingMutex_);
    for (auto& [id, p] : pending_) {
        p->done = true;
        p->status = s;
    }
    pending_.clear();
    pendingCv_.notify_all();
}

SimClient::Reply SimClient::Request(Cmd cmd, std::string_view payload,
                                    std::optional<std::chrono::milliseconds> timeout) {
    if (!connected_) return {Status::NotConnected, {}};
    // Only the receiving thread reads answers: from its own stream callback a request would
    // wait out its time-out.
    if (std::this_thread::get_id() == receiverId_.load()) return {Status::Busy, {}};
    auto p = std::make_shared<Pending>();
    ++awaitingReplies_;
    struct Awaiting {
        std::atomic<int>& n;
        ~Awaiting() { --n; }
    } awaiting{awaitingReplies_};
    uint32_t id;
    {
        std::lock_guard<std::mutex> l(pendingMutex_);
        id = nextId_++;
        if (nextId_ == 0) nextId_ = 1;
        pending_[id] = p;
    }
    bool sent;
    {
        std::lock_guard<std::mutex> l(sendMutex_);
        sent = connected_ && socket_.SendAll(EncodeFrame(cmd, 0, id, payload));
    }
    std::unique_lock<std::mutex> l(pendingMutex_);
    if (!sent) {
        pending_.erase(id);
        return {Status::ConnectionLost, {}};
    }
    auto deadline = std::chrono::steady_clock::now() + timeout.value_or(timeouts_.reply);
    if (!pendingCv_.wait_until(l, deadline, [&] { return p->done; })) {
        pending_.erase(id);
        return {Status::TimedOut, {}};
    }
    return {p->status, std::move(p->body)};
}

bool SimClient::Post(Cmd cmd, std::string_view payload) {
    if (!connected_) return false;
    std::lock_guard<std::mutex> l(sendMutex_);
    return socket_.SendAll(EncodeFrame(cmd, kFlagNoReply, 0, payload));
}

template <typename T>
Status SimClient::Decoded(const Reply& r, T* out) {
    if (!r.ok()) return r.status;
    auto v = T::Decode(r.body);
    if (!v) return Status::BadRequest;
    if (out) *out = std::move(*v);
    return Status::Ok;
}

Status SimClient::Login(uint32_t family, const std::string& user, const std::string& password,
                        LoginReply* out) {
    return Decoded(Request(Cmd::Login, LoginRequest{family, user, password}.Encode()), out);
}

Status SimClient::Logout() {
    return Request(Cmd::Logout, {}).status;
}
Status SimClient::Ping() {
    return Request(Cmd::Ping, {}).status;
}

Status SimClient::StartStream(uint8_t channel, StreamKind kind, bool audio, StreamStartReply* out) {
    return Decoded(Request(Cmd::StreamStart, StreamStartRequest{channel, kind, audio}.Encode()), out);
}

Status SimClient::StopStream(uint32_t streamId) {
    return Request(Cmd::StreamStop, IdRequest{streamId}.Encode()).status;
}

Status SimClient::RequestKeyFrame(uint32_t streamId) {
    return Request(Cmd::KeyFrame, IdRequest{streamId}.Encode()).status;
}

Status SimClient::Ptz(const PtzRequest& req) {
    return Request(Cmd::Ptz, req.Encode()).status;
}

Status SimClient::GetParam(uint16_t type, uint16_t channel, std::string* block) {
    Reply r = Request(Cmd::ParamGet, ParamRequest{type, channel, {}}.Encode());
    if (r.ok() && block) *block = std::move(r.body);
    return r.status;
}

Status SimClient::SetParam(uint16_t type, uint16_t channel, std::string_view block) {
    return Request(Cmd::ParamSet, ParamRequest{type, channel, std::string(block)}.Encode()).status;
}

Status SimClient::SetDefaultParam(uint16_t type, uint16_t channel) {
    return Request(Cmd::ParamDefault, ParamRequest{type, channel, {}}.Encode()).status;
}

Status SimClient::FactoryReset() {
    return Request(Cmd::FactoryReset, {}).status;
}
Status SimClient::Reboot() {
    return Request(Cmd::Reboot, {}).status;
}

Status SimClient::GetLog(std::string* text) {
    Reply r = Request(Cmd::LogGet, {});
    if (r.ok() && text) *text = std::move(r.body);
    return r.status;
}

Status SimClient::FirmwareBegin(const std::string& name, uint32_t totalSize) {
    return Request(Cmd::FwBegin, FwBeginRequest{name, totalSize}.Encode()).status;
}

Status SimClient::FirmwarePiece(uint16_t index, std::string_view data) {
    if (data.size() > 0xFFFF) return Status::BadSize;
    return Request(Cmd::FwPiece, FwPieceRequest{index, std::string(data)}.Encode()).status;
}

Status SimClient::FirmwareEnd(bool commit, FwEndReply* out) {
    return Decoded(Request(Cmd::FwEnd, FwEndRequest{commit}.Encode()), out);
}

Status SimClient::TalkStart(Codec codec, uint32_t sampleRate) {
    return Request(Cmd::TalkStart, TalkStartRequest{codec, sampleRate}.Encode()).status;
}

bool SimClient::TalkSend(std::string_view audio) {
    return Post(Cmd::TalkData, audio);
}
Status SimClient::TalkStop() {
    return Request(Cmd::TalkStop, {}).status;
}

Status SimClient::Search(uint32_t family, std::vector<SearchAnswer>* out) {
    Reply r = Request(Cmd::Search, SearchRequest{family}.Encode(), timeouts_.search);
    if (!r.ok()) return r.status;
    auto v = DecodeSearchReply(r.body);
    if (!v) return Status::BadRequest;
    if (out) *out = std::move(*v);
    return Status::Ok;
}

Status SimClient::FindRecords(const RecFindRequest& req, std::vector<RecordInfo>* out) {
    Reply r = Request(Cmd::RecFind, req.Encode());
    if (!r.ok()) return r.status;
    auto v = DecodeRecFindReply(r.body);
    if (!v) return Status::BadRequest;
    if (out) *out = std::move(*v);
    return Status::Ok;
}

Status SimClient::PlayStart(const PlayStartRequest& req, PlayStartReply* out) {
    return Decoded(Request(Cmd::PlayStart, req.Encode()), out);
}

Status SimClient::PlayControl(const PlayControlRequest& req, PlayControlReply* out) {
    return Decoded(Request(Cmd::PlayControl, req.Encode()), out);
}

Status SimClient::ModifyNetwork(const NetModifyRequest& req, SearchAnswer* out) {
    Reply r = Request(Cmd::NetModify, req.Encode());
    if (!r.ok()) return r.status;
    auto a = SearchAnswer::Decode(r.body);
    if (!a) return Status::BadRequest;
    if (out) *out = std::move(*a);
    return Status::Ok;
}

Status SimClient::ClearAlarm(uint16_t channel, uint32_t outputMask, uint32_t* stillActive) {
    Reply r = Request(Cmd::AlarmClear, AlarmClearRequest{channel, outputMask}.Encode());
    if (!r.ok()) return r.status;
    auto left = AlarmClearReply::Decode(r.body);
    if (!left) return Status::BadRequest;
    if (stillActive) *stillActive = left->stillActive;
    return Status::Ok;
}

Status SimClient::ManualRecord(uint16_t channel, bool on, uint16_t recordType) {
    return Request(Cmd::ManualRecord, ManualRecordRequest{channel, on, recordType}.Encode()).status;
}

Status SimClient::GetDeviceState(DeviceState* out) {
    return Decoded(Request(Cmd::StateGet, {}), out);
}

}  // namespace kv::sim
