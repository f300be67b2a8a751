#pragma once
// The 504-byte information block of the maker's devices. Only a few fields mean something to
// the rest of the program; everything else belongs to the maker's library and passes through.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct _stDeviceInfoBlock {
    static constexpr std::size_t kSize = 504;
    static constexpr std::size_t kDevNumOffset = 4;
    static constexpr std::size_t kDevNumMax = 32;
    static constexpr std::size_t kVersionOffset = 64;
    static constexpr std::size_t kVersionMax = 32;
    // The device's alarm input (sensor) count, as the library fills it in; 0: not reported.
    static constexpr std::size_t kAlarmInputsOffset = 25;

    std::array<std::uint8_t, kSize> bytes{};

    // The block carried by messages 8 and 9; nothing when the text is shorter than a block.
    static std::optional<_stDeviceInfoBlock> FromBytes(std::span<const std::uint8_t> in);

    // Device-number text at byte 4 and version text at byte 64, each up to its terminator.
    std::string DevNumText() const;
    std::string VersionText() const;
    std::uint8_t At(std::size_t offset) const { return offset < kSize ? bytes[offset] : 0; }
    int AlarmInputCount() const { return At(kAlarmInputsOffset); }
    bool operator==(const _stDeviceInfoBlock&) const = default;
};
