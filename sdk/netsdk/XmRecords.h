#pragma once
// Records exchanged with the XiongMai network library, little-endian, encoded field by field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kv::xm {

// One LAN search result, 240 bytes (a search fills up to 100 of them).
struct XmSearchRecord {
    static constexpr std::size_t kSize = 240;
    static constexpr std::size_t kMacOffset = 109;
    static constexpr std::size_t kMacSize = 20;

    std::string hostName;                   // bytes 0-31
    std::array<std::uint8_t, 4> ip{};       // 64, first octet first
    std::array<std::uint8_t, 4> mask{};     // 68
    std::array<std::uint8_t, 4> gateway{};  // 72
    std::uint16_t mediaPort = 0;            // 76
    std::uint16_t controlPort = 0;          // 80
    std::uint32_t value84 = 0;              // 84 (the web port)
    std::uint32_t value88 = 0;              // 88 (the channel count)
    std::array<char, kMacSize> mac{};       // 109-128, as the device sends it (not always terminated)
};

void EncodeSearchRecord(const XmSearchRecord& rec, std::span<std::uint8_t, XmSearchRecord::kSize> out);
XmSearchRecord DecodeSearchRecord(std::span<const std::uint8_t, XmSearchRecord::kSize> in);

// Login information the library fills at login: the channel total is the sum of the two
// counts (analogue channels at 288, network channels at 324).
struct XmLoginInfo {
    static constexpr std::size_t kSize = 428;
    static constexpr std::size_t kChannelsOffset = 288;
    static constexpr std::size_t kExtraChannelsOffset = 324;
};
std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at);
void WriteU32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t v);

// Live-video client record, 20 bytes: u32 channel (0-based), u32 stream kind, u32 0, 8 bytes 0.
struct XmClientInfo {
    static constexpr std::size_t kSize = 20;
    std::uint32_t channel = 0;
    std::uint32_t streamKind = 0;
};
std::array<std::uint8_t, XmClientInfo::kSize> EncodeClientInfo(const XmClientInfo& info);
XmClientInfo DecodeClientInfo(std::span<const std::uint8_t, XmClientInfo::kSize> in);

// Between the adapter and the library only (never stored or sent): native pointers.
struct XmStreamItem {
    std::uint32_t frameKind = 0;  // kItemKeyPicture, kItemAudio, kItemPicture
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t value36 = 0;
    std::uint32_t value40 = 0;
};

struct XmAlarmItem {
    std::uint32_t channel = 0;
    std::uint32_t eventKind = 0;  // 0 input, 4 motion, 5 video loss, 6 blind, 9 storage ...
    std::uint32_t state = 1;
};

}  // namespace kv::xm
