// The records the Hikvision library exchanges for remote playback, pinned byte by byte against
// fixtures written from their tables, and the local calendar fields they carry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "sdk/hcnetsdk/HikPlayRecords.h"
#include "support/TestUtil.h"

using namespace kv::hik;

namespace {

// n zero bytes, used for the reserved and padding spans of the golden records.
std::string Z(std::size_t n) {
    return std::string(n, '\0');
}
// Turns an encoded array into a string, so EXPECT_EQ compares byte for byte and prints both sides
// on a mismatch.
template <std::size_t N>
std::string Bytes(const std::array<std::uint8_t, N>& a) {
    return std::string(a.begin(), a.end());
}
// A fixed-extent view over the first N bytes. The string must hold at least N bytes, which each
// test asserts on the golden size before decoding.
template <std::size_t N>
std::span<const std::uint8_t, N> View(const std::string& s) {
    return std::span<const std::uint8_t, N>(reinterpret_cast<const std::uint8_t*>(s.data()), N);
}

const HikTime kStart{2026, 12, 14, 8, 0, 0};
const HikTime kStop{2026, 12, 14, 9, 30, 15};
// The two times as their 24 bytes.
const char* kStartHex = "ea070000 0c000000 0e000000 08000000 00000000 00000000";
const char* kStopHex = "ea070000 0c000000 0e000000 09000000 1e000000 0f000000";

// The records carry local calendar fields, so each test pins TZ to a fixed zone without daylight
// saving. The conversions then give the same seconds on any host.
class HikPlayRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tz_ = std::make_unique<kvtest::ScopedEnv>("TZ", "CST-8");  // eight hours east, no daylight saving
        // The C library reads TZ only through tzset, so it is called after setting the variable
        // and again after restoring it.
        tzset();
    }
    void TearDown() override {
        tz_.reset();
        tzset();
    }
    std::unique_ptr<kvtest::ScopedEnv> tz_;
};

// The golden block is four 4-byte little-endian fields, 32 zero bytes, the two times and 64 zero
// bytes. It is checked by encoding and then decoding back.
TEST_F(HikPlayRecordsTest, SearchConditionLayout) {
    HikFileCond c;
    c.channel = 33;
    c.fileType = 0xFF;
    c.lockState = 0xFF;
    c.start = kStart;
    c.stop = kStop;
    const std::string golden = kvtest::FromHex(
                                   "21000000 # channel\n ff000000 # all types\n ff000000 # all locks\n"
                                   "00000000 # no card number") +
                               Z(32) + kvtest::FromHex(kStartHex) + kvtest::FromHex(kStopHex) + Z(64);
    // Asserted first so that View never reads past the end of golden.
    ASSERT_EQ(golden.size(), HikFileCond::kSize);
    EXPECT_EQ(Bytes(EncodeFileCond(c)), golden);
    const HikFileCond back = DecodeFileCond(View<HikFileCond::kSize>(golden));
    EXPECT_EQ(back.channel, 33u);
    EXPECT_EQ(back.start, kStart);
    EXPECT_EQ(back.stop, kStop);
}

// Decodes before encoding, showing that a name of exactly 100 bytes without a terminator survives
// both directions.
TEST_F(HikPlayRecordsTest, FoundFileLayout) {
    // A name that fills all 100 bytes has no terminator in the record.
    const std::string name(100, 'n');
    const std::string golden = name + kvtest::FromHex(kStartHex) + kvtest::FromHex(kStopHex) +
                               kvtest::FromHex("56341200 # size") + Z(33) + kvtest::FromHex("06 # type") +
                               Z(2);
    ASSERT_EQ(golden.size(), HikFindData::kSize);
    const HikFindData d = DecodeFindData(View<HikFindData::kSize>(golden));
    EXPECT_EQ(std::string(d.name.begin(), d.name.end()), name);
    EXPECT_EQ(d.start, kStart);
    EXPECT_EQ(d.stop, kStop);
    EXPECT_EQ(d.size, 0x123456u);
    EXPECT_EQ(d.fileType, 6);
    EXPECT_EQ(Bytes(EncodeFindData(d)), golden);
}

// Each of the three records is encoded against its golden bytes, and one field is decoded back to
// confirm the offsets agree.
TEST_F(HikPlayRecordsTest, PlaybackDownloadAndBackupLayouts) {
    HikPlayCond p;
    p.channel = 34;
    p.begin = kStart;
    p.end = kStop;
    p.window = 5;
    const std::string play = Z(40) + kvtest::FromHex("22000000") + Z(32) + kvtest::FromHex(kStartHex) +
                             kvtest::FromHex(kStopHex) +
                             kvtest::FromHex("05000000 # window\n 00 # frame drawing") + Z(31);
    ASSERT_EQ(play.size(), HikPlayCond::kSize);
    EXPECT_EQ(Bytes(EncodePlayCond(p)), play);
    EXPECT_EQ(DecodePlayCond(View<HikPlayCond::kSize>(play)).window, 5u);

    HikDownloadCond d;
    d.channel = 33;
    d.start = kStart;
    d.stop = kStop;
    const std::string dl =
        kvtest::FromHex("21000000") + kvtest::FromHex(kStartHex) + kvtest::FromHex(kStopHex) + Z(64);
    ASSERT_EQ(dl.size(), HikDownloadCond::kSize);
    EXPECT_EQ(Bytes(EncodeDownloadCond(d)), dl);
    EXPECT_EQ(DecodeDownloadCond(View<HikDownloadCond::kSize>(dl)).stop, kStop);

    HikBackupCond b;
    b.channel = 35;
    b.start = kStart;
    b.stop = kStop;
    // The disk name is stored as its characters followed by zero padding.
    b.disk = "D";
    const std::string bk = kvtest::FromHex("23000000") + kvtest::FromHex(kStartHex) +
                           kvtest::FromHex(kStopHex) + kvtest::FromHex("44 # disk \"D\"") + Z(31) +
                           kvtest::FromHex("00 # without player") + Z(3);
    ASSERT_EQ(bk.size(), HikBackupCond::kSize);
    EXPECT_EQ(Bytes(EncodeBackupCond(b)), bk);
    EXPECT_EQ(DecodeBackupCond(View<HikBackupCond::kSize>(bk)).disk, "D");
}

TEST_F(HikPlayRecordsTest, TimesAreLocalCalendarFields) {
    // 2026-12-14 00:00:00 UTC is 08:00 in a zone eight hours east.
    EXPECT_EQ(HikTimeFromSeconds(1797206400), kStart);
    EXPECT_EQ(HikTimeToSeconds(kStart), 1797206400);
    struct Case {
        HikTime t;
        bool valid;
    };
    const Case cases[] = {
        {{2026, 2, 29, 0, 0, 0}, false},  // no 29 February in 2026
        {{2024, 2, 29, 0, 0, 0}, true},  {{2026, 13, 1, 0, 0, 0}, false},
        {{2026, 4, 31, 0, 0, 0}, false}, {{2026, 1, 1, 24, 0, 0}, false},
        {{2026, 1, 1, 0, 60, 0}, false}, {{2026, 1, 1, 0, 0, 60}, false},
        {{1899, 1, 1, 0, 0, 0}, false},  {{0xFFFFFFFF, 1, 1, 0, 0, 0}, false},
    };
    // Only has_value is compared; the streamed date identifies which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(HikTimeToSeconds(c.t).has_value(), c.valid)
            << c.t.year << "-" << c.t.month << "-" << c.t.day;
}

}  // namespace
