#pragma once
// The fixed records that the platform server and the account dialogs exchange. Texts are
// zero-terminated inside their arrays; decoding forces the terminator, so a server text that
// fills its array is cut by one byte rather than read past.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// One camera channel known to the platform (device list and device search replies).
struct _stPltDeviceRecord {
    static constexpr std::size_t kSize = 120;

    std::array<char, 16> deviceNumber{};     // 0
    std::array<char, 32> channelName{};      // 16
    std::array<char, 32> address{};          // 48 (area key in the account dialogs)
    std::uint32_t port = 0;                  // 80: low 16 bits the port; 0 = unused record
    std::uint8_t channelCount = 0;           // 84
    std::array<std::uint8_t, 3> reserved{};  // 85
    std::array<char, 32> deviceName{};       // 88 (area name in the account dialogs)

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.deviceNumber);
        io.Field(b + 16, v.channelName);
        io.Field(b + 48, v.address);
        io.Field(b + 80, v.port);
        io.Field(b + 84, v.channelCount);
        io.Field(b + 85, v.reserved);
        io.Field(b + 88, v.deviceName);
    }
    bool operator==(const _stPltDeviceRecord&) const = default;
};

// One user group. Requests carry the operation at 0; received groups are built from the
// 40-byte list entries.
struct _stPltGroupRecord {
    static constexpr std::size_t kSize = 1072;
    static constexpr int kMaxDeviceEntries = 128;

    std::uint32_t operation = 0;                                         // 0: 0 add, 1 update, 2 delete
    std::uint32_t groupId = 0;                                           // 4
    std::array<char, 32> name{};                                         // 8
    std::uint32_t rights = 0;                                            // 40
    std::uint16_t partIndex = 0;                                         // 44
    std::uint16_t entryCount = 0;                                        // 46
    std::array<std::array<char, 8>, kMaxDeviceEntries> deviceEntries{};  // 48: not terminated at 8

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.operation);
        io.Field(b + 4, v.groupId);
        io.Field(b + 8, v.name);
        io.Field(b + 40, v.rights);
        io.Field(b + 44, v.partIndex);
        io.Field(b + 46, v.entryCount);
        io.Field(b + 48, v.deviceEntries);
    }
    bool operator==(const _stPltGroupRecord&) const = default;
};

// One platform user. It carries the user's password in clear (the server's format): never log
// or show it.
struct _stPltUserRecord {
    static constexpr std::size_t kSize = 64;

    std::uint32_t groupId = 0;         // 0
    std::uint32_t userId = 0;          // 4
    std::uint32_t operation = 0;       // 8: 0 add, 1 update, 2 delete
    std::array<char, 16> name{};       // 12
    std::array<char, 16> password{};   // 28
    std::array<char, 16> groupName{};  // 44
    std::uint32_t rights = 0;          // 60

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.groupId);
        io.Field(b + 4, v.userId);
        io.Field(b + 8, v.operation);
        io.Field(b + 12, v.name);
        io.Field(b + 28, v.password);
        io.Field(b + 44, v.groupName);
        io.Field(b + 60, v.rights);
    }
    bool operator==(const _stPltUserRecord&) const = default;
};

namespace kv {

// Group list entry size: u32 id, char[32] name, u32 value.
constexpr std::size_t kPltGroupEntrySize = 40;

void EncodePltDeviceRecord(const _stPltDeviceRecord& r, std::span<std::uint8_t> out);
void EncodePltGroupRecord(const _stPltGroupRecord& r, std::span<std::uint8_t> out);
void EncodePltUserRecord(const _stPltUserRecord& r, std::span<std::uint8_t> out);

// False (record untouched) on short input. Text fields come back terminated.
bool DecodePltDeviceRecord(std::span<const std::uint8_t> in, _stPltDeviceRecord& r);
bool DecodePltGroupRecord(std::span<const std::uint8_t> in, _stPltGroupRecord& r);
bool DecodePltUserRecord(std::span<const std::uint8_t> in, _stPltUserRecord& r);
// A 40-byte group list entry as a zeroed group record with id, name and value filled in.
bool DecodePltGroupEntry(std::span<const std::uint8_t> in, _stPltGroupRecord& r);

}  // namespace kv
