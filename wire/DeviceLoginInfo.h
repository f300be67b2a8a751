/*
 * Holds the decoded login record as fixed-size fields, with trailing comments giving their byte
 * offsets, and a Layout template that lists the same offsets from a base b for the layout codec.
 * EncodeLoginInfo and DecodeLoginInfo run that list, so the wire form comes from Layout alone and
 * struct padding plays no part. The trailing offset comments and Layout must agree whenever a
 * field is added or moved.
 */
#pragma once
// The persistent login record of a device: the body of every "device.dat" entry and what the
// maker's device library receives at login. Decoded form plus its byte-exact codec.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct _stDeviceLoginInfo {
    // Ends where status ends: 2648 + 4 = 2652.
    static constexpr std::size_t kSize = 2652;
    // Matches the 32 entries of channelNames and of each per-channel byte array.
    static constexpr int kChannelSlots = 32;

    std::int32_t deviceId = 0;                            // 0
    std::int32_t loginNetMode = 0;                        // 4
    std::int32_t channelCount = 0;                        // 8
    std::array<char, 32> address{};                       // 12
    std::array<char, 32> address2{};                      // 44
    std::array<std::uint8_t, 32> reserved76{};            // 76
    std::uint16_t controlPort = 0;                        // 108
    std::uint16_t mediaPort = 0;                          // 110
    std::array<char, 8> userName{};                       // 112
    std::array<char, 8> password{};                       // 120
    std::array<std::uint8_t, 3> reserved128{};            // 128 (byte 130 cleared on load)
    std::uint8_t loginType = 0;                           // 131
    std::uint8_t vendorType = 0;                          // 132
    std::array<std::uint8_t, 3> reserved133{};            // 133
    std::array<char, 32> platformDevNum{};                // 136
    std::array<std::uint8_t, 16> playExtra{};             // 168
    std::array<char, 64> name{};                          // 184
    // 32 names of 64 chars, 2048 bytes, running from 248 to 2295.
    std::array<std::array<char, 64>, 32> channelNames{};  // 248
    // This array and the next two hold one byte per channel slot, 32 in all, whatever channelCount
    // says.
    std::array<std::uint8_t, 32> channelPlaying{};        // 2296
    std::array<std::uint8_t, 32> channelStream{};         // 2328
    std::array<std::uint8_t, 32> channelRecording{};      // 2360
    // Pads the record from 2392 to 2648, where status begins.
    std::array<std::uint8_t, 256> reserved2392{};         // 2392
    std::int32_t status = 0;                              // 2648

    // b is the record's start within a larger buffer, so the same list can place it at any offset.
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.deviceId);
        io.Field(b + 4, v.loginNetMode);
        io.Field(b + 8, v.channelCount);
        io.Field(b + 12, v.address);
        io.Field(b + 44, v.address2);
        io.Field(b + 76, v.reserved76);
        io.Field(b + 108, v.controlPort);
        io.Field(b + 110, v.mediaPort);
        io.Field(b + 112, v.userName);
        io.Field(b + 120, v.password);
        io.Field(b + 128, v.reserved128);
        io.Field(b + 131, v.loginType);
        io.Field(b + 132, v.vendorType);
        io.Field(b + 133, v.reserved133);
        io.Field(b + 136, v.platformDevNum);
        io.Field(b + 168, v.playExtra);
        io.Field(b + 184, v.name);
        io.Field(b + 248, v.channelNames);
        io.Field(b + 2296, v.channelPlaying);
        io.Field(b + 2328, v.channelStream);
        io.Field(b + 2360, v.channelRecording);
        io.Field(b + 2392, v.reserved2392);
        io.Field(b + 2648, v.status);
    }
};

namespace kv {

void EncodeLoginInfo(const _stDeviceLoginInfo& info, std::span<std::uint8_t> out);
// False (info untouched) when fewer than 2652 bytes are given.
bool DecodeLoginInfo(std::span<const std::uint8_t> in, _stDeviceLoginInfo& info);

}  // namespace kv
