/*
 * Implements the text setters and per-channel accessors of a device's stored state. Text goes into
 * fixed-size fields through CopyToField. Every channel accessor is bounded by the record's channel
 * count clamped to the 32 slots, so an out-of-range channel reads as 0 or null and a write to it
 * does nothing.
 */
#include "device/DeviceRecord.h"

#include <algorithm>

#include "platform/Text.h"

namespace kv {

namespace {

template <std::size_t N>
void SetText(std::array<char, N>& field, const char* text) {
    // Null text leaves the field as it was rather than clearing it.
    if (text) CopyToField(field.data(), N, text);
}

// A channel's state byte of the login record: operations on any thread set it (two stops of one
// channel may run at once), so it is read and written whole.
std::uint8_t LoadByte(const std::uint8_t& b) {
    // atomic_ref makes each access to a plain byte of the record whole without changing the
    // record's layout. Relaxed order orders no other memory access.
    return std::atomic_ref<const std::uint8_t>(b).load(std::memory_order_relaxed);
}
void StoreByte(std::uint8_t& b, std::uint8_t value) {
    std::atomic_ref<std::uint8_t>(b).store(value, std::memory_order_relaxed);
}

}  // namespace

void DeviceRecord::SetName(const char* text) {
    SetText(record_.name, text);
}
void DeviceRecord::SetAddress(const char* text) {
    SetText(record_.address, text);
}
void DeviceRecord::SetAddress2(const char* text) {
    SetText(record_.address2, text);
}
void DeviceRecord::SetUserName(const char* text) {
    SetText(record_.userName, text);
}
void DeviceRecord::SetPassword(const char* text) {
    SetText(record_.password, text);
}
void DeviceRecord::SetAuxText(const char* text) {
    SetText(auxText_, text);
}

const char* DeviceRecord::GetChannelName(int ch) const {
    // Returns null for a channel past the channel count even when the record has a slot for it.
    return InRecordRange(ch) ? record_.channelNames[static_cast<std::size_t>(ch)].data() : nullptr;
}

void DeviceRecord::SetChannelName(int ch, const char* text) {
    if (InRecordRange(ch)) SetText(record_.channelNames[static_cast<std::size_t>(ch)], text);
}

std::uint8_t DeviceRecord::IsChannelPlaying(int ch) const {
    return InRecordRange(ch) ? LoadByte(record_.channelPlaying[static_cast<std::size_t>(ch)]) : 0;
}

void DeviceRecord::SetChannelPlaying(int ch, std::uint8_t value) {
    if (InRecordRange(ch)) StoreByte(record_.channelPlaying[static_cast<std::size_t>(ch)], value);
}

void DeviceRecord::SetChannelStream(int ch, std::uint8_t stream) {
    if (InRecordRange(ch)) StoreByte(record_.channelStream[static_cast<std::size_t>(ch)], stream);
}

std::uint8_t DeviceRecord::GetChannelStream(int ch) const {
    return InRecordRange(ch) ? LoadByte(record_.channelStream[static_cast<std::size_t>(ch)]) : 0;
}

void DeviceRecord::SetChannelRecording(int ch, std::uint8_t value) {
    if (InRecordRange(ch)) StoreByte(record_.channelRecording[static_cast<std::size_t>(ch)], value);
}

std::uint8_t DeviceRecord::IsChannelRecording(int ch) const {
    return InRecordRange(ch) ? LoadByte(record_.channelRecording[static_cast<std::size_t>(ch)]) : 0;
}

int DeviceRecord::IsRecording(int ch) const {
    // Any of the three recording kinds makes the channel count as recording, and the result is 0
    // or 1 whatever values the flags hold.
    return (IsManualRecording(ch) || IsPlanRecording(ch) || IsAlarmRecording(ch)) ? 1 : 0;
}

int DeviceRecord::FlagChannelBound() const {
    // Example: a count of 40 gives 32 and a count of -3 gives 0, so flag indexes stay inside the
    // 32-entry arrays.
    return std::clamp(GetChannelCount(), 0, kMaxChannels);
}

int DeviceRecord::RecordChannelBound() const {
    return std::clamp(record_.channelCount, 0, kMaxChannels);
}

int DeviceRecord::ReadFlag(const FlagArray& flags, int ch) const {
    if (ch < 0 || ch >= FlagChannelBound()) return 0;
    return flags[static_cast<std::size_t>(ch)].load();
}

void DeviceRecord::WriteFlag(FlagArray& flags, int ch, int value) {
    if (ch < 0 || ch >= FlagChannelBound()) return;
    flags[static_cast<std::size_t>(ch)].store(value);
}

}  // namespace kv
