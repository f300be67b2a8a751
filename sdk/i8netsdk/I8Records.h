#pragma once
// Records exchanged with the I8 library, byte-exact and little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kv::i8 {

// A camera found by discovery. The library hands 468 bytes; the model text runs from 404 to
// the first zero byte.
struct I8DiscoveryRecord {
    static constexpr std::size_t kSize = 468;
    std::string ip;                     // 0, 16 bytes
    std::string mask;                   // 16, 16 bytes
    std::string gateway;                // 32, 16 bytes
    std::array<std::uint8_t, 6> mac{};  // 80
    std::uint16_t controlPort = 0;      // 300
    std::uint16_t mediaPort = 0;        // 302
    std::array<char, 48> name{};        // 308, copied as 48 raw bytes
    std::string model;                  // 404, zero-terminated
};
std::array<std::uint8_t, I8DiscoveryRecord::kSize> EncodeDiscoveryRecord(const I8DiscoveryRecord& rec);
I8DiscoveryRecord DecodeDiscoveryRecord(std::span<const std::uint8_t, I8DiscoveryRecord::kSize> in);

// The network change of a found camera, 468 bytes, zero but for these fields.
struct I8ModifyRecord {
    static constexpr std::size_t kSize = 468;
    std::array<char, 16> ip{};        // 0
    std::array<char, 16> gateway{};   // 32
    std::array<char, 16> mac{};       // 80: MAC text, first 16 characters
    std::uint16_t controlPort = 0;    // 300
    std::uint16_t mediaPort = 0;      // 302
    std::array<char, 48> name{};      // 308
    std::array<char, 32> user{};      // 356
    std::array<char, 16> password{};  // 388
    std::array<char, 32> model{};     // 404
};
std::array<std::uint8_t, I8ModifyRecord::kSize> EncodeModifyRecord(const I8ModifyRecord& rec);
I8ModifyRecord DecodeModifyRecord(std::span<const std::uint8_t, I8ModifyRecord::kSize> in);

// Live-video client record, 16 bytes: u32 SDK channel (ch + 1), u32 link mode (bit 31 = sub
// stream), u32 window, u32 0.
struct I8ClientInfo {
    static constexpr std::size_t kSize = 16;
    std::uint32_t channel = 0;
    std::uint32_t linkMode = 0;
    std::uint32_t window = 0;
    bool operator==(const I8ClientInfo&) const = default;
};
std::array<std::uint8_t, I8ClientInfo::kSize> EncodeClientInfo(const I8ClientInfo& info);
I8ClientInfo DecodeClientInfo(std::span<const std::uint8_t, I8ClientInfo::kSize> in);

// What the login fills: serial text at 0 (48 bytes), u8 channel count at 48.
struct I8DeviceInfo {
    static constexpr std::size_t kSize = 64;
};

}  // namespace kv::i8
