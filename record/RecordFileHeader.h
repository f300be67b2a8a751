#pragma once
// The 512-byte header at the start of every recording file, decoded. Encode and Decode are the
// only places that know its byte layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct _stRecordFileHeader {
    static constexpr std::size_t kSize = 512;
    static constexpr std::size_t kDevNumSize = 16;
    static constexpr std::uint16_t kWidth = 1920;
    static constexpr std::uint16_t kHeight = 1080;

    std::uint8_t infoByte120 = 0;  // bytes 120 and 121 of the device information block, carried as is
    std::uint8_t infoByte121 = 0;
    // The recorder writes the stream's size (0 x 0 while unknown); readers take the size from
    // the stream all the same.
    std::uint16_t width = kWidth;
    std::uint16_t height = kHeight;
    std::string devNumId;          // at most 16 bytes; a 16-byte text fills the field without terminator
    std::uint32_t startTime = 0;   // seconds since 1970 UTC, low 32 bits
    std::uint32_t endTime = 0;     // equal to startTime until the file is finalised
    std::uint32_t dataLength = 0;  // 0 until the file is finalised

    std::array<std::uint8_t, kSize> Encode() const;
    // nullopt unless the first nine bytes are the terminated magic "KLYIPCFH".
    static std::optional<_stRecordFileHeader> Decode(const std::uint8_t* bytes, std::size_t size);
    // True when the nine bytes hold the terminated magic.
    static bool HasMagic(const std::uint8_t* bytes, std::size_t size);
};
