#pragma once
// The 144-byte description of one recording found on a device. The platform's decode kit
// delivers the same record to the playback dialog, so the layout is fixed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct _stRemoteFileInfo {
    static constexpr std::size_t kSize = 144;
    // Engines copy at most this much of a vendor's name field.
    static constexpr std::size_t kNameCopy = 100;

    std::array<char, 128> fileName{};  // NUL-terminated
    std::uint8_t channel = 0;          // the number the engine plays this recording under
    std::uint8_t recordType = 0;       // the vendor's own file-type code
    std::uint16_t reserved130 = 0;
    std::uint32_t startTime = 0;  // seconds since 1970-01-01 00:00 UTC
    std::uint32_t endTime = 0;
    std::uint32_t fileSize = 0;

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.fileName);
        io.Field(b + 128, v.channel);
        io.Field(b + 129, v.recordType);
        io.Field(b + 130, v.reserved130);
        io.Field(b + 132, v.startTime);
        io.Field(b + 136, v.endTime);
        io.Field(b + 140, v.fileSize);
    }
    bool operator==(const _stRemoteFileInfo&) const = default;

    // Copies a vendor's name field of fieldSize bytes: up to its first NUL, at most 100 bytes,
    // never reading past the field. The rest of the name stays 0.
    void SetNameFromVendor(const char* field, std::size_t fieldSize);
};

// The file callback: (record, channel number, user value). The record lives only for the call.
using RemoteFileCallback = void (*)(const _stRemoteFileInfo* record, int channel, void* user);

namespace kv::remote {

std::array<std::uint8_t, _stRemoteFileInfo::kSize> EncodeRemoteFileInfo(const _stRemoteFileInfo& info);
// Nothing for fewer than 144 bytes; the name is forced to end in a terminator.
std::optional<_stRemoteFileInfo> DecodeRemoteFileInfo(std::span<const std::uint8_t> bytes);

}  // namespace kv::remote
