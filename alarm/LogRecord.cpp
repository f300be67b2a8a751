/*
 * Encodes a LogRecord into its fixed 120-byte layout and decodes it back. The field offsets are
 * fixed here and checked at compile time against the header's field sizes.
 */
#include "alarm/LogRecord.h"

#include "platform/Text.h"

namespace {

constexpr std::size_t kTimeOffset = 0;
constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kAddressOffset = 68;
constexpr std::size_t kChannelOffset = 116;
constexpr std::size_t kKindOffset = 117;
static_assert(kNameOffset + LogRecord::kNameField == kAddressOffset);
static_assert(kAddressOffset + LogRecord::kAddressField == kChannelOffset);
// Bytes 118 and 119 follow the kind byte, and Encode leaves them zero.
static_assert(kKindOffset + 1 + 2 == LogRecord::kSize);

}  // namespace

LogRecord::Bytes LogRecord::Encode() const {
    Bytes out{};
    for (int i = 0; i < 4; ++i)
        out[kTimeOffset + i] = static_cast<unsigned char>(time >> (8 * i));
    kv::CopyToField(reinterpret_cast<char*>(out.data() + kNameOffset), kNameField, name);
    kv::CopyToField(reinterpret_cast<char*>(out.data() + kAddressOffset), kAddressField, address);
    out[kChannelOffset] = channel;
    out[kKindOffset] = kind;
    return out;
}

std::optional<LogRecord> LogRecord::Decode(const unsigned char* data, std::size_t size) {
    // Bytes past the first 120 are ignored; only a null pointer or a short buffer fails.
    if (!data || size < kSize) return std::nullopt;
    LogRecord r;
    for (int i = 0; i < 4; ++i)
        r.time |= static_cast<std::uint32_t>(data[kTimeOffset + i]) << (8 * i);
    // Files written by earlier versions hold names in the legacy code page (GBK).
    r.name = kv::DecodeLegacyText(
        kv::FieldToString(reinterpret_cast<const char*>(data + kNameOffset), kNameField));
    r.address = kv::DecodeLegacyText(
        kv::FieldToString(reinterpret_cast<const char*>(data + kAddressOffset), kAddressField));
    r.channel = data[kChannelOffset];
    r.kind = data[kKindOffset];
    return r;
}
