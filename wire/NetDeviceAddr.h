#pragma once
// One device found by a LAN search, whatever its vendor: the record each library hands to the
// search callback.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct _stNetDeviceAddr {
    static constexpr std::size_t kSize = 252;

    std::array<char, 20> mac{};                   // 0
    std::array<char, 32> ip{};                    // 20
    std::array<char, 20> mask{};                  // 52
    std::array<char, 20> gateway{};               // 72
    std::uint16_t controlPort = 0;                // 92
    std::uint16_t mediaPort = 0;                  // 94
    std::array<std::uint32_t, 2> vendorValues{};  // 96 (XiongMai only; nobody reads them)
    std::array<char, 44> name{};                  // 104
    std::uint32_t deviceKind = 0;                 // 148 (maker's library only)
    std::uint32_t vendorType = 0;                 // 152
    std::uint32_t channelCount = 0;               // 156
    std::array<char, 24> makerText{};             // 160
    std::array<char, 68> identifier{};            // 184

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.mac);
        io.Field(b + 20, v.ip);
        io.Field(b + 52, v.mask);
        io.Field(b + 72, v.gateway);
        io.Field(b + 92, v.controlPort);
        io.Field(b + 94, v.mediaPort);
        io.Field(b + 96, v.vendorValues[0]);
        io.Field(b + 100, v.vendorValues[1]);
        io.Field(b + 104, v.name);
        io.Field(b + 148, v.deviceKind);
        io.Field(b + 152, v.vendorType);
        io.Field(b + 156, v.channelCount);
        io.Field(b + 160, v.makerText);
        io.Field(b + 184, v.identifier);
    }
    bool operator==(const _stNetDeviceAddr&) const = default;
};

// Found-device callback: the record is valid only during the call.
using NetDeviceSearchFunc = void (*)(const _stNetDeviceAddr* record, void* user);

namespace kv {

std::array<std::uint8_t, _stNetDeviceAddr::kSize> EncodeNetDeviceAddr(const _stNetDeviceAddr& rec);
bool DecodeNetDeviceAddr(std::span<const std::uint8_t> in, _stNetDeviceAddr& rec);

// MAC text of six bytes: "%02x" joined by the separator ('.' for the maker's library,
// ':' for I8 and LangChi).
std::array<char, 20> FormatMacText(const std::array<std::uint8_t, 6>& mac, char separator);

}  // namespace kv
