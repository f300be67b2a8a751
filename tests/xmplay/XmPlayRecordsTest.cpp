// The records the XiongMai network library exchanges for remote playback, pinned byte by byte
// against fixtures written from their tables.
#include <gtest/gtest.h>

#include <ctime>

#include "sdk/netsdk/XmPlayRecords.h"
#include "support/TestUtil.h"

using namespace kv::xm;

namespace {

// Returns n zero bytes, for the reserved stretches of the golden records.
std::string Z(std::size_t n) {
    return std::string(n, '\0');
}

class XmPlayRecordsTest : public ::testing::Test {
protected:
    // Local time is pinned to the POSIX zone CST-8, eight hours ahead of UTC, and tzset makes the
    // C library read TZ again. TearDown drops the ScopedEnv first and then calls tzset again, so
    // later tests see the restored zone.
    void SetUp() override {
        tz_ = std::make_unique<kvtest::ScopedEnv>("TZ", "CST-8");
        tzset();
    }
    void TearDown() override {
        tz_.reset();
        tzset();
    }
    std::unique_ptr<kvtest::ScopedEnv> tz_;
};

TEST_F(XmPlayRecordsTest, ConditionLayout) {
    XmFindCond c;
    c.channel = 2;
    c.fileType = 3;
    c.start = {2026, 12, 14, 8, 0, 0};
    c.end = {2026, 12, 14, 9, 30, 15};
    c.window = 7;
    // Channel, type, start and end are little-endian 32-bit ints: 8 bytes, then six ints for each
    // time. Then come 32 zero bytes and the window, so 8 + 48 + 32 + 4 = 92, which the next line
    // checks against kSize.
    const std::string golden = kvtest::FromHex(
                                   "02000000 # channel, from 0\n 03000000 # file type\n"
                                   "ea070000 0c000000 0e000000 08000000 00000000 00000000 # start\n"
                                   "ea070000 0c000000 0e000000 09000000 1e000000 0f000000 # end") +
                               Z(32) + kvtest::FromHex("07000000 # window");
    ASSERT_EQ(golden.size(), XmFindCond::kSize);
    const auto bytes = EncodeFindCond(c);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), golden);
    const XmFindCond back = DecodeFindCond(std::span<const std::uint8_t, XmFindCond::kSize>(
        reinterpret_cast<const std::uint8_t*>(golden.data()), 92));
    EXPECT_EQ(back.channel, 2);
    EXPECT_EQ(back.end, c.end);
    EXPECT_EQ(back.window, 7u);
}

TEST_F(XmPlayRecordsTest, FoundFileLayoutCarriesTheDayOfWeek) {
    const std::string name(108, 'm');  // fills the field: no terminator
    // Each time is eight ints: year, month, day, weekday, hour, minute, second and one unused.
    // That gives 4 + 4 + 108 + 32 + 32 + 4 zero bytes = 184.
    const std::string golden =
        kvtest::FromHex("01000000 # channel\n 10270000 # size 10000") + name +
        kvtest::FromHex(
            "ea070000 0c000000 0e000000 01000000 # 2026-12-14, a Monday\n"
            "08000000 00000000 00000000 00000000 # 08:00:00, unused\n"
            "ea070000 0c000000 0e000000 01000000 08000000 0a000000 05000000 00000000 # 08:10:05") +
        Z(4);
    ASSERT_EQ(golden.size(), XmFileData::kSize);
    const XmFileData d = DecodeFileData(std::span<const std::uint8_t, XmFileData::kSize>(
        reinterpret_cast<const std::uint8_t*>(golden.data()), 184));
    EXPECT_EQ(d.channel, 1);
    EXPECT_EQ(d.size, 10000);
    EXPECT_EQ(std::string(d.name.begin(), d.name.end()), name);
    EXPECT_EQ(d.begin, (XmTime{2026, 12, 14, 8, 0, 0}));
    EXPECT_EQ(d.end, (XmTime{2026, 12, 14, 8, 10, 5}));
    EXPECT_EQ(d.beginWeekday, 1);
    // Encoding into a zeroed array and comparing all 184 bytes also proves two things: the encoder
    // writes 1 into the weekday slot of both times, and it leaves the unused slots and the tail at
    // zero.
    std::array<std::uint8_t, XmFileData::kSize> out{};
    EncodeFileData(d, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), golden);
}

TEST_F(XmPlayRecordsTest, TimesAreLocalAndImpossibleFieldsAreRefused) {
    // Under CST-8, 08:00 local is 00:00 UTC, so the seconds are a whole number of days (20801 ×
    // 86400). The conversion must agree in both directions.
    EXPECT_EQ(XmTimeFromSeconds(1797206400), (XmTime{2026, 12, 14, 8, 0, 0}));
    EXPECT_EQ(XmTimeToSeconds({2026, 12, 14, 8, 0, 0}), 1797206400);
    // Each entry has one impossible field: month 0, the 29th of February in a non-leap year, hour
    // -1, second 60, a negative year, and the 31st of June. Each must give an empty optional
    // rather than a normalised time.
    const XmTime bad[] = {{2026, 0, 1, 0, 0, 0},  {2026, 2, 29, 0, 0, 0}, {2026, 1, 1, -1, 0, 0},
                          {2026, 1, 1, 0, 0, 60}, {-5, 1, 1, 0, 0, 0},    {2026, 6, 31, 0, 0, 0}};
    for (const auto& t : bad)
        EXPECT_FALSE(XmTimeToSeconds(t).has_value()) << t.year << "-" << t.month << "-" << t.day;
}

}  // namespace
