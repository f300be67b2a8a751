#pragma once
// One entry of the daily log file: 120 bytes, little-endian, records back to back with no
// header (the record count is the file size divided by 120).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Kinds of daily-log records.
enum LogKind : std::uint8_t {
    LOG_KIND_NONE = 0,  // readers skip it
    LOG_KIND_VIDEO_LOSS = 1,
    LOG_KIND_SENSOR_ALARM = 2,
    LOG_KIND_MOTION = 3,
    LOG_KIND_OPERATE_ERROR = 4,
    LOG_KIND_INIT_ERROR = 5,
    LOG_KIND_SERVICE_ERROR = 6,
    LOG_KIND_LOGIN = 8,  // channel byte 1 login, 0 logout
    LOG_KIND_CONNECTED = 9,
    LOG_KIND_DISCONNECTED = 10,
};

struct LogRecord {
    static constexpr std::size_t kSize = 120;
    static constexpr std::size_t kNameField = 64;
    static constexpr std::size_t kAddressField = 48;

    std::uint32_t time = 0;  // seconds since 1970 UTC, low 32 bits
    std::string name;        // device display name, or the operator's name for login records
    std::string address;     // device address; empty for login records
    std::uint8_t channel = 0;
    std::uint8_t kind = LOG_KIND_NONE;

    using Bytes = std::array<unsigned char, kSize>;

    // Names longer than their fields are cut on a character boundary (63 and 47 bytes).
    Bytes Encode() const;
    // Nullopt when fewer than 120 bytes are given. Names that are not UTF-8 are read as GBK.
    static std::optional<LogRecord> Decode(const unsigned char* data, std::size_t size);
};
