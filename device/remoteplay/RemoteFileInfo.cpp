/*
 * Fills a found record's name from a vendor field, and moves the record to and from its 144-byte
 * form through the layout codec.
 */
#include "device/remoteplay/RemoteFileInfo.h"

#include <algorithm>
#include <cstring>

#include "wire/LayoutCodec.h"

void _stRemoteFileInfo::SetNameFromVendor(const char* field, std::size_t fieldSize) {
    fileName.fill(0);
    if (!field) return;
    // strnlen scans at most the smaller of the field size and 100 bytes. A field without a NUL
    // therefore copies 100 bytes, and the 128-byte name keeps a terminator.
    const std::size_t n = strnlen(field, std::min(fieldSize, kNameCopy));
    std::memcpy(fileName.data(), field, n);
}

namespace kv::remote {

std::array<std::uint8_t, _stRemoteFileInfo::kSize> EncodeRemoteFileInfo(const _stRemoteFileInfo& info) {
    return EncodeToArray(info);
}

std::optional<_stRemoteFileInfo> DecodeRemoteFileInfo(std::span<const std::uint8_t> bytes) {
    _stRemoteFileInfo info;
    if (!DecodeLayout(bytes, info)) return std::nullopt;
    // Bytes from outside may lack a NUL; zeroing the last byte keeps fileName a C string.
    info.fileName.back() = 0;
    return info;
}

}  // namespace kv::remote
