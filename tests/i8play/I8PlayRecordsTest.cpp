// The I8 library's remote playback records against fixtures written from their byte tables,
// and the calendar conversions the stand-in and the engine share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "sdk/i8netsdk/I8PlayRecords.h"
#include "support/TestUtil.h"

using namespace kv::i8;

namespace {

// Hex text for n zero bytes. Each byte takes two hex digits, so Zeros(32) is 64 '0' characters,
// which FromHex turns into 32 bytes.
std::string Zeros(std::size_t n) {
    return std::string(n * 2, '0');
}

// Copies an encoded byte array into a std::string, so it compares directly with the FromHex
// fixture and a mismatch prints both sides.
template <std::size_t N>
std::string Bytes(const std::array<std::uint8_t, N>& a) {
    return std::string(a.begin(), a.end());
}

class I8PlayRecordsTest : public ::testing::Test {
protected:
    // Pins the process time zone to UTC before each test, so any local-time step inside the
    // calendar calls gives the second counts expected below.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Layout check: four little-endian u32s (16 bytes), a 32-byte card number and two 24-byte times
// make 16 + 32 + 48 = 96 bytes, which is the kSize asserted and the span length used below.
TEST_F(I8PlayRecordsTest, SearchConditionMatchesItsTable) {
    const std::string hex =
        "03000000 ff000000 ff000000 00000000  # channel, type, lock state, card use\n" + Zeros(32) +
        "  # card number\n"
        "e8070000 05000000 01000000 0a000000 00000000 00000000  # start 2024-05-01 10:00:00\n"
        "e8070000 05000000 01000000 0b000000 1e000000 3b000000  # stop 2024-05-01 11:30:59\n";
    const std::string golden = kvtest::FromHex(hex);
    // Guards the fixture itself; if the hex table and kSize disagreed, the byte comparisons after
    // it would test nothing.
    ASSERT_EQ(golden.size(), I8FileCond::kSize);
    I8FileCond c;
    c.channel = 3;
    // 0xFF in type and lock state is written little-endian as ff000000, as the table's first line
    // shows.
    c.fileType = 0xFF;
    c.lockState = 0xFF;
    c.start = {2024, 5, 1, 10, 0, 0};
    c.stop = {2024, 5, 1, 11, 30, 59};
    EXPECT_EQ(Bytes(EncodeFileCond(c)), golden);
    // Decodes the golden bytes back; only channel and stop time are checked on the way back.
    const auto back = DecodeFileCond(
        std::span<const std::uint8_t, 96>(reinterpret_cast<const std::uint8_t*>(golden.data()), 96));
    EXPECT_EQ(back.channel, 3u);
    EXPECT_EQ(back.stop, c.stop);
}

// Record layout: the 9 name bytes plus 91 zeros fill a 100-byte name, then 48 bytes of times, 4 of
// size, 33 zeros, the type byte and 2 padding bytes. That is 100 + 48 + 4 + 33 = 185, where the
// type byte sits, and 188 in all. The size bytes 00003000 read little-endian as 0x00300000, which
// is 3 << 20.
TEST_F(I8PlayRecordsTest, FoundFileMatchesItsTable) {
    const std::string hex = "72656330312e646176" + Zeros(91) +
                            "  # name \"rec01.dav\"\n"
                            "e8070000 05000000 01000000 0a000000 00000000 00000000  # start\n"
                            "e8070000 05000000 01000000 0a000000 3b000000 3b000000  # stop 10:59:59\n"
                            "00003000  # size 3 MiB\n" +
                            Zeros(33) + "06 0000  # type byte at 185\n";
    const std::string golden = kvtest::FromHex(hex);
    ASSERT_EQ(golden.size(), I8FindData::kSize);
    const auto d = DecodeFindData(
        std::span<const std::uint8_t, 188>(reinterpret_cast<const std::uint8_t*>(golden.data()), 188));
    // The name is read as a C string, so the first zero byte after "rec01.dav" ends it.
    EXPECT_EQ(std::string(d.name.data()), "rec01.dav");
    EXPECT_EQ(d.start, (I8Time{2024, 5, 1, 10, 0, 0}));
    EXPECT_EQ(d.stop, (I8Time{2024, 5, 1, 10, 59, 59}));
    EXPECT_EQ(d.size, 3u << 20);
    EXPECT_EQ(d.fileType, 6);
    // Re-encoding the decoded record must give the same 188 bytes, so the padding and zero tails
    // round-trip too.
    EXPECT_EQ(Bytes(EncodeFindData(d)), golden);
}

// Layout: 4-byte channel, two 24-byte times, a 32-byte disk field ("44" plus 31 zero bytes), one
// player byte and 3 padding bytes: 4 + 48 + 32 + 4 = 88 bytes.
TEST_F(I8PlayRecordsTest, BackupParametersMatchTheirTable) {
    const std::string hex =
        "02000000  # channel\n"
        "e8070000 05000000 01000000 0a000000 00000000 00000000  # start\n"
        "e8070000 05000000 01000000 0c000000 00000000 00000000  # stop\n"
        "44" +
        Zeros(31) + "  # disk \"D\"\n00 000000  # with player, padding\n";
    const std::string golden = kvtest::FromHex(hex);
    ASSERT_EQ(golden.size(), I8BackupCond::kSize);
    I8BackupCond c;
    c.channel = 2;
    c.start = {2024, 5, 1, 10, 0, 0};
    c.stop = {2024, 5, 1, 12, 0, 0};
    // The player flag is not set here, and the table expects its byte to be 00.
    c.disk = "D";
    EXPECT_EQ(Bytes(EncodeBackupCond(c)), golden);
}

TEST_F(I8PlayRecordsTest, CalendarFieldsThatNameNoRealTimeAreRefused) {
    // 2024-05-01 10:00:00 UTC is 1714557600. The leap day 2024-02-29 is accepted and gives
    // midnight at 1709164800.
    EXPECT_EQ(I8TimeToSeconds({2024, 5, 1, 10, 0, 0}), 1714557600);
    EXPECT_EQ(I8TimeToSeconds({2024, 2, 29, 0, 0, 0}), 1709164800);
    // Each entry breaks one field: month 13, month 0, Feb 29 in the non-leap year 2023, April 31,
    // hour 24, minute 60, second 60, year 1899, and year 0xFFFFFFFF.
    const I8Time bad[] = {{2024, 13, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0},  {2023, 2, 29, 0, 0, 0},
                          {2024, 4, 31, 0, 0, 0}, {2024, 5, 1, 24, 0, 0}, {2024, 5, 1, 0, 60, 0},
                          {2024, 5, 1, 0, 0, 60}, {1899, 5, 1, 0, 0, 0},  {0xFFFFFFFF, 1, 1, 0, 0, 0}};
    // The result tests false for refused input; the streamed fields name the failing case in the
    // test output.
    for (const auto& t : bad)
        EXPECT_FALSE(I8TimeToSeconds(t)) << t.year << "-" << t.month << "-" << t.day << " " << t.hour;
    // The reverse conversion turns the second count from above back into the same calendar fields.
    EXPECT_EQ(I8TimeFromSeconds(1714557600), (I8Time{2024, 5, 1, 10, 0, 0}));
}

}  // namespace
