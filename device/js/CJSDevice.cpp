/*
 * Drives a single-channel camera through the vendor network library. StartRealPlay opens a session
 * and hooks the frame, alarm and status callbacks, passing the device's callback token as the user
 * value; each callback turns the token back into a device through GuardCallback. Frames become
 * stream packets and alarms become alarm messages. A lost-connection report starts Reopen, which
 * retries with backoff on the shared Waits; Logout and the destructor end the retries by setting
 * both flags and notifying. session_ is swapped atomically so that each handle is closed by one
 * caller.
 */
#include "device/js/CJSDevice.h"

#include <ctime>

#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

namespace {

// This is the inverse of UserValue: the token travels through the library as the user pointer, so
// callbacks reach the device only through GuardCallback.
CDevice::CallbackToken TokenOf(void* user) {
    return static_cast<CDevice::CallbackToken>(reinterpret_cast<std::uintptr_t>(user));
}

}  // namespace

CJSDevice::CJSDevice() : CJSDevice(kv::js::DefaultJSNetProtocol(), kv::js::DefaultJSDec()) {}

CJSDevice::CJSDevice(kv::js::IJSNetProtocol& net, kv::js::IJSDec& dec) : CJSDevice(net, dec, Timing{}) {}

CJSDevice::CJSDevice(kv::js::IJSNetProtocol& net, kv::js::IJSDec& dec, Timing timing)
    : net_(net), dec_(dec), timing_(timing), waits_(std::make_shared<Waits>()) {
    SetDeviceType(DEVICE_TYPE_JS);
    net_.Startup();
    dec_.Startup(0);
}

CJSDevice::~CJSDevice() {
    // Both flags are set and waiters woken so that a reopening loop waiting between attempts
    // returns instead of trying again; the loop holds waits_ through its own shared pointer.
    QuiesceCallbacks();
    {
        std::lock_guard l(waits_->m);
        waits_->reconnected = true;
        waits_->stopped = true;
    }
    waits_->cv.notify_all();
    // A session the device list could not stop (the device was logged out first) would
    // otherwise stream on into the library for the rest of the program.
    if (const std::uint32_t handle = session_.exchange(0)) net_.CloseSession(handle);
}

void* CJSDevice::UserValue() const {
    // Packs the callback token into a pointer for the library's user argument.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(GetCallbackToken()));
}

bool CJSDevice::Stopped() const {
    std::lock_guard l(waits_->m);
    return waits_->stopped;
}

// --- Login ---

int CJSDevice::Login() {
    // A session still held belongs to a connection that is gone or about to be replaced.
    if (const std::uint32_t old = session_.exchange(0)) net_.CloseSession(old);
    {
        // Logging in again after an operator's disconnect brings the repair of losses back.
        std::lock_guard l(waits_->m);
        waits_->stopped = false;
    }
    // No connection is made here: login only marks the device logged in, which InRange requires
    // before any channel call.
    SetLoggedIn(1);
    return 1;
}

int CJSDevice::Logout(int) {
    // Holding deviceLock_ makes Logout wait for a reopening attempt in progress, and the next
    // attempt then sees stopped and gives up.
    std::lock_guard lock(deviceLock_);
    {
        std::lock_guard l(waits_->m);
        waits_->reconnected = true;
        waits_->stopped = true;
    }
    waits_->cv.notify_all();
    SetLoggedIn(0);
    return 1;
}

// --- Live video ---

int CJSDevice::HidePlay(int ch) {
    // Hiding the single channel closes its session.
    return InRange(ch) ? StopRealPlay(0) : 0;
}

int CJSDevice::StartRealPlay(int ch, kv::SurfaceId window, int, int stream) {
    if (!InRange(ch)) return 0;
    const char* text = stream == 0 ? "1/1080p" : "1/cif";
    // Any session already open is closed first, so at most one session handle is held.
    StopRealPlay(ch);
    std::uint32_t handle = 0;
    const _stDeviceLoginInfo& r = Record();
    // A nonzero answer means failure; nothing is stored then, and the channel stays closed.
    if (net_.OpenSession(r.address.data(), text, r.controlPort, 1, r.userName.data(), r.password.data(),
                         window, window, &handle) != 0)
        return 0;
    session_.store(handle);
    // Window and stream kind are saved so that Reopen can reopen the same view after a loss.
    window_.store(window);
    streamKind_.store(static_cast<std::uint8_t>(stream));
    // The library reports a loss to the status callback under kLostReport, which OnStatus filters
    // on.
    net_.SetEventMessage(kv::js::kEventLost, window, kLostReport, handle);
    net_.SetFrameCallback(&CJSDevice::OnStreamData, UserValue(), handle);
    net_.SetAlarmCallback(&CJSDevice::OnAlarm, UserValue(), handle);
    std::uint32_t out1 = 0, out2 = 0;
    net_.QueryInfo(&out1, &out2, handle);
    net_.SetStatusCallback(&CJSDevice::OnStatus, UserValue(), handle);
    return 1;
}

int CJSDevice::StopRealPlayEx(int ch, int) {
    return InRange(ch) ? 1 : 0;
}

int CJSDevice::StopRealPlay(int ch) {
    if (!InRange(ch)) return 0;
    // exchange(0) gives the handle to exactly one caller, so the destructor, Login and this method
    // do not close the same session twice.
    if (const std::uint32_t handle = session_.exchange(0)) net_.CloseSession(handle);
    return 1;
}

int CJSDevice::SetStreamType(int ch, int) {
    return InRange(ch) ? 1 : 0;
}

int CJSDevice::ChangeWindow(int, kv::SurfaceId, int) {
    return 1;
}

int CJSDevice::SetVolume(int ch, std::uint16_t) {
    return InRange(ch) ? 1 : 0;
}

int CJSDevice::SetMute(int ch, int) {
    return InRange(ch) ? 1 : 0;
}

int CJSDevice::OpenSound(int ch) {
    // Sound, talk and snapshot act on the current session; with none open, the handle passed is 0.
    return InRange(ch) ? net_.Sound(1, session_.load()) : 0;
}

int CJSDevice::CloseSound(int ch) {
    return InRange(ch) ? net_.Sound(0, session_.load()) : 0;
}

int CJSDevice::CapturePicture(int ch, const char* path) {
    if (!InRange(ch) || !path) return 0;
    // The library answers 0 on success, which is turned here into 1.
    return net_.Snapshot(path, 1, 50, session_.load()) == 0 ? 1 : 0;
}

int CJSDevice::GetParam(int ch, int type, void* block) {
    // Reads through the call table, passing the current session handle.
    return sdk_.GetParam(session_.load(), ch, type, block);
}

int CJSDevice::SetParam(int, int, const void*) {
    return 1;
}

int CJSDevice::UpdateRequest(int, const void*) {
    return 0;
}

int CJSDevice::UpdateFile(int, const void*, const void*) {
    return 0;
}

int CJSDevice::SetSrcRect(int, int, const kv::DeviceRect*, int) {
    return 1;
}

int CJSDevice::GetSrcRect(int, int, kv::DeviceRect* rect) {
    // The fixed picture rectangle of this family, whatever the stream.
    if (rect) *rect = {0, 0, 1900, 1200};
    return 1;
}

int CJSDevice::StopSdkRecord(int, int) {
    return 0;
}

int CJSDevice::ExtraCommand(int, int, int, int, int, int) {
    return 1;
}

int CJSDevice::GetStreamHandle(int) const {
    return -1;
}

// --- PTZ ---

int CJSDevice::PTZControl(int, const _stPTZCommand* command) {
    if (!command) return 0;
    const std::uint32_t h = session_.load();
    auto move = [&](int direction) {
        // The direction is recorded first so that a later PTZ_STOP stops this same motion.
        ptzStop_.store(direction);
        return net_.Ptz(direction, 1, 50, h);
    };
    switch (command->code) {
        case PTZ_STOP: {
            // Before any movement there is nothing to stop.
            const int direction = ptzStop_.load();
            // Action 0 stops the motion that action 1 started in the same direction.
            return direction < 0 ? 0 : net_.Ptz(direction, 0, 50, h);
        }
        case PTZ_UP:
            return move(0);
        case PTZ_DOWN:
            return move(1);
        case PTZ_LEFT:
            return move(2);
        case PTZ_RIGHT:
            return move(3);
        case PTZ_AUTO:
            return move(4);
        case PTZ_IRIS_OPEN:
            return move(5);
        case PTZ_IRIS_CLOSE:
            return move(6);
        case PTZ_FOCUS_NEAR:
            return move(7);
        case PTZ_FOCUS_FAR:
            return move(8);
        case PTZ_ZOOM_IN:
            return move(9);
        case PTZ_ZOOM_OUT:
            return move(10);
        case PTZ_PATTERN_START:
        case PTZ_PATTERN_STOP:
            // Both pattern commands send the zoom-in code with action 1 and leave ptzStop_
            // unchanged.
            return net_.Ptz(9, 1, 50, h);
        case PTZ_SET_PRESET:
            // The preset commands pass param1 through unchanged.
            return net_.PresetSet(command->param1, 0, h);
        case PTZ_CLEAR_PRESET:
            return net_.PresetClear(command->param1, h);
        case PTZ_CALL_PRESET:
            return net_.PresetGo(command->param1, h);
        case PTZ_PATTERN_RUN:
            return net_.PatternRun(command->param1, h);
        default:
            return 0;
    }
}

// --- Talk ---

int CJSDevice::StartTalk() {
    // StartTalk maps any nonzero answer to 1, while StopTalk returns the library's answer
    // unchanged.
    return net_.Talk(0, 1, session_.load()) ? 1 : 0;
}

int CJSDevice::StopTalk() {
    return net_.Talk(0, 0, session_.load());
}

// --- Library callbacks ---

int CJSDevice::OnStreamData(int, const std::uint8_t* data, std::uint32_t length,
                            const std::uint32_t* description, void* user) {
    if (!user) return 0;
    // An empty guard means the token no longer leads to a device, and the frame is dropped; the
    // library always gets 0.
    auto guard = CDevice::GuardCallback(TokenOf(user));
    if (guard) static_cast<CJSDevice*>(guard.get())->BuildPacket(data, length, description);
    return 0;
}

void CJSDevice::BuildPacket(const std::uint8_t* data, std::uint32_t length,
                            const std::uint32_t* description) {
    using L = kv::MediaPacketLayout;
    if (!description || !data || length == 0) return;
    // First and second description words both zero mark audio; word 4 flags a key frame, and word
    // 2 is the time, scaled by 8 for audio or 90 for video.
    const bool audio = description[0] == 0 && description[1] == 0;
    const bool key = description[4] != 0;
    // The product is cut to 16 bits: a video time of 1000 gives 90000, which is stored as 90000 -
    // 65536 = 24464.
    const auto stamp = static_cast<std::uint16_t>(description[2] * (audio ? 8u : 90u));
    const std::size_t prefix = audio ? L::kAudioPrefix : L::kVideoPrefix;
    // The check is written as a subtraction so a huge length cannot wrap prefix + length; longer
    // frames are dropped.
    if (length > L::kMaxPacket - prefix) return;
    const auto seconds = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(timing_.clock->WallNow().time_since_epoch())
            .count());
    // packet_ is reused for every frame, so building and emitting both happen under packetMutex_.
    std::lock_guard lock(packetMutex_);
    packet_.resize(prefix + length);
    const std::span<const std::uint8_t> payload(data, length);
    const std::size_t n =
        audio ? kv::BuildAudioPacket(_stFrameHeader::Audio(0, length, seconds, stamp), payload, packet_)
              : kv::BuildVideoPacket(_stFrameHeader::Video(0, key ? 7 : 0, length, seconds, stamp), seconds,
                                     payload, packet_);
    // A zero size from the builder drops the frame.
    if (n)
        EmitData(0, audio ? kv::kDataKindAudio : kv::kDataKindVideo, kv::kDataKind2, packet_.data(),
                 static_cast<std::uint32_t>(n));
}

void CJSDevice::OnAlarm(int alarmType, int channel, void* user) {
    if (!user) return;
    auto guard = CDevice::GuardCallback(TokenOf(user));
    if (guard) static_cast<CJSDevice*>(guard.get())->SendAlarm(alarmType, channel);
}

void CJSDevice::SendAlarm(int alarmType, int channel) {
    const std::uint8_t kind = alarmType == 0   ? ALARM_KIND_VIDEO_LOSS
                              : alarmType == 1 ? ALARM_KIND_MOTION
                              : alarmType == 2 ? ALARM_KIND_SENSOR
                                               : ALARM_KIND_OTHER;
    // The channel must fit the alarm's one-byte field, so values outside 0..255 are dropped after
    // the kind is chosen.
    if (channel < 0 || channel > 255) return;
    const AlarmInfo info = AlarmInfo::Arrived(static_cast<std::uint32_t>(GetDeviceId()), kind,
                                              static_cast<std::uint8_t>(channel), timing_.clock->WallNow());
    const auto bytes = kv::EncodeAlarmInfo(info);
    EmitMessage(MSG_DEVICE_ALARM, reinterpret_cast<const char*>(bytes.data()), AlarmInfo::kSize);
}

int CJSDevice::OnStatus(int, int report, int, int, void* user) {
    // Only the lost-connection report is handled; every other report is answered with 0.
    if (report != kLostReport || !user) return 0;
    const CallbackToken token = TokenOf(user);
    std::shared_ptr<Waits> waits;
    kv::Clock* clock = nullptr;
    kv::BackoffPolicy policy;
    {
        auto guard = CDevice::GuardCallback(token);
        if (!guard) return 0;
        auto* dev = static_cast<CJSDevice*>(guard.get());
        // A loss after Logout is not reported, but the channel's talk and sound are still wound
        // down.
        if (!dev->Stopped()) {
            const auto text = kv::NumberText(0);
            dev->EmitMessage(MSG_DEVICE_DISCONNECTED, nullptr, 0);
            dev->EmitMessage(MSG_VIDEO_DISCONNECTED, text.data(), kv::kNumberTextLength);
        }
        // StopRealPlayEx only checks the channel; the session handle itself is closed by Login in
        // the first reopening attempt.
        dev->StopRealPlayEx(0, 0);
        dev->StopTalk();
        dev->CloseSound(0);
        {
            std::lock_guard l(dev->waits_->m);
            // After Logout nothing is repaired; otherwise reconnected is cleared so the wait in
            // Reopen lasts until success or a stop.
            if (dev->waits_->stopped) return 0;
            dev->waits_->reconnected = false;
        }
        // The shared state, clock and policy are copied before the guard ends, so Reopen does not
        // depend on the device staying alive.
        waits = dev->waits_;
        clock = dev->timing_.clock;
        policy = dev->timing_.reopen;
    }
    // The reopening runs without holding the device: each attempt takes it afresh.
    Reopen(token, std::move(waits), *clock, policy);
    // OnStatus returns only after Reopen ends, so the status callback is held for the whole
    // repair.
    return 0;
}

void CJSDevice::Reopen(CallbackToken token, std::shared_ptr<Waits> waits, kv::Clock& clock,
                       const kv::BackoffPolicy& policy) {
    // Each failed attempt takes its next wait from this backoff.
    kv::RetryBackoff backoff(policy);
    for (;;) {
        {
            auto guard = CDevice::GuardCallback(token);
            if (!guard) return;
            auto* dev = static_cast<CJSDevice*>(guard.get());
            // deviceLock_ orders this attempt against Logout: the stop check and the reopening
            // happen with no Logout in between.
            std::lock_guard lock(dev->deviceLock_);
            {
                std::lock_guard l(waits->m);
                if (waits->stopped) return;
            }
            // Login closes the session still held and clears stopped, which was just checked under
            // the same lock.
            dev->Login();
            // Channel 0 is reopened on the saved window and stream kind; success is the only exit
            // other than a stop or a vanished device.
            if (dev->StartRealPlay(0, dev->window_.load(), 0, dev->streamKind_.load()) == 1) {
                {
                    std::lock_guard l(waits->m);
                    waits->reconnected = true;
                }
                const auto text = kv::NumberText(0);
                dev->EmitMessage(MSG_DEVICE_RECONNECTED, nullptr, 0);
                dev->EmitMessage(MSG_VIDEO_OPENED, text.data(), kv::kNumberTextLength);
                return;
            }
        }
        std::unique_lock l(waits->m);
        // The wait ends early when Logout or the destructor sets a flag; a timeout leads to the
        // next attempt.
        clock.WaitUntil(l, waits->cv, clock.SteadyNow() + backoff.NextWait(),
                        [&] { return waits->reconnected || waits->stopped; });
        if (waits->reconnected || waits->stopped) return;
    }
}
