/*
 * Turns the maker's fixed-layout records into bytes and back, each through the shared layout
 * codec: encoders give an array of the record's kSize, decoders give nullopt when the bytes do not
 * decode. Also formats an IPv4 value as zero-padded dotted text.
 */
#include "sdk/klydecodekit/KlyRecords.h"

#include <algorithm>

#include "wire/Ipv4Address.h"

#include <cstdio>

#include "wire/LayoutCodec.h"

namespace kv {

namespace {
// The value starts zero-initialised, and nullopt is returned whenever DecodeLayout reports
// failure.
template <class T>
std::optional<T> Decode(std::span<const std::uint8_t> in) {
    T value{};
    if (!DecodeLayout(in, value)) return std::nullopt;
    return value;
}
}  // namespace

std::array<std::uint8_t, KlyRealPlayRequest::kSize> EncodeRealPlayRequest(const KlyRealPlayRequest& r) {
    return EncodeToArray(r);
}
std::optional<KlyRealPlayRequest> DecodeRealPlayRequest(std::span<const std::uint8_t> in) {
    return Decode<KlyRealPlayRequest>(in);
}
std::array<std::uint8_t, KlyUpdateRequest::kSize> EncodeUpdateRequest(const KlyUpdateRequest& r) {
    return EncodeToArray(r);
}
std::optional<KlyUpdateRequest> DecodeUpdateRequest(std::span<const std::uint8_t> in) {
    return Decode<KlyUpdateRequest>(in);
}
std::array<std::uint8_t, KlyPieceHeader::kSize> EncodePieceHeader(const KlyPieceHeader& h) {
    return EncodeToArray(h);
}
std::optional<KlyPieceHeader> DecodePieceHeader(std::span<const std::uint8_t> in) {
    return Decode<KlyPieceHeader>(in);
}
std::array<std::uint8_t, KlySearchRecord::kSize> EncodeSearchRecord(const KlySearchRecord& r) {
    return EncodeToArray(r);
}
std::optional<KlySearchRecord> DecodeSearchRecord(std::span<const std::uint8_t> in) {
    return Decode<KlySearchRecord>(in);
}

std::array<std::uint8_t, KlyRecSearch::kSize> EncodeRecSearch(const KlyRecSearch& r) {
    return EncodeToArray(r);
}
std::optional<KlyRecSearch> DecodeRecSearch(std::span<const std::uint8_t> in) {
    return Decode<KlyRecSearch>(in);
}
std::array<std::uint8_t, KlyRecFile::kSize> EncodeRecFile(const KlyRecFile& r) {
    return EncodeToArray(r);
}
std::optional<KlyRecFile> DecodeRecFile(std::span<const std::uint8_t> in) {
    return Decode<KlyRecFile>(in);
}
std::array<std::uint8_t, KlyPlayCommand::kSize> EncodePlayCommand(const KlyPlayCommand& c) {
    return EncodeToArray(c);
}
std::optional<KlyPlayCommand> DecodePlayCommand(std::span<const std::uint8_t> in) {
    return Decode<KlyPlayCommand>(in);
}

// The array starts zeroed, so even the longest dotted form, 15 characters, leaves a terminating
// zero in the 16-character field.
std::array<char, 16> HostOrderIpText(std::uint32_t value) {
    std::array<char, 16> text{};
    const std::string dotted = Ipv4Text(value);
    std::copy(dotted.begin(), dotted.end(), text.begin());
    return text;
}

}  // namespace kv
