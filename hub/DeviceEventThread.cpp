/*
 * Takes device messages off the hub's queue one at a time on its own worker thread and turns each
 * into hub state changes and view updates. Apply looks the device up by id, runs ApplyLocked
 * inside the hub's device-state lock, and carries out the daily link log entry and the alarm
 * reaction afterwards through a Followup filled under the lock. Payload texts are read through
 * PayloadText and TextLength, which bound every read by both the length the sender gave and the
 * 512-byte buffer. Stop wakes the queue so a waiting PopFor returns at once, then frees any
 * messages still queued.
 */
#include "hub/DeviceEventThread.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "device/CDevice.h"
#include "hub/COrvikHub.h"
#include "platform/Log.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceInfoBlock.h"
#include "wire/DeviceMessage.h"

namespace {

// Payload positions that ApplyVersionAndNumber reads: the device number is up to 32 bytes from
// byte 4, and the version text starts at byte 64, of which only the last three characters are
// kept.
constexpr std::size_t kNumberOffset = 4;
constexpr std::size_t kNumberSize = 32;
constexpr std::size_t kVersionOffset = 64;
constexpr std::size_t kVersionDigits = 3;

std::string TimeText(const kv::Clock& clock) {
    const std::time_t t = std::chrono::system_clock::to_time_t(clock.WallNow());
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; the text always fits the
    // 64-byte buffer.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The zero-terminated text at `offset` of the payload, never reading past what was sent.
std::string PayloadText(const __MessageINFO& m, std::size_t offset, std::size_t maxBytes) {
    // The sender's length is a 16-bit value and may exceed the buffer, so it is clamped to 512.
    // For example, offset 64 with length 70 gives at most 6 bytes.
    const std::size_t sent = std::min<std::size_t>(m.length, __MessageINFO::kTextSize);
    // An offset at or past the sent bytes yields an empty string rather than a read of zero-fill.
    if (offset >= sent) return {};
    const char* start = m.text.data() + offset;
    return std::string(start, strnlen(start, std::min(maxBytes, sent - offset)));
}

// The channel of a video message: its decimal text, 0 when the text is not a number.
std::uint16_t TextLength(const __MessageINFO& m) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(m.length, __MessageINFO::kTextSize));
}

int ChannelOf(const __MessageINFO& m) {
    // A payload that does not parse as a number is treated as channel 0.
    return kv::ParseNumberText(m.text.data(), TextLength(m)).value_or(0);
}

}  // namespace

DeviceEventThread::DeviceEventThread(COrvikHub& hub) : hub_(hub), thread_("device events", hub.GetClock()) {}

DeviceEventThread::~DeviceEventThread() {
    Stop(hub_.Profile().timing.eventThreadStop);
}

bool DeviceEventThread::Start() {
    return thread_.Start([this](kv::WorkerThread& self) { Body(self); });
}

// Waking the queue ends the PopFor wait straight away instead of after the idle time. Clear runs
// even when the thread was never started.
bool DeviceEventThread::Stop(std::chrono::milliseconds limit) {
    bool ended = true;
    if (thread_.Running()) {
        thread_.RequestStop();
        hub_.Messages().Wake();
        ended = thread_.Stop(limit);
    }
    const std::size_t left = hub_.Messages().Clear();
    if (left > 0) kv::LogLine("device events: %zu queued message(s) freed at stop", left);
    return ended;
}

void DeviceEventThread::Body(kv::WorkerThread& self) {
    const auto idle = hub_.Profile().timing.eventIdle;
    while (!self.StopRequested()) {
        const auto message = hub_.Messages().PopFor(idle);
        // A message popped after a stop request is dropped without being applied.
        if (message && !self.StopRequested()) Apply(*message);
    }
}

void DeviceEventThread::Apply(const __MessageINFO& m) {
    // A message whose device id is not found changes nothing but is still counted.
    CDevice::CallbackGuard device = hub_.Wiring().devices.FindDeviceGuarded(static_cast<int>(m.deviceId));
    if (device) {
        Followup followup;
        // The log write and the alarm reaction run only after the lock is released, because both
        // may take time.
        hub_.WithDeviceState([&] { ApplyLocked(*device, m, followup); });
        const int id = device->GetDeviceId();
        if (followup.linkConnected >= 0) hub_.DailyLog().WriteLinkLog(id, 0, device.get(), followup.linkConnected);
        if (followup.alarm) hub_.OnDeviceAlarm(id, *followup.alarm);
    }
    // The counter is incremented after the state changes, so a reader of Applied() sees them.
    ++applied_;
}

void DeviceEventThread::ApplyLocked(CDevice& device, const __MessageINFO& m, Followup& followup) {
    const int id = device.GetDeviceId();
    // Read once, so a single message is handled under one polling answer throughout.
    const bool polling = hub_.PollingRunning();
    switch (m.type) {
        case MSG_DEVICE_RECONNECTED:
            AddEventLine(device, "reconnected");
            followup.linkConnected = 1;
            device.SetStatus(DEVICE_STATUS_ONLINE);
            hub_.PostToView([id](IHubView& v) { v.UpdateDeviceIcon(id, DEVICE_STATUS_ONLINE); });
            break;
        case MSG_DEVICE_DISCONNECTED: {
            AddEventLine(device, "disconnect");
            followup.linkConnected = 0;
            // An operator disconnect keeps its status, so it is not overwritten with plain
            // offline.
            if (device.GetStatus() != DEVICE_STATUS_USER_DISCONNECTED)
                device.SetStatus(DEVICE_STATUS_OFFLINE);
            // The status is read back so the icon shows whichever status remained.
            const int status = device.GetStatus();
            hub_.PostToView([id, status](IHubView& v) { v.UpdateDeviceIcon(id, status); });
            break;
        }
        case MSG_VIDEO_OPENED: {
            AddEventLine(device, "video opened");
            // While polling runs, video messages only add their event line.
            if (polling) break;
            const int c = ChannelOf(m);
            device.Stored().SetChannelPlaying(c, 1);
            hub_.PostToView([id, c](IHubView& v) { v.SetChannelOpenMark(id, c, true); });
            break;
        }
        case MSG_VIDEO_DISCONNECTED:
            AddEventLine(device, "video disconnected");
            if (polling) break;
            // A payload of exactly the number-text length names one channel. Any other length
            // clears every channel, and talk on channel 0.
            if (m.length == kv::kNumberTextLength) {
                const int c = ChannelOf(m);
                device.Stored().SetChannelPlaying(c, 0);
                device.Stored().SetTalkOn(c, 0);
                hub_.PostToView([id, c](IHubView& v) { v.SetChannelOpenMark(id, c, false); });
            } else {
                for (int c = 0; c < CDevice::kMaxChannels; ++c)
                    device.Stored().SetChannelPlaying(c, 0);
                device.Stored().SetTalkOn(0, 0);
                hub_.PostToView([id](IHubView& v) {
                    for (int c = 0; c < CDevice::kMaxChannels; ++c)
                        v.SetChannelOpenMark(id, c, false);
                });
            }
            break;
        case MSG_VIDEO_TRACK_DROPPED: {
            // Not fatal: the picture plays on, so the sliding notice tells it.
            char caption[96];
            // Channels are shown counting from 1. snprintf cuts a long name so the caption stays
            // within 96 bytes.
            std::snprintf(caption, sizeof caption, "%s CH%02d", device.Stored().GetName(), ChannelOf(m) + 1);
            // The caption is copied into a string because the lambda runs later, after the stack
            // buffer is gone.
            hub_.PostToView([caption = std::string(caption), text = hub_.Translate(kTrackLeftOutText)](
                                IHubView& v) { v.StreamNotice(caption, text); });
            break;
        }
        case MSG_DEVICE_NAME:
            ApplyVersionAndNumber(device, m);
            break;
        case MSG_DEVICE_INFO: {
            // The block is applied only when it decodes, but the version and number are applied
            // either way.
            const auto block =
                _stDeviceInfoBlock::FromBytes({reinterpret_cast<const std::uint8_t*>(m.text.data()),
                                               std::min<std::size_t>(m.length, __MessageINFO::kTextSize)});
            if (block) device.SetInfoBlock(*block);
            ApplyVersionAndNumber(device, m);
            break;
        }
        case MSG_CHANNEL_COUNT: {
            const auto count = kv::ParseNumberText(m.text.data(), TextLength(m));
            // A count that does not parse is ignored.
            if (!count) break;
            int n = *count;
            if (n > CDevice::kMaxChannels) {
                kv::LogLine("device %d reports %d channels; %d are kept", id, n, CDevice::kMaxChannels);
                n = CDevice::kMaxChannels;
            }
            // The stored count only grows; a smaller report still sends n items to the view.
            if (n > device.Stored().GetChannelCount()) device.Stored().SetChannelCount(n);
            hub_.PostToView([id, n](IHubView& v) { v.AddChannelItems(id, n); });
            break;
        }
        case MSG_DEVICE_ALARM: {
            const auto alarm =
                kv::DecodeAlarmInfo({reinterpret_cast<const std::uint8_t*>(m.text.data()),
                                     std::min<std::size_t>(m.length, __MessageINFO::kTextSize)});
            // Only decoded here; the reaction runs in Apply after the lock is released.
            if (alarm) followup.alarm = *alarm;
            break;
        }
        default:
            break;
    }
}

void DeviceEventThread::AddEventLine(const CDevice& device, const char* word) {
    const std::string time = TimeText(hub_.GetClock());
    const std::string description = std::string(device.Stored().GetName()) + "-" + hub_.Translate(word);
    hub_.PostToView([time, description](IHubView& v) { v.AddEvent(time, description); });
}

void DeviceEventThread::ApplyVersionAndNumber(CDevice& device, const __MessageINFO& m) {
    // The version is the last three characters of the text (fewer when it is shorter).
    const std::string version = PayloadText(m, kVersionOffset, __MessageINFO::kTextSize);
    const std::string tail =
        version.size() > kVersionDigits ? version.substr(version.size() - kVersionDigits) : version;
    device.SetSoftVersion(tail.c_str());
    device.SetDevNumId(PayloadText(m, kNumberOffset, kNumberSize).c_str());
}
