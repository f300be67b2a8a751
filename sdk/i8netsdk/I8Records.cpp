/*
 * Packs and unpacks the discovery, modify and client-info records at fixed byte offsets. Variable
 * text goes through the bounded text helpers, while fixed char arrays are copied byte for byte.
 * Every encoder starts from a zeroed array, so gaps between fields stay 0.
 */
#include "sdk/i8netsdk/I8Records.h"

#include <algorithm>
#include <cstring>

#include "sdk/simvendor/SimRecordBytes.h"

namespace kv::i8 {

namespace {

using sim::rec::GetText;
using sim::rec::GetU16;
using sim::rec::GetU32;
using sim::rec::PutText;
using sim::rec::PutU16;
using sim::rec::PutU32;
// Copies all N bytes with no terminator handling, so a full-length name with no trailing zero
// survives the round trip unchanged.
template <std::size_t N>
void PutRaw(std::uint8_t* p, const std::array<char, N>& a) {
    std::memcpy(p, a.data(), N);
}
template <std::size_t N>
void GetRaw(const std::uint8_t* p, std::array<char, N>& a) {
    std::memcpy(a.data(), p, N);
}

}  // namespace

// Gaps stay 0, for example bytes 48-80 between gateway and mac, 86-300 after the 6-byte mac, and
// 304-308 between the ports and name.
std::array<std::uint8_t, I8DiscoveryRecord::kSize> EncodeDiscoveryRecord(const I8DiscoveryRecord& rec) {
    std::array<std::uint8_t, I8DiscoveryRecord::kSize> out{};
    PutText(out.data() + 0, rec.ip, 16);
    PutText(out.data() + 16, rec.mask, 16);
    PutText(out.data() + 32, rec.gateway, 16);
    // Encode copies the whole mac array while decode reads back exactly 6 bytes from offset 80, so
    // the two agree only while mac holds 6 bytes.
    std::copy(rec.mac.begin(), rec.mac.end(), out.begin() + 80);
    PutU16(out.data() + 300, rec.controlPort);
    PutU16(out.data() + 302, rec.mediaPort);
    PutRaw(out.data() + 308, rec.name);
    // model runs to the end of the record, with a width of kSize - 404, so its room grows or
    // shrinks with kSize.
    PutText(out.data() + 404, rec.model, I8DiscoveryRecord::kSize - 404);
    return out;
}

I8DiscoveryRecord DecodeDiscoveryRecord(std::span<const std::uint8_t, I8DiscoveryRecord::kSize> in) {
    I8DiscoveryRecord rec;
    rec.ip = GetText(in.data(), 16);
    rec.mask = GetText(in.data() + 16, 16);
    rec.gateway = GetText(in.data() + 32, 16);
    std::copy_n(in.begin() + 80, 6, rec.mac.begin());
    rec.controlPort = GetU16(in.data() + 300);
    rec.mediaPort = GetU16(in.data() + 302);
    GetRaw(in.data() + 308, rec.name);
    rec.model = GetText(in.data() + 404, I8DiscoveryRecord::kSize - 404);
    return rec;
}

// Every field here is written raw at its own offset, including user at 356 and password at 388.
// Unlike the discovery record, it carries no mask.
std::array<std::uint8_t, I8ModifyRecord::kSize> EncodeModifyRecord(const I8ModifyRecord& rec) {
    std::array<std::uint8_t, I8ModifyRecord::kSize> out{};
    PutRaw(out.data() + 0, rec.ip);
    PutRaw(out.data() + 32, rec.gateway);
    PutRaw(out.data() + 80, rec.mac);
    PutU16(out.data() + 300, rec.controlPort);
    PutU16(out.data() + 302, rec.mediaPort);
    PutRaw(out.data() + 308, rec.name);
    PutRaw(out.data() + 356, rec.user);
    PutRaw(out.data() + 388, rec.password);
    PutRaw(out.data() + 404, rec.model);
    return out;
}

I8ModifyRecord DecodeModifyRecord(std::span<const std::uint8_t, I8ModifyRecord::kSize> in) {
    I8ModifyRecord rec;
    GetRaw(in.data() + 0, rec.ip);
    GetRaw(in.data() + 32, rec.gateway);
    GetRaw(in.data() + 80, rec.mac);
    rec.controlPort = GetU16(in.data() + 300);
    rec.mediaPort = GetU16(in.data() + 302);
    GetRaw(in.data() + 308, rec.name);
    GetRaw(in.data() + 356, rec.user);
    GetRaw(in.data() + 388, rec.password);
    GetRaw(in.data() + 404, rec.model);
    return rec;
}

// Three u32 values at offsets 0, 4 and 8: channel, link mode and window.
std::array<std::uint8_t, I8ClientInfo::kSize> EncodeClientInfo(const I8ClientInfo& info) {
    std::array<std::uint8_t, I8ClientInfo::kSize> out{};
    PutU32(out.data(), info.channel);
    PutU32(out.data() + 4, info.linkMode);
    PutU32(out.data() + 8, info.window);
    return out;
}

I8ClientInfo DecodeClientInfo(std::span<const std::uint8_t, I8ClientInfo::kSize> in) {
    // Brace initialization follows member order, so channel, linkMode and window must stay
    // declared in that order for the offsets to land on the right fields.
    return {GetU32(in.data()), GetU32(in.data() + 4), GetU32(in.data() + 8)};
}

}  // namespace kv::i8
