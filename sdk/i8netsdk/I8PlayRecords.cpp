/*
 * Converts the playback records between their structs and fixed-size little-endian bytes. Each
 * call hands the work to the shared record helpers, and the time helpers are bound once to I8Time.
 */
#include "sdk/i8netsdk/I8PlayRecords.h"

#include "sdk/simvendor/NetDvrRecords.h"
#include "sdk/simvendor/SimRecordBytes.h"

namespace kv::i8 {

namespace {
// Binding the generic time codec to I8Time here lets every encoder in this file share one
// instantiation.
constexpr auto PutTime = sim::rec::PutTime<I8Time>;
constexpr auto GetTime = sim::rec::GetTime<I8Time>;
}  // namespace

void EncodeI8Time(const I8Time& t, std::span<std::uint8_t, I8Time::kSize> out) {
    PutTime(out.data(), t);
}

// The array starts zeroed, so any byte the writer skips stays 0.
std::array<std::uint8_t, I8Time::kSize> EncodeI8Time(const I8Time& t) {
    std::array<std::uint8_t, I8Time::kSize> out{};
    EncodeI8Time(t, out);
    return out;
}

I8Time DecodeI8Time(std::span<const std::uint8_t, I8Time::kSize> in) {
    return GetTime(in.data());
}

std::optional<I8Time> I8TimeFromSeconds(std::int64_t seconds) {
    return sim::rec::LocalTime<I8Time>(seconds);
}

std::optional<std::int64_t> I8TimeToSeconds(const I8Time& t) {
    return sim::rec::LocalSeconds(t);
}

// out{} zero-fills the 96 bytes, so the unnamed bytes and the tail of cardNo past its text remain
// 0 after PutFileCond.
std::array<std::uint8_t, I8FileCond::kSize> EncodeFileCond(const I8FileCond& c) {
    std::array<std::uint8_t, I8FileCond::kSize> out{};
    sim::netdvr::PutFileCond(c, out.data());
    return out;
}

// Fields the reader does not set keep the struct's defaults of 0 and empty.
I8FileCond DecodeFileCond(std::span<const std::uint8_t, I8FileCond::kSize> in) {
    I8FileCond c;
    sim::netdvr::GetFileCond(in.data(), c);
    return c;
}

std::array<std::uint8_t, I8FindData::kSize> EncodeFindData(const I8FindData& d) {
    std::array<std::uint8_t, I8FindData::kSize> out{};
    sim::netdvr::PutFoundFile(d, out.data());
    return out;
}

I8FindData DecodeFindData(std::span<const std::uint8_t, I8FindData::kSize> in) {
    I8FindData d;
    sim::netdvr::GetFoundFile(in.data(), d);
    return d;
}

std::array<std::uint8_t, I8BackupCond::kSize> EncodeBackupCond(const I8BackupCond& c) {
    std::array<std::uint8_t, I8BackupCond::kSize> out{};
    sim::netdvr::PutBackupCond(c, out.data());
    return out;
}

I8BackupCond DecodeBackupCond(std::span<const std::uint8_t, I8BackupCond::kSize> in) {
    I8BackupCond c;
    sim::netdvr::GetBackupCond(in.data(), c);
    return c;
}

}  // namespace kv::i8
