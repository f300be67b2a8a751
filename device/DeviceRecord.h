#pragma once
// What a device keeps about itself, apart from what it does: the login record (name, address,
// ports, account, channel count, channel names and the per-channel playing, stream and
// recording bytes) and the program's per-channel flags (recording by hand, by plan, by alarm;
// sound; talk). Every family stores these the same way, so none of it is virtual; CDevice holds
// one (CDevice::Stored()) and adds the operations.
#include <array>
#include <atomic>
#include <cstdint>

#include "wire/DeviceLoginInfo.h"

class CDevice;

namespace kv {

class DeviceRecord {
public:
    static constexpr int kMaxChannels = 32;

    DeviceRecord() = default;
    DeviceRecord(const DeviceRecord&) = delete;
    DeviceRecord& operator=(const DeviceRecord&) = delete;

    // --- The login record ---
    const char* GetName() const { return record_.name.data(); }
    void SetName(const char* text);
    int GetChannelCount() const { return record_.channelCount; }
    void SetChannelCount(int count) { record_.channelCount = count; }
    void SetLoginNetMode(int mode) { record_.loginNetMode = mode; }
    int GetLoginNetMode() const { return record_.loginNetMode; }
    const char* GetAddress() const { return record_.address.data(); }
    void SetAddress(const char* text);
    const char* GetAddress2() const { return record_.address2.data(); }
    void SetAddress2(const char* text);
    std::uint16_t GetControlPort() const { return record_.controlPort; }
    void SetControlPort(std::uint16_t port) { record_.controlPort = port; }
    std::uint16_t GetMediaPort() const { return record_.mediaPort; }
    void SetMediaPort(std::uint16_t port) { record_.mediaPort = port; }
    const char* GetUserName() const { return record_.userName.data(); }
    void SetUserName(const char* text);
    const char* GetPassword() const { return record_.password.data(); }
    void SetPassword(const char* text);
    std::uint8_t GetLoginType() const { return record_.loginType; }
    void SetLoginType(std::uint8_t type) { record_.loginType = type; }
    const char* GetAuxText() const { return auxText_.data(); }
    void SetAuxText(const char* text);

    // Per channel, within the channel count (never more than the 32 slots): null or 0 outside.
    // The state bytes may be set from any thread; each is read and written whole.
    const char* GetChannelName(int ch) const;
    void SetChannelName(int ch, const char* text);
    std::uint8_t IsChannelPlaying(int ch) const;
    void SetChannelPlaying(int ch, std::uint8_t value);
    void SetChannelStream(int ch, std::uint8_t stream);
    std::uint8_t GetChannelStream(int ch) const;
    void SetChannelRecording(int ch, std::uint8_t value);
    std::uint8_t IsChannelRecording(int ch) const;

    // --- The program's per-channel flags ---
    int IsManualRecording(int ch) const { return ReadFlag(manualRecording_, ch); }
    void SetManualRecording(int ch, int value) { WriteFlag(manualRecording_, ch, value); }
    int IsPlanRecording(int ch) const { return ReadFlag(planRecording_, ch); }
    void SetPlanRecording(int ch, int value) { WriteFlag(planRecording_, ch, value); }
    int IsAlarmRecording(int ch) const { return ReadFlag(alarmRecording_, ch); }
    void SetAlarmRecording(int ch, int value) { WriteFlag(alarmRecording_, ch, value); }
    int IsRecording(int ch) const;
    void SetSoundOn(int ch, int value) { WriteFlag(soundOn_, ch, value); }
    int IsSoundOn(int ch) const { return ReadFlag(soundOn_, ch); }
    void SetTalkOn(int ch, int value) { WriteFlag(talkOn_, ch, value); }
    int IsTalkOn(int ch) const { return ReadFlag(talkOn_, ch); }

    // The channels the per-channel flags cover: the channel count, never more than the 32 slots.
    int FlagChannelBound() const;

private:
    // The raw login record goes only to the device, which hands it to its family (CDevice::Record).
    friend class ::CDevice;
    _stDeviceLoginInfo& Record() { return record_; }
    const _stDeviceLoginInfo& Record() const { return record_; }
    int RecordChannelBound() const;

    using FlagArray = std::array<std::atomic<int>, kMaxChannels>;
    int ReadFlag(const FlagArray& flags, int ch) const;
    void WriteFlag(FlagArray& flags, int ch, int value);
    bool InRecordRange(int ch) const { return ch >= 0 && ch < RecordChannelBound(); }

    _stDeviceLoginInfo record_{};
    std::array<char, 32> auxText_{};
    FlagArray manualRecording_{};
    FlagArray planRecording_{};
    FlagArray alarmRecording_{};
    FlagArray soundOn_{};
    FlagArray talkOn_{};
};

}  // namespace kv
