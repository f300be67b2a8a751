/*
 * Converts HikTime and the find, play, download and backup conditions to and from fixed-size byte
 * records. Times and the find and backup records go through the shared record helpers. Play and
 * download conditions are packed here at fixed offsets, each into a zeroed array, so bytes that no
 * field covers stay zero. Each of these two decoders reads exactly the offsets its encoder writes.
 */
#include "sdk/hcnetsdk/HikPlayRecords.h"

#include "sdk/simvendor/NetDvrRecords.h"
#include "sdk/simvendor/SimRecordBytes.h"

namespace kv::hik {

namespace {
using sim::rec::GetU32;
using sim::rec::PutU32;
// These aliases bind the time helpers to HikTime, so the calls below need no template argument.
constexpr auto PutTime = sim::rec::PutTime<HikTime>;
constexpr auto GetTime = sim::rec::GetTime<HikTime>;
}  // namespace

void EncodeHikTime(const HikTime& t, std::span<std::uint8_t, HikTime::kSize> out) {
    PutTime(out.data(), t);
}

HikTime DecodeHikTime(std::span<const std::uint8_t, HikTime::kSize> in) {
    return GetTime(in.data());
}

// The seconds are read as local time; the result is empty when the helper cannot represent them.
std::optional<HikTime> HikTimeFromSeconds(std::int64_t seconds) {
    return sim::rec::LocalTime<HikTime>(seconds);
}

// Inverse of HikTimeFromSeconds, also in local time; empty when the helper rejects the time.
std::optional<std::int64_t> HikTimeToSeconds(const HikTime& t) {
    return sim::rec::LocalSeconds(t);
}

std::array<std::uint8_t, HikFileCond::kSize> EncodeFileCond(const HikFileCond& c) {
    // Value-initialised, so every byte the helper does not write is zero.
    std::array<std::uint8_t, HikFileCond::kSize> out{};
    sim::netdvr::PutFileCond(c, out.data());
    return out;
}

HikFileCond DecodeFileCond(std::span<const std::uint8_t, HikFileCond::kSize> in) {
    HikFileCond c;
    sim::netdvr::GetFileCond(in.data(), c);
    return c;
}

std::array<std::uint8_t, HikFindData::kSize> EncodeFindData(const HikFindData& d) {
    std::array<std::uint8_t, HikFindData::kSize> out{};
    sim::netdvr::PutFoundFile(d, out.data());
    return out;
}

HikFindData DecodeFindData(std::span<const std::uint8_t, HikFindData::kSize> in) {
    HikFindData d;
    sim::netdvr::GetFoundFile(in.data(), d);
    return d;
}

std::array<std::uint8_t, HikPlayCond::kSize> EncodePlayCond(const HikPlayCond& c) {
    std::array<std::uint8_t, HikPlayCond::kSize> out{};
    // Channel, begin, end, window and draw flag sit at fixed offsets; the bytes between them stay
    // zero.
    PutU32(out.data() + 40, c.channel);
    PutTime(out.data() + 76, c.begin);
    PutTime(out.data() + 100, c.end);
    PutU32(out.data() + 124, c.window);
    out[128] = c.drawFrame;
    return out;
}

// Reads only the offsets EncodePlayCond writes; all other input bytes are ignored.
HikPlayCond DecodePlayCond(std::span<const std::uint8_t, HikPlayCond::kSize> in) {
    const std::uint8_t* p = in.data();
    HikPlayCond c;
    c.channel = GetU32(p + 40);
    c.begin = GetTime(p + 76);
    c.end = GetTime(p + 100);
    c.window = GetU32(p + 124);
    c.drawFrame = p[128];
    return c;
}

std::array<std::uint8_t, HikDownloadCond::kSize> EncodeDownloadCond(const HikDownloadCond& c) {
    std::array<std::uint8_t, HikDownloadCond::kSize> out{};
    // Here the channel opens the record, and the start and stop times follow it at 4 and 28, 24
    // bytes apart, with the draw flag at 52.
    PutU32(out.data(), c.channel);
    PutTime(out.data() + 4, c.start);
    PutTime(out.data() + 28, c.stop);
    out[52] = c.drawFrame;
    return out;
}

// Mirrors the offsets of EncodeDownloadCond, so a round trip keeps channel, times and draw flag.
HikDownloadCond DecodeDownloadCond(std::span<const std::uint8_t, HikDownloadCond::kSize> in) {
    const std::uint8_t* p = in.data();
    HikDownloadCond c;
    c.channel = GetU32(p);
    c.start = GetTime(p + 4);
    c.stop = GetTime(p + 28);
    c.drawFrame = p[52];
    return c;
}

std::array<std::uint8_t, HikBackupCond::kSize> EncodeBackupCond(const HikBackupCond& c) {
    std::array<std::uint8_t, HikBackupCond::kSize> out{};
    sim::netdvr::PutBackupCond(c, out.data());
    return out;
}

HikBackupCond DecodeBackupCond(std::span<const std::uint8_t, HikBackupCond::kSize> in) {
    HikBackupCond c;
    sim::netdvr::GetBackupCond(in.data(), c);
    return c;
}

}  // namespace kv::hik
