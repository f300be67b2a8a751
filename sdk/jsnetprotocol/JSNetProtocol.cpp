/*
 * Implements IJSNetProtocol over device-simulator sessions. OpenSession reads the stream text,
 * opens a SimVendorSession, registers it under a new handle and starts its stream; the other calls
 * look the session up by handle and forward to it. Each Session keeps three callback slots, and
 * the simulator handlers hold it only weakly, so events that arrive after a close find nothing to
 * call. Startup must be counted up before OpenSession succeeds. Search runs at most one background
 * thread, which queries the simulator's search endpoint and posts one text record per answer.
 */
#include "sdk/jsnetprotocol/JSNetProtocol.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "sdk/jsnetprotocol/JSSearchText.h"
#include "sdk/simvendor/CallbackSlot.h"

namespace kv::js {

namespace {

// Given both to every simulator session and to the search query, so both use one family number.
constexpr std::uint32_t kFamily = 11;

// The library's PTZ directions as the simulator's (the system's) codes.
int DirectionCode(int direction) {
    // Indexed by the library's direction 0-10; direction 3, for example, yields 6. Any other
    // direction gives -1, and Ptz refuses it before anything is sent.
    static constexpr int kCodes[] = {1, 2, 3, 6, 9, 22, 23, 26, 27, 24, 25};
    return direction >= 0 && direction <= 10 ? kCodes[direction] : -1;
}

// Maps the simulator's kinds onto callback types 0-2; any other kind passes its vendor code
// through, or 5 when that code is 0.
int AlarmType(const sim::AlarmPush& a) {
    switch (a.kind) {
        case sim::AlarmKind::VideoLoss:
            return 0;
        case sim::AlarmKind::Motion:
            return 1;
        case sim::AlarmKind::Sensor:
            return 2;
        default:
            return a.vendorCode ? static_cast<int>(a.vendorCode) : 5;
    }
}

std::string Dotted(const std::uint8_t* a) {
    char s[20];
    std::snprintf(s, sizeof s, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return s;
}

}  // namespace

// channel is 0-based, and streamId is what StartStream returned, with 0 meaning no stream.
struct JSNetProtocol::Session {
    std::uint32_t handle = 0;
    std::uint8_t channel = 0;
    std::uint32_t streamId = 0;
    std::shared_ptr<sim::SimVendorSession> sim;
    // Atomic because SetEventMessage writes it on the caller's thread while onLost reads it on a
    // simulator thread.
    std::atomic<int> lostReport{kEventLost};
    sim::CallbackSlot<sim::UserCallback<FrameFunc>> frame;
    sim::CallbackSlot<sim::UserCallback<AlarmFunc>> alarm;
    sim::CallbackSlot<sim::UserCallback<StatusFunc>> status;

    // Video frames put 1 in word 0 and the codec value in word 1; G.711A frames leave both words
    // 0, so the receiver sees audio. Word 3 stays 0, and the time stamp is cut to 32 bits.
    void OnFrame(const sim::StreamData& d) {
        const bool audio = d.codec == sim::Codec::G711A;
        std::uint32_t desc[kDescriptionWords] = {};
        desc[0] = audio ? 0 : 1;
        desc[1] = audio ? 0 : static_cast<std::uint32_t>(d.codec);
        desc[2] = static_cast<std::uint32_t>(d.timeMs);
        desc[4] = d.key ? 1 : 0;
        // desc is a local, so the receiver must copy the description (and the data) before
        // returning.
        frame.Invoke([&](const auto& target) {
            target.func(0, reinterpret_cast<const std::uint8_t*>(d.data.data()),
                        static_cast<std::uint32_t>(d.data.size()), desc, target.user);
        });
    }
};

JSNetProtocol::JSNetProtocol() : JSNetProtocol(Options{}) {}
JSNetProtocol::JSNetProtocol(Options options) : options_(std::move(options)) {}

// Takes a copy of the handles first, because CloseSession takes m_ itself and erases entries from
// sessions_.
JSNetProtocol::~JSNetProtocol() {
    StopSearch();
    std::vector<std::uint32_t> handles;
    {
        std::lock_guard l(m_);
        for (auto& [h, s] : sessions_)
            handles.push_back(h);
    }
    for (auto h : handles)
        CloseSession(h);
    sim::SimVendorSession::ReapAll();
}

// A count, not a flag: each Startup needs its own Release before OpenSession starts refusing with
// -2.
int JSNetProtocol::Startup() {
    std::lock_guard l(m_);
    ++started_;
    return 1;
}

// Returns 0 when nothing is started, so the count never goes below zero.
int JSNetProtocol::Release() {
    std::lock_guard l(m_);
    if (started_ == 0) return 0;
    --started_;
    return 1;
}

// Returns shared ownership, so the session outlives a concurrent CloseSession for as long as the
// caller holds it.
std::shared_ptr<JSNetProtocol::Session> JSNetProtocol::Find(std::uint32_t handle) const {
    std::lock_guard l(m_);
    auto it = sessions_.find(handle);
    return it == sessions_.end() ? nullptr : it->second;
}

// Results: 0 success, -1 null argument, -2 not started, -3 bad stream text, -4 bad credentials, -5
// other open failure, -6 no stream. mode and window2 are ignored.
int JSNetProtocol::OpenSession(const char* address, const char* streamText, std::uint16_t port, int,
                               const char* user, const char* password, JSWindow window, JSWindow,
                               std::uint32_t* handle) {
    if (!address || !streamText || !user || !password || !handle) return -1;
    {
        std::lock_guard l(m_);
        if (started_ == 0) return -2;
    }
    // "<channel from 1>/<resolution>": "1080p" asks the main stream, anything else the sub stream.
    int channel = 0;
    char kind[16] = {};
    // "2/720p" gives channel 2 (stored as 1) and kind "720p", which picks the sub stream. %15s
    // bounds kind to its buffer, and the 1-256 check lets channel - 1 fit a uint8_t.
    if (std::sscanf(streamText, "%d/%15s", &channel, kind) != 2 || channel < 1 || channel > 256) return -3;
    auto s = std::make_shared<Session>();
    s->channel = static_cast<std::uint8_t>(channel - 1);
    // The handlers live inside s->sim, which s owns; a shared_ptr captured here would form a
    // cycle, so the session would never be freed.
    std::weak_ptr<Session> weak = s;
    s->sim = std::make_shared<sim::SimVendorSession>(kFamily, options_.session);
    sim::SimVendorSession::Handlers h;
    h.onAlarm = [weak](const sim::AlarmPush& a) {
        auto s = weak.lock();
        if (!s) return;
        s->alarm.Invoke([&](const auto& target) { target.func(AlarmType(a), a.channel, target.user); });
    };
    h.onLost = [weak] {
        auto s = weak.lock();
        if (!s) return;
        // Read once, so every receiver of this loss sees the same report number.
        const int report = s->lostReport;
        s->status.Invoke([&](const auto& target) { target.func(0, report, 0, 0, target.user); });
    };
    s->sim->SetHandlers(std::move(h));
    const sim::Status st = s->sim->Open(address, port, user, password);
    if (st != sim::Status::Ok) return st == sim::Status::BadCredentials ? -4 : -5;
    const auto streamKind = std::strcmp(kind, "1080p") == 0 ? sim::StreamKind::Main : sim::StreamKind::Sub;
    {
        // A handle is taken only after Open succeeds, and numbering starts at 1, so 0 is never
        // handed out.
        std::lock_guard l(m_);
        s->handle = nextHandle_++;
        sessions_[s->handle] = s;
    }
    sim::StreamRequest request;
    request.channel = s->channel;
    request.kind = streamKind;
    request.window = window;
    request.onFrame = [weak](const sim::StreamData& d) {
        if (auto frames = weak.lock()) frames->OnFrame(d);
    };
    s->streamId = s->sim->StartStream(std::move(request));
    // Going through CloseSession undoes the registration and disposes the connection; *handle is
    // left untouched.
    if (!s->streamId) {
        CloseSession(s->handle);
        return -6;
    }
    *handle = s->handle;
    return 0;
}

// Returns -1 for an unknown or already-closed handle. The slots are cleared after m_ is released,
// so a callback still running can call Find without blocking on m_.
int JSNetProtocol::CloseSession(std::uint32_t handle) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard l(m_);
        auto it = sessions_.find(handle);
        if (it == sessions_.end()) return -1;
        s = std::move(it->second);
        sessions_.erase(it);
    }
    // Emptied before the simulator connection is disposed, so events it still delivers find no
    // target.
    s->frame.Clear();
    s->alarm.Clear();
    s->status.Clear();
    sim::SimVendorSession::Dispose(s->sim);
    return 0;
}

// format and quality are ignored; -1 covers an unknown handle, a null path and a simulator
// failure.
int JSNetProtocol::Snapshot(const char* path, int, int, std::uint32_t handle) {
    auto s = Find(handle);
    return s && path && s->sim->Snapshot(s->streamId, path) ? 0 : -1;
}

// An unknown handle returns 0, the same as a failed talk.
int JSNetProtocol::Talk(int, int on, std::uint32_t handle) {
    auto s = Find(handle);
    if (!s) return 0;
    return (on ? s->sim->TalkStart() : s->sim->TalkStop()) ? 1 : 0;
}

int JSNetProtocol::Sound(int on, std::uint32_t handle) {
    auto s = Find(handle);
    return s && s->sim->Sound(s->streamId, on != 0) ? 1 : 0;
}

// Only the lost-connection event is accepted; report then replaces the second argument that onLost
// passes to the status callback.
int JSNetProtocol::SetEventMessage(int event, JSWindow, int report, std::uint32_t handle) {
    auto s = Find(handle);
    if (!s || event != kEventLost) return 0;
    s->lostReport = report;
    return 1;
}

// Replaces any earlier target; 0 only for an unknown handle.
int JSNetProtocol::SetFrameCallback(FrameFunc func, void* user, std::uint32_t handle) {
    auto s = Find(handle);
    if (!s) return 0;
    s->frame.Set({func, user});
    return 1;
}

int JSNetProtocol::SetAlarmCallback(AlarmFunc func, void* user, std::uint32_t handle) {
    auto s = Find(handle);
    if (!s) return 0;
    s->alarm.Set({func, user});
    return 1;
}

int JSNetProtocol::SetStatusCallback(StatusFunc func, void* user, std::uint32_t handle) {
    auto s = Find(handle);
    if (!s) return 0;
    s->status.Set({func, user});
    return 1;
}

// Width goes to out1 and height to out2, taken from the session's stream.
int JSNetProtocol::QueryInfo(std::uint32_t* out1, std::uint32_t* out2, std::uint32_t handle) {
    auto s = Find(handle);
    if (!s || !out1 || !out2) return 0;
    const FrameSize size = s->sim->PictureSize(s->streamId);
    *out1 = static_cast<std::uint32_t>(size.width);
    *out2 = static_cast<std::uint32_t>(size.height);
    return 1;
}

// value goes out as both of the simulator's two parameters; the session's 0-based channel picks
// the camera.
bool JSNetProtocol::SendPtz(std::uint32_t handle, int code, std::uint32_t value, std::uint32_t raw) {
    auto s = Find(handle);
    return s && code >= 0 && s->sim->Ptz(s->channel, static_cast<std::uint16_t>(code), value, value, raw);
}

// Direction 1, action 1 and speed 5 send code 2, value 5 and raw 1; action 0 sends code 0 with the
// same value and raw.
int JSNetProtocol::Ptz(int direction, int action, int speed, std::uint32_t handle) {
    const int code = DirectionCode(direction);
    if (code < 0) return 0;
    return SendPtz(handle, action ? code : 0, static_cast<std::uint32_t>(speed),
                   static_cast<std::uint32_t>(direction))
               ? 1
               : 0;
}

// The preset calls and PatternRun send fixed codes 10, 11, 12 and 15; each raw value equals the
// ordinal noted for that call in IJSNetProtocol.h.
int JSNetProtocol::PresetSet(int preset, int, std::uint32_t handle) {
    return SendPtz(handle, 10, static_cast<std::uint32_t>(preset), 27) ? 1 : 0;
}

int JSNetProtocol::PresetClear(int preset, std::uint32_t handle) {
    return SendPtz(handle, 11, static_cast<std::uint32_t>(preset), 28) ? 1 : 0;
}

int JSNetProtocol::PresetGo(int preset, std::uint32_t handle) {
    return SendPtz(handle, 12, static_cast<std::uint32_t>(preset), 29) ? 1 : 0;
}

int JSNetProtocol::PatternRun(int pattern, std::uint32_t handle) {
    return SendPtz(handle, 15, static_cast<std::uint32_t>(pattern), 96) ? 1 : 0;
}

// The thread is taken under searchMutex_ but joined outside it. The flag is checked only between
// posts, so the join also waits for a Connect or Search still in progress.
void JSNetProtocol::StopSearch() {
    std::thread t;
    {
        std::lock_guard l(searchMutex_);
        t = std::move(search_);
    }
    searchStop_ = true;
    if (t.joinable()) t.join();
}

// Every call first ends a running search, so on = 0 returns 1 after stopping it. A missing post
// function returns 0.
int JSNetProtocol::Search(int on, JSNotifyWindow window, std::uint32_t message) {
    StopSearch();
    if (!on) return 1;
    if (!window.post) return 0;
    const sim::SimEndpoint ep = options_.search ? *options_.search : sim::SimEndpoint::Search();
    sim::SimTimeouts t = options_.session.timeouts;
    // The client waits for replies with the search timeout rather than the session's reply
    // timeout.
    t.reply = t.search;
    std::lock_guard l(searchMutex_);
    searchStop_ = false;
    // The worker captures this, so the destructor's StopSearch must join it before members go
    // away.
    search_ = std::thread([this, ep, t, window, message] {
        sim::SimClient client(t);
        std::vector<sim::SearchAnswer> answers;
        // A failure is only logged; Search has already returned 1, and nothing is posted.
        if (client.Connect(ep.address, ep.port) != sim::Status::Ok ||
            client.Search(kFamily, &answers) != sim::Status::Ok) {
            LogLine("js stand-in: search failed");
            return;
        }
        client.Close();
        for (const auto& a : answers) {
            // Checked before each post, so StopSearch returns after at most the post in progress.
            if (searchStop_) return;
            char mac[20];
            // Lower-case hex: 17 characters plus the terminator fit the 20-byte buffer.
            std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", a.mac[0], a.mac[1], a.mac[2],
                          a.mac[3], a.mac[4], a.mac[5]);
            const std::string text = FormatSearchText({{"ip", Dotted(a.ip)},
                                                       {"mask", Dotted(a.mask)},
                                                       {"gateway", Dotted(a.gateway)},
                                                       {"port", std::to_string(a.controlPort)},
                                                       {"mediaport", std::to_string(a.mediaPort)},
                                                       {"mac", mac},
                                                       {"name", a.name},
                                                       {"channels", std::to_string(a.channels)},
                                                       {"serial", a.serial}});
            window.post(window.window, message, text.c_str(), static_cast<std::uint32_t>(text.size()));
        }
    });
    return 1;
}

// Sessions, StartCount and FramesPresented read state under m_ or through Find; FramesPresented
// gives 0 for an unknown handle.
int JSNetProtocol::Sessions() const {
    std::lock_guard l(m_);
    return static_cast<int>(sessions_.size());
}

int JSNetProtocol::StartCount() const {
    std::lock_guard l(m_);
    return started_;
}

std::uint64_t JSNetProtocol::FramesPresented(std::uint32_t handle) const {
    auto s = Find(handle);
    return s ? s->sim->FramesPresented(s->streamId) : 0;
}

// Built on the first call and destroyed at exit, when its destructor stops the search and closes
// any sessions still open.
IJSNetProtocol& DefaultJSNetProtocol() {
    static JSNetProtocol protocol;
    return protocol;
}

}  // namespace kv::js
