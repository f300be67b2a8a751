/*
 * Implements the client library's calls on top of simulator vendor sessions: each login, live
 * stream and talk opens its own session and is kept in a map under one shared handle counter.
 * Streams are held by shared pointer, so a lookup keeps a stream alive after the map lock is
 * released. Session callbacks hold only weak pointers, so a stream closed from inside a callback
 * is not kept alive by it. Each stream's frames go to its audio or video callback, and while
 * recording, video bytes are also appended to a file. The first "connected" status of a new stream
 * is queued to a notifier thread, which is started lazily, rather than sent from OpenStream's
 * caller. Startup must have been called, and not fully undone by Cleanup, before logins, streams
 * and talks can open.
 */
#include "sdk/netclient/NetClient.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Log.h"
#include "sdk/simvendor/CallbackSlot.h"

namespace kv::lc {

namespace {

// Family number handed to every session this client creates.
constexpr std::uint32_t kFamily = 2;
constexpr std::uint16_t kVideoParam = 8;  // the simulator's picture block: values at bytes 0-3

// The library's PTZ commands as the simulator's (the system's) codes; -1: unknown.
int PtzCode(int command, int value) {
    // Commands 14 through 23 all map to code 0, which Ptz sends like any other code. Any other
    // unlisted command yields -1, and Ptz then answers 0 without reaching the device. Command 12
    // gives 9 for any nonzero value and 0 for value 0.
    switch (command) {
        case 0:
            return 3;  // left
        case 1:
            return 6;  // right
        case 2:
            return 1;  // up
        case 3:
            return 2;  // down
        case 4:
            return 22;  // iris open
        case 5:
            return 23;  // iris close
        case 6:
            return 26;  // focus near
        case 7:
            return 27;  // focus far
        case 8:
            return 24;  // zoom in
        case 9:
            return 25;  // zoom out
        case 10:
            return 12;  // go to preset
        case 11:
            return 10;  // set preset
        case 33:
            return 11;  // clear preset
        case 12:
            return value ? 9 : 0;  // automatic pan on, or off
        case 28:
            return 13;  // pattern: start recording
        case 29:
            return 14;  // pattern: stop
        default:
            return command >= 14 && command <= 23 ? 0 : -1;  // the stop commands
    }
}

}  // namespace

// One live stream: its own session, the stream id that session returned, and the user's status,
// video and audio targets. Only the record file is guarded by recordMutex.
struct NetClient::Stream {
    int handle = 0;
    std::uint8_t channel = 0;
    // Zero until StartStream succeeds; a zero result makes OpenStream close the stream again.
    std::uint32_t streamId = 0;
    std::shared_ptr<sim::SimVendorSession> sim;
    sim::CallbackSlot<sim::UserCallback<StatusFunc>> status;
    sim::CallbackSlot<sim::UserCallback<FrameFunc>> video;
    sim::CallbackSlot<sim::UserCallback<FrameFunc>> audio;
    std::mutex recordMutex;  // the file below; never held across a callback
    std::FILE* record = nullptr;

    // Reports a status with this stream's handle as the first argument, so one receiver can tell
    // streams apart.
    void Status(int type, int value) {
        status.Invoke([&](const auto& target) { target.func(handle, type, value, target.user); });
    }
    void OnFrame(const sim::StreamData& d) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(d.data.data());
        const auto length = static_cast<std::uint32_t>(d.data.size());
        // The 16-bit stamp keeps only the low bits of the millisecond time and wraps every 65536
        // ms: 70000 ms arrives as 4464.
        const auto stamp = static_cast<std::uint16_t>(d.timeMs);
        // A-law audio goes only to the audio callback, with a key flag of 0, and is never written
        // to the record file.
        if (d.codec == sim::Codec::G711A) {
            audio.Invoke([&](const auto& target) { target.func(data, 0, length, stamp, 0, target.user); });
            return;
        }
        {
            // The file lock is released before the video callback runs, so a callback can start or
            // stop recording on this stream without waiting on itself.
            std::lock_guard l(recordMutex);
            if (record) std::fwrite(data, 1, length, record);
        }
        video.Invoke(
            [&](const auto& target) { target.func(data, 0, length, stamp, d.key ? 1 : 0, target.user); });
    }
};

NetClient::NetClient() : NetClient(Options{}) {}
NetClient::NetClient(Options options) : options_(std::move(options)) {}

// Streams are closed first, then logins and talks. Their handles are copied under m_ and released
// after it is dropped, because LogOff and StopTalk take m_ themselves.
NetClient::~NetClient() {
    CloseAllStreams();
    std::vector<int> logins, talks;
    {
        std::lock_guard l(m_);
        for (auto& [h, s] : logins_)
            logins.push_back(h);
        for (auto& [h, s] : talks_)
            talks.push_back(h);
    }
    for (int h : logins)
        LogOff(h);
    for (int h : talks)
        StopTalk(h);
    {
        // Setting the stop flag under notifyMutex_ before notifying keeps the notifier from
        // missing the wake-up between its check and its wait.
        std::lock_guard l(notifyMutex_);
        notifyStop_ = true;
    }
    notifyCv_.notify_all();
    // The thread is joinable only if some stream opened successfully, since it is started lazily.
    if (notifier_.joinable()) notifier_.join();
    // Reaps sessions whose disposal was put off, such as ones closed from inside their own
    // callbacks, before the client goes away.
    sim::SimVendorSession::ReapAll();
}

// True while Startup calls outnumber Cleanup calls.
bool NetClient::Started() const {
    std::lock_guard l(m_);
    return started_ > 0;
}

// The arguments are ignored; each call adds one to the start count and answers 1.
int NetClient::Startup(int, int, int, int, int) {
    std::lock_guard l(m_);
    ++started_;
    return 1;
}

int NetClient::Configure(int, int) {
    return 1;
}

// Undoes one Startup. When the count is already zero it answers 0 and leaves the count alone, so
// the count never goes negative. Open sessions are not closed here.
int NetClient::Cleanup() {
    std::lock_guard l(m_);
    if (started_ == 0) return 0;
    --started_;
    return 1;
}

// Every session this client closes passes through this one helper.
void NetClient::Dispose(std::shared_ptr<sim::SimVendorSession> session) {
    sim::SimVendorSession::Dispose(std::move(session));
}

// --- Logins ---

int NetClient::LogOn(const char*, const char* address, const char* user, const char* password,
                     std::uint16_t port) {
    if (!address || !user || !password || !Started()) return -1;
    auto s = std::make_shared<sim::SimVendorSession>(kFamily, options_.session);
    // The connect runs without m_, so a slow logon does not block other calls, and a failed logon
    // takes no handle.
    if (s->Open(address, port, user, password) != sim::Status::Ok) return -1;
    std::lock_guard l(m_);
    // nextHandle_ numbers logins, streams and talks alike, so a handle names at most one of them.
    const int h = nextHandle_++;
    logins_[h] = std::move(s);
    return h;
}

// The login is removed under the lock and disposed after it; a second LogOff of the same handle
// finds nothing and answers 0.
int NetClient::LogOff(int loginHandle) {
    std::shared_ptr<sim::SimVendorSession> s;
    {
        std::lock_guard l(m_);
        auto it = logins_.find(loginHandle);
        if (it == logins_.end()) return 0;
        s = std::move(it->second);
        logins_.erase(it);
    }
    Dispose(std::move(s));
    return 1;
}

// Does nothing beyond reporting whether the login handle is known.
int NetClient::ExtraCommand(int loginHandle, int, int, int, int, int) {
    std::lock_guard l(m_);
    return logins_.count(loginHandle) ? 1 : 0;
}

int NetClient::DisableReconnect(int) {
    return 1;
}

// Handles are copied first because CloseStream takes m_. A stream closed meanwhile just makes its
// CloseStream answer 0.
int NetClient::CloseAllStreams() {
    std::vector<int> handles;
    {
        std::lock_guard l(m_);
        for (auto& [h, s] : streams_)
            handles.push_back(h);
    }
    for (int h : handles)
        CloseStream(h);
    return 1;
}

// --- Streams ---

std::shared_ptr<NetClient::Stream> NetClient::FindStream(int handle) const {
    // Returns a shared copy, so the caller can keep using the stream after unlocking even if it is
    // closed concurrently.
    std::lock_guard l(m_);
    auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second;
}

int NetClient::OpenStream(const char* address, const LangChiClientInfo* client, std::uint16_t port,
                          int stream) {
    if (!address || !client || !client->user || !client->password || !Started()) return -1;
    auto st = std::make_shared<Stream>();
    st->channel = client->channel;
    st->status.Set({client->statusFunc, client->statusUser});
    {
        std::lock_guard l(m_);
        // The handle is taken before the connect, so a failed open still uses up a number.
        st->handle = nextHandle_++;
    }
    // The handlers hold the stream only while they run: it may be closed from inside them.
    std::weak_ptr<Stream> weak = st;
    st->sim = std::make_shared<sim::SimVendorSession>(kFamily, options_.session);
    sim::SimVendorSession::Handlers h;
    h.onAlarm = [weak](const sim::AlarmPush& a) {
        auto raw = weak.lock();
        if (!raw) return;
        // Only video loss, motion and sensor alarms are reported, with the alarm's channel as the
        // value; other kinds map to 0 and are dropped.
        const int type = a.kind == sim::AlarmKind::VideoLoss ? kStatusVideoLoss
                         : a.kind == sim::AlarmKind::Motion  ? kStatusMotion
                         : a.kind == sim::AlarmKind::Sensor  ? kStatusSensor
                                                             : 0;
        if (type) raw->Status(type, a.channel);
    };
    h.onLost = [weak] {
        if (auto raw = weak.lock()) raw->Status(kStatusConnection, kConnectionLost);
    };
    st->sim->SetHandlers(std::move(h));
    if (st->sim->Open(address, port, client->user, client->password) != sim::Status::Ok) return -1;
    {
        std::lock_guard l(m_);
        // The stream enters the map before StartStream, so that if it cannot start, CloseStream
        // finds it and tears it down.
        streams_[st->handle] = st;
    }
    sim::StreamRequest request;
    request.channel = client->channel;
    // Any nonzero stream asks for the sub stream; 0 asks for the main one.
    request.kind = stream ? sim::StreamKind::Sub : sim::StreamKind::Main;
    request.window = client->window;
    request.onFrame = [weak](const sim::StreamData& d) {
        if (auto raw = weak.lock()) raw->OnFrame(d);
    };
    st->streamId = st->sim->StartStream(std::move(request));
    if (!st->streamId) {
        CloseStream(st->handle);
        return -1;
    }
    {
        std::lock_guard l(notifyMutex_);
        // The notifier starts with the first successful stream and runs until the destructor stops
        // it, so the "connected" report never runs on OpenStream's calling thread.
        if (!notifier_.joinable()) notifier_ = std::thread([this] { NotifyLoop(); });
        notify_.push_back(st);
    }
    notifyCv_.notify_all();
    return st->handle;
}

void NetClient::NotifyLoop() {
    for (;;) {
        std::shared_ptr<Stream> st;
        {
            std::unique_lock l(notifyMutex_);
            // Stop is checked before the queue, so streams still queued at shutdown get no
            // "connected" report.
            notifyCv_.wait(l, [&] { return notifyStop_ || !notify_.empty(); });
            if (notifyStop_) return;
            st = std::move(notify_.front());
            notify_.pop_front();
        }
        // The status callback runs with notifyMutex_ released, so it can open another stream,
        // which queues under that mutex, without deadlock.
        st->Status(kStatusConnection, kConnected);
    }
}

int NetClient::StreamOpened(int streamHandle) {
    return FindStream(streamHandle) ? 1 : 0;
}

// Accepted and ignored.
int NetClient::DropStream(int, int) {
    return 1;
}

int NetClient::CloseStream(int streamHandle) {
    std::shared_ptr<Stream> st;
    {
        std::lock_guard l(m_);
        auto it = streams_.find(streamHandle);
        if (it == streams_.end()) return 0;
        st = std::move(it->second);
        streams_.erase(it);
    }
    // The user's targets are emptied before the session is disposed, so frames or statuses still
    // in flight find no target.
    st->status.Clear();
    st->video.Clear();
    st->audio.Clear();
    {
        // The file is closed under the same lock OnFrame writes with, so no frame is written into
        // a closed file.
        std::lock_guard l(st->recordMutex);
        if (st->record) std::fclose(st->record);
        st->record = nullptr;
    }
    Dispose(st->sim);
    return 1;
}

// Sets both targets together; each call replaces the earlier pair.
int NetClient::SetFrameCallbacks(int streamHandle, FrameFunc video, void* videoUser, FrameFunc audio,
                                 void* audioUser) {
    auto st = FindStream(streamHandle);
    if (!st) return 0;
    st->video.Set({video, videoUser});
    st->audio.Set({audio, audioUser});
    return 1;
}

int NetClient::MovePicture(int streamHandle, LcWindow window) {
    auto st = FindStream(streamHandle);
    // Answers 1 only when the stream exists and its session accepts the new window.
    return st && st->sim->ChangeWindow(st->streamId, window) ? 1 : 0;
}

int NetClient::SoundOn(int streamHandle) {
    auto st = FindStream(streamHandle);
    return st && st->sim->Sound(st->streamId, true) ? 1 : 0;
}

int NetClient::SoundOff(int streamHandle) {
    auto st = FindStream(streamHandle);
    return st && st->sim->Sound(st->streamId, false) ? 1 : 0;
}

int NetClient::PictureSize(int streamHandle, int* width, int* height) {
    auto st = FindStream(streamHandle);
    if (!st || !width || !height) return 0;
    const FrameSize size = st->sim->PictureSize(st->streamId);
    *width = size.width;
    *height = size.height;
    // Width and height are written even when the size is empty, in which case the answer is 0.
    return size.Empty() ? 0 : 1;
}

int NetClient::Snapshot(int streamHandle, const char* path) {
    auto st = FindStream(streamHandle);
    return st && path && st->sim->Snapshot(st->streamId, path) ? 1 : 0;
}

int NetClient::Ptz(int streamHandle, int command, int value, int, int, int) {
    auto st = FindStream(streamHandle);
    // The code is looked up first; an unknown stream and an unmapped command both answer 0.
    const int code = PtzCode(command, value);
    if (!st || code < 0) return 0;
    const auto v = static_cast<std::uint32_t>(value);
    // The value goes as both speed arguments, and the library's own command number rides along as
    // the last one. The channel is the one the stream was opened on.
    return st->sim->Ptz(st->channel, static_cast<std::uint16_t>(code), v, v,
                        static_cast<std::uint32_t>(command))
               ? 1
               : 0;
}

int NetClient::SetPictureValues(int streamHandle, std::uint8_t v1, std::uint8_t v2, std::uint8_t v3,
                                std::uint8_t v4) {
    auto st = FindStream(streamHandle);
    if (!st) return 0;
    std::string block;
    // A failed read or a block shorter than 4 bytes leaves the device untouched and answers 0.
    if (st->sim->Client().GetParam(kVideoParam, st->channel, &block) != sim::Status::Ok || block.size() < 4)
        return 0;
    // The family's order (brightness, contrast, saturation, hue) into the device's video block
    // (brightness, hue, saturation, contrast).
    block[0] = static_cast<char>(v1);
    block[3] = static_cast<char>(v2);
    block[2] = static_cast<char>(v3);
    block[1] = static_cast<char>(v4);
    // The whole block is written back, so bytes past index 3 keep the values just read. For
    // example, values (10, 20, 30, 40) store bytes 0 to 3 as 10, 40, 30, 20.
    return st->sim->Client().SetParam(kVideoParam, st->channel, block) == sim::Status::Ok ? 1 : 0;
}

// Opens a short-lived session of its own rather than using a stream, needs no Startup, and ignores
// the second address.
int NetClient::GetPictureValues(const char* address, const char*, std::uint8_t channel, const char* user,
                                const char* password, std::uint8_t* values4, std::uint16_t port) {
    if (!address || !user || !password || !values4) return 0;
    sim::SimVendorSession s(kFamily, options_.session);
    if (s.Open(address, port, user, password) != sim::Status::Ok) return 0;
    std::string block;
    const bool ok = s.Client().GetParam(kVideoParam, channel, &block) == sim::Status::Ok && block.size() >= 4;
    if (ok) {
        // This is the inverse of SetPictureValues' byte order.
        const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(block[at]); };
        values4[0] = byte(0);  // brightness
        values4[1] = byte(3);  // contrast
        values4[2] = byte(2);  // saturation
        values4[3] = byte(1);  // hue
    }
    // The session is closed on both the success and the failure path.
    s.Close();
    return ok ? 1 : 0;
}

int NetClient::StartFileRecord(int streamHandle, const char* path) {
    auto st = FindStream(streamHandle);
    if (!st || !path) return 0;
    std::lock_guard l(st->recordMutex);
    // One file per stream at a time: a second start answers 0 and leaves the first recording
    // running.
    if (st->record) return 0;
    // "wb" truncates an existing file. Only video frames arriving after this point are written.
    st->record = std::fopen(path, "wb");
    return st->record ? 1 : 0;
}

int NetClient::StopFileRecord(int streamHandle) {
    auto st = FindStream(streamHandle);
    if (!st) return 0;
    std::lock_guard l(st->recordMutex);
    if (!st->record) return 0;
    std::fclose(st->record);
    st->record = nullptr;
    return 1;
}

int NetClient::DigitalZoom(int streamHandle, const LcRect* rect, int on) {
    auto st = FindStream(streamHandle);
    if (!st) return 0;
    // Turning zoom off, or passing a null rect, sends an empty rectangle.
    if (!on || !rect) return st->sim->Zoom(st->streamId, PixelRect{}) ? 1 : 0;
    // The edges become origin and size: left 10, top 20, right 110, bottom 80 give x 10, y 20,
    // width 100, height 60.
    return st->sim->Zoom(st->streamId,
                         PixelRect{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top})
               ? 1
               : 0;
}

// --- Talk ---

int NetClient::StartTalk(const char* address, const char* user, const char* password, std::uint16_t port, int,
                         const std::uint8_t*, int sampleRate, int) {
    // Only an 8000 Hz sample rate is accepted; the other talk arguments are ignored.
    if (!address || !user || !password || sampleRate != 8000 || !Started()) return -1;
    auto s = std::make_shared<sim::SimVendorSession>(kFamily, options_.session);
    if (s->Open(address, port, user, password) != sim::Status::Ok) return -1;
    // A session whose talk cannot start is closed here and never enters talks_.
    if (!s->TalkStart()) {
        s->Close();
        return -1;
    }
    std::lock_guard l(m_);
    const int h = nextHandle_++;
    talks_[h] = std::move(s);
    return h;
}

// Follows LogOff: removed under the lock, disposed after it, and 0 for an unknown or already
// stopped handle.
int NetClient::StopTalk(int talkHandle) {
    std::shared_ptr<sim::SimVendorSession> s;
    {
        std::lock_guard l(m_);
        auto it = talks_.find(talkHandle);
        if (it == talks_.end()) return 0;
        s = std::move(it->second);
        talks_.erase(it);
    }
    Dispose(std::move(s));
    return 1;
}

// --- Inspection ---

int NetClient::StartCount() const {
    std::lock_guard l(m_);
    return started_;
}

int NetClient::Streams() const {
    std::lock_guard l(m_);
    return static_cast<int>(streams_.size());
}

int NetClient::Logins() const {
    std::lock_guard l(m_);
    return static_cast<int>(logins_.size());
}

// Answers 0 for an unknown handle.
std::uint64_t NetClient::FramesPresented(int streamHandle) const {
    auto st = FindStream(streamHandle);
    return st ? st->sim->FramesPresented(st->streamId) : 0;
}

// One process-wide client, created on the first call; its destructor runs at program exit and
// closes whatever is left.
INetClient& DefaultNetClient() {
    static NetClient client;
    return client;
}

}  // namespace kv::lc
