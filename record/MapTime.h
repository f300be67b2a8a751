#pragma once
// One entry of the time index at the end of a finalised recording file: when the writer got a
// key packet and how many stream bytes it had been handed by then (that packet included).
#include <array>
#include <cstddef>
#include <cstdint>

struct _MapTime {
    static constexpr std::size_t kSize = 16;

    std::uint64_t time = 0;       // seconds since 1970 UTC
    std::uint32_t byteCount = 0;  // the writer's stream byte count right after the key packet

    std::array<std::uint8_t, kSize> Encode() const;
    static _MapTime Decode(const std::uint8_t* bytes);  // reads kSize bytes
};
