/*
 * Drives one device of this family through a network client interface, with a login handle for
 * parameters and extra commands, one stream handle per channel for live video, sound, zoom, PTZ
 * and recording, and a separate talk handle. Library callbacks carry a token and channel instead
 * of a pointer and reach the device only through CDevice::GuardCallback, so a callback that
 * arrives after the device is gone does nothing. Status callbacks report connection results
 * through the shared Waits block to a waiting StartRealPlay and, when a stream is lost, run a
 * reopening loop that lines up the lost channels behind one back-off. Arriving frames are wrapped
 * into the program's media packets and emitted per channel.
 */
#include "device/langchi/CLangChiDevice.h"

#include <cstring>
#include <ctime>
#include <string>

#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

namespace {

// The user value of a stream's callbacks: the device's token and the channel, no pointer.
std::pair<CDevice::CallbackToken, int> DecodeUser(void* user) {
    // The token sits above the two low bits and the channel in them, as UserValue packs it: token
    // 5 and channel 3 give 23, and 23 >> 2 is 5 while 23 & 3 is 3, so only channels 0 to 3 survive
    // the round trip.
    const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(user));
    return {v >> 2, static_cast<int>(v & 3)};
}

// Wall-clock seconds since the epoch, cut to 32 bits for the frame headers.
std::uint32_t Seconds(const kv::Clock& clock) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch()).count());
}

}  // namespace

CLangChiDevice::CLangChiDevice() : CLangChiDevice(kv::lc::DefaultNetClient()) {}

CLangChiDevice::CLangChiDevice(kv::lc::INetClient& net) : CLangChiDevice(net, Timing{}) {}

// Waits is held by a shared pointer so that a reopening loop, which takes its own copy in
// OnStatusMessage, keeps the lock, condition and line after the device is destroyed.
CLangChiDevice::CLangChiDevice(kv::lc::INetClient& net, Timing timing)
    : net_(net), timing_(timing), sdk_(net), waits_(std::make_shared<Waits>(timing.reopen)) {
    SetDeviceType(DEVICE_TYPE_LANGCHI);
    for (auto& s : streams_)
        s.store(-1);
    for (auto& w : windows_)
        w.store(0);
}

CLangChiDevice::~CLangChiDevice() {
    // Callbacks are quiesced first; then closing is set and every waiter is woken, so reopening
    // loops return instead of opening streams on a device that is going away.
    QuiesceCallbacks();
    {
        std::lock_guard l(waits_->m);
        waits_->closing = true;
    }
    waits_->cv.notify_all();
    // The device list stops channel 0 only: the other channels' streams and a talk would
    // otherwise stay open in the library for the rest of the program.
    for (auto& s : streams_)
        if (const int handle = s.exchange(-1); handle != -1) net_.CloseStream(handle);
    if (const int talk = talkHandle_.exchange(-1); talk != -1) net_.StopTalk(talk);
}

// Packs the callback token above a two-bit channel; DecodeUser reverses it.
void* CLangChiDevice::UserValue(int ch) const {
    return reinterpret_cast<void*>(
        static_cast<std::uintptr_t>((GetCallbackToken() << 2) | static_cast<unsigned>(ch)));
}

// --- Login ---

int CLangChiDevice::Login() {
    // The device reads as logged out until LogOn returns a handle.
    SetLoggedIn(0);
    {
        // A new login lets lost streams be reopened again after an operator's logout.
        std::lock_guard l(waits_->m);
        waits_->closing = false;
        waits_->backoff.Reset();
        waits_->due = {};
    }
    const _stDeviceLoginInfo& r = Record();
    // A non-empty second address takes precedence over the first.
    const char* address = r.address2[0] ? r.address2.data() : r.address.data();
    const int handle =
        net_.LogOn(r.name.data(), address, r.userName.data(), r.password.data(), r.controlPort);
    // Stored even when it is -1, a value that Logout skips.
    loginHandle_.store(handle);
    if (handle != -1) {
        // Configure runs only after a successful log-on.
        net_.Configure(4, 1);
        SetLoggedIn(1);
    }
    return IsLoggedIn();
}

int CLangChiDevice::Logout(int) {
    // Taking deviceLock_ keeps Logout from running in the middle of a ReopenOnce attempt, which
    // holds the same lock.
    std::lock_guard lock(deviceLock_);
    {
        std::lock_guard l(waits_->m);
        waits_->closing = true;  // ends a reopening loop before its next attempt
    }
    waits_->cv.notify_all();
    const int handle = loginHandle_.load();
    // Handles of 0 and -1 are treated as no login and are not logged off.
    if (handle != 0 && handle != -1) net_.LogOff(handle);
    // The library itself stays started for the other devices: CLangChiLibrary releases it.
    SetLoggedIn(0);
    // Always answers 1, whatever LogOff did.
    return 1;
}

// --- Live video ---

int CLangChiDevice::HidePlay(int ch) {
    return InRange(ch) ? StopRealPlay(ch) : 0;
}

int CLangChiDevice::StartRealPlay(int ch, kv::SurfaceId window, int, int stream) {
    // A channel that is already open is refused rather than reopened.
    if (!InRange(ch) || IsOpen(ch)) return 0;
    const auto c = static_cast<std::size_t>(ch);
    kv::lc::LangChiClientInfo& client = clients_[c];
    // The channel's client record is reset for each opening, so no field of an earlier opening
    // carries over.
    client = kv::lc::LangChiClientInfo{};
    client.user = Record().userName.data();
    client.password = Record().password.data();
    client.channel = static_cast<std::uint8_t>(ch);
    client.window = window;
    client.statusFunc = &CLangChiDevice::OnStatusMessage;
    client.statusUser = UserValue(ch);
    // The window is remembered so that a reopening after a lost connection shows the picture in
    // the same window.
    windows_[c].store(window);
    {
        std::lock_guard l(waits_->m);
        // Cleared before opening, so only a connection report for this opening ends the wait
        // below.
        waits_->connectSet[c] = false;
    }
    const int handle =
        net_.OpenStream(Record().address.data(), &client, Record().controlPort, stream ? 1 : 0);
    net_.StreamOpened(handle);
    if (handle == -1) {
        net_.DropStream(handle, 10);
        return 0;
    }
    streams_[c].store(handle);
    bool came;
    int result;
    {
        std::unique_lock l(waits_->m);
        // Waits at most connectWait for HandleStatus to report this channel's connection; came is
        // false on timeout, and the flag is cleared again for the next opening.
        came = timing_.clock->WaitUntil(l, waits_->cv, timing_.clock->SteadyNow() + timing_.connectWait,
                                        [&] { return waits_->connectSet[c]; });
        waits_->connectSet[c] = false;
        result = waits_->connectResult[c];
    }
    // Frame callbacks are attached only after the device reports kConnected.
    if (came && result == kv::lc::kConnected) {
        net_.SetFrameCallbacks(handle, &CLangChiDevice::OnVideoData, UserValue(ch),
                               &CLangChiDevice::OnAudioData, UserValue(ch));
        return 1;
    }
    // No connection: the stream is given back and the caller told, so the channel is not
    // shown as open while no picture can ever come.
    net_.CloseStream(handle);
    streams_[c].store(-1);
    return 0;
}

int CLangChiDevice::StopRealPlayEx(int ch, int) {
    if (!InRange(ch)) return 0;
    if (!IsOpen(ch)) return 1;
    // Here the slot keeps its handle and a running talk is left alone, unlike in StopRealPlay.
    return net_.CloseStream(StreamHandle(ch));
}

int CLangChiDevice::StopRealPlay(int ch) {
    if (!InRange(ch)) return 0;
    if (!IsOpen(ch)) return 1;
    // Stopping any channel also ends the device's talk.
    StopTalk();
    // If the library refuses to close, the slot keeps its handle and the channel still reads as
    // open.
    if (!net_.CloseStream(StreamHandle(ch))) return 0;
    streams_[static_cast<std::size_t>(ch)].store(-1);
    return 1;
}

int CLangChiDevice::SetStreamType(int, int) {
    return 0;
}

int CLangChiDevice::ChangeWindow(int ch, kv::SurfaceId window, int) {
    if (ch < 0 || ch >= kChannels) return 0;
    const int result = net_.MovePicture(StreamHandle(ch), window);
    // The stored window changes only when the move succeeded, so a reopening uses the window that
    // actually holds the picture.
    if (result) windows_[static_cast<std::size_t>(ch)].store(window);
    return result;
}

int CLangChiDevice::SetVolume(int ch, std::uint16_t volume) {
    // Volume and mute go through sdk_, with the stream handle in the id position.
    return InRange(ch) ? sdk_.SetVolume(StreamHandle(ch), ch, volume) : 0;
}

int CLangChiDevice::SetMute(int ch, int mute) {
    return InRange(ch) ? sdk_.SetMute(StreamHandle(ch), ch, mute) : 0;
}

int CLangChiDevice::OpenSound(int ch) {
    return InRange(ch) && IsOpen(ch) ? net_.SoundOn(StreamHandle(ch)) : 0;
}

int CLangChiDevice::CloseSound(int ch) {
    return InRange(ch) && IsOpen(ch) ? net_.SoundOff(StreamHandle(ch)) : 0;
}

int CLangChiDevice::CapturePicture(int ch, const char* path) {
    // A null path answers 0 before the library is reached.
    return InRange(ch) && path ? net_.Snapshot(StreamHandle(ch), path) : 0;
}

int CLangChiDevice::GetParam(int ch, int type, void* block) {
    // Parameter blocks use the login handle, not a stream handle.
    return sdk_.GetParam(loginHandle_.load(), ch, type, block);
}

int CLangChiDevice::SetParam(int ch, int type, const void* block) {
    return sdk_.SetParam(loginHandle_.load(), ch, type, block);
}

// Firmware upload is not offered here: both steps answer 0, which ends an upload at its first
// request.
int CLangChiDevice::UpdateRequest(int, const void*) {
    return 0;
}

int CLangChiDevice::UpdateFile(int, const void*, const void*) {
    return 0;
}

int CLangChiDevice::SetSrcRect(int, int ch, const kv::DeviceRect* rect, int on) {
    if (ch < 0 || ch >= kChannels) return 0;
    kv::lc::LcRect r;
    // Without a rect a null pointer is passed on, together with the on flag as given.
    if (rect) r = {rect->left, rect->top, rect->right, rect->bottom};
    return net_.DigitalZoom(StreamHandle(ch), rect ? &r : nullptr, on);
}

int CLangChiDevice::GetSrcRect(int, int ch, kv::DeviceRect* rect) {
    if (ch < 0 || ch >= kChannels || !rect) return 0;
    int width = 0, height = 0;
    net_.PictureSize(StreamHandle(ch), &width, &height);
    *rect = {0, 0, width, height};
    return 1;
}

int CLangChiDevice::StartSdkRecord(int, int ch, const char* filePath, int) {
    if (!InRange(ch) || !IsOpen(ch) || !filePath) return 0;
    // A recording already running on the channel is stopped before a new file starts.
    if (Stored().IsRecording(ch)) StopSdkRecord(0, ch);
    return net_.StartFileRecord(StreamHandle(ch), filePath);
}

int CLangChiDevice::StopSdkRecord(int, int ch) {
    if (InRange(ch)) net_.StopFileRecord(StreamHandle(ch));
    return 0;
}

// --- PTZ ---

int CLangChiDevice::PTZControl(int ch, const _stPTZCommand* command) {
    if (!command || ch < 0 || ch >= kChannels) return 0;
    // sdk is the library's command, withParam chooses between param1 and fixed as its value, and
    // stop is the command that a later PTZ_STOP will send.
    struct Map {
        int sdk;
        bool withParam;  // value = param1, else the fixed value
        int fixed;
        int stop;  // stop command stored, -1: unchanged
    };
    Map m;
    switch (command->code) {
        case PTZ_STOP: {
            // Before any movement there is nothing to stop.
            const int stop = ptzStop_.load();
            if (stop < 0) return 0;
            return net_.Ptz(StreamHandle(ch), stop, 0, 0, 0, 0);
        }
        case PTZ_UP:
            m = {2, true, 0, 16};
            break;
        case PTZ_DOWN:
            m = {3, true, 0, 17};
            break;
        case PTZ_LEFT:
            m = {0, true, 0, 14};
            break;
        case PTZ_RIGHT:
            m = {1, true, 0, 15};
            break;
        case PTZ_AUTO:
            m = {12, false, 1, 12};
            break;
        case PTZ_SET_PRESET:
            m = {11, true, 0, -1};
            break;
        case PTZ_CLEAR_PRESET:
            m = {33, true, 0, -1};
            break;
        case PTZ_CALL_PRESET:
            m = {10, true, 0, -1};
            break;
        case PTZ_PATTERN_START:
            m = {28, true, 0, -1};
            break;
        case PTZ_PATTERN_STOP:
            m = {29, false, 0, -1};
            break;
        case PTZ_PATTERN_RUN:
            m = {29, false, 0, -1};
            break;
        case PTZ_IRIS_OPEN:
            m = {4, false, 0, 18};
            break;
        case PTZ_IRIS_CLOSE:
            m = {5, false, 0, 19};
            break;
        case PTZ_ZOOM_IN:
            m = {8, false, 0, 22};
            break;
        case PTZ_ZOOM_OUT:
            m = {9, false, 0, 23};
            break;
        case PTZ_FOCUS_NEAR:
            m = {6, false, 0, 20};
            break;
        case PTZ_FOCUS_FAR:
            m = {7, false, 0, 21};
            break;
        default:
            return 0;
    }
    // Preset and pattern commands carry -1, so they leave the last movement's stop in place.
    if (m.stop >= 0) ptzStop_.store(m.stop);
    return net_.Ptz(StreamHandle(ch), m.sdk, m.withParam ? command->param1 : m.fixed, 0, 0, 0);
}

// --- Talk ---

int CLangChiDevice::StartTalk() {
    // Any earlier talk is stopped first, so at most one talk handle is held.
    StopTalk();
    const _stDeviceLoginInfo& r = Record();
    const char* address = r.address2[0] ? r.address2.data() : r.address.data();
    const int handle = net_.StartTalk(address, r.userName.data(), r.password.data(), r.controlPort, 0,
                                      r.reserved76.data(), 8000, 0);
    talkHandle_.store(handle);
    return handle != -1 ? 1 : 0;
}

int CLangChiDevice::StopTalk() {
    // exchange hands the handle to only one caller; stopping when no talk is running still answers
    // 1.
    const int handle = talkHandle_.exchange(-1);
    if (handle != -1) net_.StopTalk(handle);
    return 1;
}

// --- Vendor-only slots ---

int CLangChiDevice::ExtraCommand(int, int a, int b, int c, int d, int e) {
    const int login = loginHandle_.load();
    // With a login handle of 0 the command is not sent and 1 is returned.
    return login != 0 ? net_.ExtraCommand(login, a, b, c, d, e) : 1;
}

int CLangChiDevice::SetPictureValues(int, int ch, std::uint8_t v1, std::uint8_t v2, std::uint8_t v3,
                                     std::uint8_t v4) {
    if (ch < 0 || ch >= kChannels) return 0;
    return net_.SetPictureValues(StreamHandle(ch), v1, v2, v3, v4);
}

int CLangChiDevice::GetStreamHandle(int ch) const {
    // Answers -1 outside the channel range, the same as an unopened slot.
    return ch >= 0 && ch < kChannels ? StreamHandle(ch) : -1;
}

int CLangChiDevice::GetPictureValues(const char* address, const char* address2, std::uint8_t ch,
                                     const char* user, const char* password, std::uint8_t* values4,
                                     std::uint16_t port) {
    return net_.GetPictureValues(address, address2, ch, user, password, values4, port);
}

// --- Library callbacks ---

void CLangChiDevice::OnStatusMessage(int streamHandle, int type, int value, void* user) {
    // A null user value names no device.
    if (!user) return;
    const auto [token, ch] = DecodeUser(user);
    bool reconnect = false;
    std::shared_ptr<Waits> waits;
    kv::Clock* clock = nullptr;
    {
        // The guard lives only inside this block; once the device is gone it yields nothing and
        // the callback ends.
        auto guard = CDevice::GuardCallback(token);
        if (!guard) return;
        auto* dev = static_cast<CLangChiDevice*>(guard.get());
        const int kind = dev->HandleStatus(ch, streamHandle, type, value, &reconnect);
        if (kind) dev->SendAlarm(ch, kind, value);
        // The Waits block and the clock are taken while the device is held, so Reconnect can use
        // them after the guard is released.
        waits = dev->waits_;
        clock = dev->timing_.clock;
    }
    // The reopening runs without holding the device: each attempt takes it afresh.
    if (reconnect) Reconnect(token, ch, std::move(waits), *clock);
}

int CLangChiDevice::HandleStatus(int ch, int streamHandle, int type, int value, bool* reconnect) {
    switch (type) {
        case kv::lc::kStatusConnection: {
            {
                // Every connection report, good or bad, is recorded and waiters are woken, so the
                // wait in StartRealPlay ends with this result.
                std::lock_guard l(waits_->m);
                waits_->connectResult[static_cast<std::size_t>(ch)] = value;
                waits_->connectSet[static_cast<std::size_t>(ch)] = true;
            }
            waits_->cv.notify_all();
            if (value != kv::lc::kConnectionLost && value != kv::lc::kConnectionBroken) return 0;
            StopTalk();
            // A report about a stream the channel no longer holds, because it was already closed
            // or replaced, changes nothing more.
            if (StreamHandle(ch) != streamHandle) return 0;
            const auto text = kv::NumberText(ch);
            EmitMessage(MSG_DEVICE_DISCONNECTED, nullptr, 0);
            EmitMessage(MSG_VIDEO_DISCONNECTED, text.data(), kv::kNumberTextLength);
            CloseSound(ch);
            // The dead stream is given back before a new one is opened.
            net_.CloseStream(streamHandle);
            streams_[static_cast<std::size_t>(ch)].store(-1);
            *reconnect = true;
            return 0;
        }
        // Alarm kinds go back to OnStatusMessage, which passes them to SendAlarm with the status
        // value as the alarm channel.
        case kv::lc::kStatusVideoLoss:
            return ALARM_KIND_VIDEO_LOSS;
        case kv::lc::kStatusMotion:
            return ALARM_KIND_MOTION;
        case kv::lc::kStatusSensor:
            return ALARM_KIND_SENSOR;
        default:
            return 0;
    }
}

void CLangChiDevice::Reconnect(CallbackToken token, int ch, std::shared_ptr<Waits> waits, kv::Clock& clock) {
    // Every opening logs in to the camera: the channels take turns, in line, and all wait out
    // the device's back-off, so a refusing camera sees one login at a time, ever more rarely,
    // and a channel whose camera side is away cannot keep the others from theirs.
    std::uint64_t ticket;
    {
        std::lock_guard l(waits->m);
        // Tickets grow by one per loop, and each loop stays in line until LeaveLine removes it, so
        // front() always finds at least this loop's ticket.
        ticket = waits->nextTicket++;
        waits->line.push_back(ticket);
    }
    // LeaveLine runs on every return, closing included, and counts a turn, so loops waiting for a
    // turn to end check again.
    struct LeaveLine {
        Waits& w;
        std::uint64_t ticket;
        ~LeaveLine() {
            {
                std::lock_guard l(w.m);
                std::erase(w.line, ticket);
                ++w.turnsTaken;
            }
            w.cv.notify_all();
        }
    } leave{*waits, ticket};
    for (;;) {
        {
            std::unique_lock l(waits->m);
            // myTurn means no attempt is running and this ticket is first; mayTry also needs the
            // back-off time to have come, unless closing ends the loop.
            const auto myTurn = [&] { return !waits->attempting && waits->line.front() == ticket; };
            const auto mayTry = [&] {
                return waits->closing || (myTurn() && clock.SteadyNow() >= waits->due);
            };
            while (!mayTry()) {
                // Until the back-off ends when it is this loop's turn, else until a turn ends.
                const std::uint64_t seen = waits->turnsTaken;
                // A loop not at the front sleeps up to an hour between checks; a finished turn or
                // closing wakes it earlier through notify and the predicate.
                const auto until = myTurn() ? waits->due : clock.SteadyNow() + std::chrono::hours(1);
                clock.WaitUntil(l, waits->cv, until, [&] { return mayTry() || waits->turnsTaken != seen; });
            }
            if (waits->closing) return;
            // attempting keeps every other loop from trying while this one works outside the lock.
            waits->attempting = true;
        }
        const Attempt outcome = ReopenOnce(token, ch, *waits);
        {
            std::lock_guard l(waits->m);
            waits->attempting = false;
            ++waits->turnsTaken;
            if (outcome == Attempt::kFailed) {
                // A failure pushes the next attempt back by the back-off's next wait.
                waits->due = clock.SteadyNow() + waits->backoff.NextWait();
                // The next channel in line tries first.
                std::erase(waits->line, ticket);
                waits->line.push_back(ticket);
            } else if (outcome == Attempt::kOpened) {
                // The camera answers again: the other lost channels go at once.
                waits->backoff.Reset();
                waits->due = {};
            }
        }
        waits->cv.notify_all();
        // kEnded leaves the back-off as it was; only kFailed goes round the loop again.
        if (outcome != Attempt::kFailed) return;
    }
}

CLangChiDevice::Attempt CLangChiDevice::ReopenOnce(CallbackToken token, int ch, Waits& waits) {
    // Each attempt takes the device afresh, so a device destroyed in between ends the loop.
    auto guard = CDevice::GuardCallback(token);
    if (!guard) return Attempt::kEnded;
    auto* dev = static_cast<CLangChiDevice*>(guard.get());
    // deviceLock_ keeps the attempt from interleaving with Logout.
    std::lock_guard lock(dev->deviceLock_);
    {
        std::lock_guard l(waits.m);
        // closing is checked again under the device lock, because Logout may have set it while
        // this loop waited.
        if (waits.closing) return Attempt::kEnded;
    }
    // Someone opened the channel meanwhile: it needs no repair.
    if (dev->IsOpen(ch)) return Attempt::kEnded;
    // Success ends this channel's loop only: the other channels of a device that lost its
    // connection reopen their own streams.
    if (!dev->StartRealPlay(ch, dev->windows_[static_cast<std::size_t>(ch)].load(), 1, 0))
        return Attempt::kFailed;
    const auto text = kv::NumberText(ch);
    // The reconnect and video messages go out only after the stream reported kConnected inside
    // StartRealPlay.
    dev->EmitMessage(MSG_DEVICE_RECONNECTED, nullptr, 0);
    dev->EmitMessage(MSG_VIDEO_OPENED, text.data(), kv::kNumberTextLength);
    return Attempt::kOpened;
}

void CLangChiDevice::SendAlarm(int ch, int kind, int alarmChannel) {
    // Every open stream of the device hears each alarm: one of them speaks for the device, the
    // alarm channel's own stream when it is open, else the lowest open one.
    if (alarmChannel < 0 || alarmChannel > 255) return;
    int speaker = InRange(alarmChannel) && IsOpen(alarmChannel) ? alarmChannel : -1;
    // With streams 1 and 2 open and alarm channel 3 closed, the speaker is 1, so channel 1's
    // callback emits the alarm and channel 2's returns.
    for (int c = 0; speaker < 0 && c < static_cast<int>(streams_.size()); ++c)
        if (IsOpen(c)) speaker = c;
    if (speaker != ch) return;
    const AlarmInfo info =
        AlarmInfo::Arrived(static_cast<std::uint32_t>(GetDeviceId()), static_cast<std::uint8_t>(kind),
                           static_cast<std::uint8_t>(alarmChannel), timing_.clock->WallNow());
    // The record is encoded and emitted as message bytes of its fixed size.
    const auto bytes = kv::EncodeAlarmInfo(info);
    EmitMessage(MSG_DEVICE_ALARM, reinterpret_cast<const char*>(bytes.data()), AlarmInfo::kSize);
}

void CLangChiDevice::OnVideoData(const std::uint8_t* data, int, std::uint32_t length, std::uint16_t stamp,
                                 int keyFlag, void* user) {
    if (!user) return;
    const auto [token, ch] = DecodeUser(user);
    auto guard = CDevice::GuardCallback(token);
    // A frame that arrives after the device is gone is dropped.
    if (guard) static_cast<CLangChiDevice*>(guard.get())->HandleFrame(ch, true, data, length, stamp, keyFlag);
}

void CLangChiDevice::OnAudioData(const std::uint8_t* data, int, std::uint32_t length, std::uint16_t stamp,
                                 int keyFlag, void* user) {
    if (!user) return;
    const auto [token, ch] = DecodeUser(user);
    auto guard = CDevice::GuardCallback(token);
    if (guard)
        static_cast<CLangChiDevice*>(guard.get())->HandleFrame(ch, false, data, length, stamp, keyFlag);
}

void CLangChiDevice::HandleFrame(int ch, bool video, const std::uint8_t* data, std::uint32_t length,
                                 std::uint16_t stamp, int keyFlag) {
    using L = kv::MediaPacketLayout;
    // Null or empty frames are dropped.
    if (!data || length == 0) return;
    const std::size_t limit = video ? L::kMaxPacket : kAudioPacketSize;
    const std::size_t prefix = video ? L::kVideoPrefix : L::kAudioPrefix;
    // The frame must fit behind its prefix in one packet: at most kMaxPacket - kVideoPrefix bytes
    // for video and kAudioPacketSize - kAudioPrefix for audio; longer frames are dropped whole.
    if (length > limit - prefix) return;
    const std::uint32_t seconds = Seconds(*timing_.clock);
    const auto c = static_cast<std::uint8_t>(ch);
    // Each channel and kind has its own reused buffer and lock, held until the packet has been
    // emitted.
    Packets& p = (video ? video_ : audio_)[static_cast<std::size_t>(ch)];
    std::lock_guard lock(p.m);
    p.buffer.resize(prefix + length);
    const std::span<const std::uint8_t> payload(data, length);
    std::size_t n;
    if (video) {
        // keyFlag selects 7, otherwise 1, for the header; the arrival time in wall seconds and the
        // library's stamp go in with it.
        n = kv::BuildVideoPacket(_stFrameHeader::Video(c, keyFlag ? 7 : 1, length, seconds, stamp), seconds,
                                 payload, p.buffer);
    } else {
        n = kv::BuildAudioPacket(_stFrameHeader::Audio(c, length, seconds, stamp), payload, p.buffer);
    }
    // A size of 0 from the builder means no packet, and nothing is emitted.
    if (n)
        EmitData(c, video ? kv::kDataKindVideo : kv::kDataKindAudio, kv::kDataKind2, p.buffer.data(),
                 static_cast<std::uint32_t>(n));
}

bool CLangChiDevice::ReadColours(int ch, kv::PictureColours& out) {
    // The record is copied and each text field is read up to its first zero or the array's end, so
    // an unterminated field still gives a bounded string.
    const _stDeviceLoginInfo login = GetLoginRecord();
    const std::string address(login.address.data(), strnlen(login.address.data(), login.address.size()));
    const std::string user(login.userName.data(), strnlen(login.userName.data(), login.userName.size()));
    const std::string password(login.password.data(), strnlen(login.password.data(), login.password.size()));
    std::array<std::uint8_t, kv::kLangChiColourSize> buffer{};
    // The address is passed as both the first and the second address.
    if (!GetPictureValues(address.c_str(), address.c_str(), static_cast<std::uint8_t>(ch), user.c_str(),
                          password.c_str(), buffer.data(), login.controlPort))
        return false;
    // out is written only when the read succeeded; on failure it keeps its old values.
    out = kv::DecodeLangChiColours(buffer);
    return true;
}

bool CLangChiDevice::WriteColours(int ch, const kv::PictureColours& c) {
    // Only the low 8 bits of each value are sent: 300 becomes 44.
    auto byte = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    return SetPictureValues(0, ch, byte(c[kv::kBrightness]), byte(c[kv::kContrast]), byte(c[kv::kSaturation]),
                            byte(c[kv::kHue])) != 0;
}
