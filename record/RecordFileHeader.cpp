/*
 * Packs a recording file header's fields into its fixed 512-byte image and reads them back, with
 * little-endian helpers for the integers. Decode checks the nine magic bytes through HasMagic
 * before it takes any field. Bytes that Encode does not set stay zero, byte 10 and the gaps
 * between fields among them.
 */
#include "record/RecordFileHeader.h"

#include <cstring>

#include "record/LittleEndian.h"

namespace {

constexpr char kMagic[] = "KLYIPCFH";  // eight letters and the terminator at offset 8
constexpr std::size_t kDevNumOffset = 16;
constexpr std::size_t kStartOffset = 160;
constexpr std::size_t kEndOffset = 164;
constexpr std::size_t kLengthOffset = 168;

// Length of the longest prefix of at most max bytes that ends on a UTF-8 character boundary.
std::size_t Utf8Cut(const std::string& s, std::size_t max) {
    // Backs off from `max` while the byte there is a UTF-8 continuation byte, so no character is
    // split. With max 16, a name whose bytes 15 and 16 form one two-byte character is cut to 15.
    if (s.size() <= max) return s.size();
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

}  // namespace

std::array<std::uint8_t, _stRecordFileHeader::kSize> _stRecordFileHeader::Encode() const {
    std::array<std::uint8_t, kSize> b{};
    // Copies the terminator too, so bytes 0 to 8 hold the magic and its NUL.
    std::memcpy(b.data(), kMagic, 9);
    b[9] = infoByte120;
    b[11] = infoByte121;
    kv::le::Put16(&b[12], width);
    kv::le::Put16(&b[14], height);
    // A name of exactly 16 bytes leaves no NUL in the field; Decode's strnlen bound covers that.
    std::memcpy(&b[kDevNumOffset], devNumId.data(), Utf8Cut(devNumId, kDevNumSize));
    kv::le::Put32(&b[kStartOffset], startTime);
    kv::le::Put32(&b[kEndOffset], endTime);
    kv::le::Put32(&b[kLengthOffset], dataLength);
    return b;
}

bool _stRecordFileHeader::HasMagic(const std::uint8_t* bytes, std::size_t size) {
    return bytes && size >= 9 && std::memcmp(bytes, kMagic, 9) == 0;
}

std::optional<_stRecordFileHeader> _stRecordFileHeader::Decode(const std::uint8_t* bytes, std::size_t size) {
    // Fewer than 512 bytes are refused, so a header read short from a file fails here.
    if (size < kSize || !HasMagic(bytes, size)) return std::nullopt;
    _stRecordFileHeader h;
    h.infoByte120 = bytes[9];
    h.infoByte121 = bytes[11];
    h.width = kv::le::U16(&bytes[12]);
    h.height = kv::le::U16(&bytes[14]);
    const char* dev = reinterpret_cast<const char*>(&bytes[kDevNumOffset]);
    // strnlen stops at the first NUL or after 16 bytes, matching how Encode fills the field.
    h.devNumId.assign(dev, strnlen(dev, kDevNumSize));
    h.startTime = kv::le::U32(&bytes[kStartOffset]);
    h.endTime = kv::le::U32(&bytes[kEndOffset]);
    h.dataLength = kv::le::U32(&bytes[kLengthOffset]);
    return h;
}
