// The found-record layout, the record-type table and the calendar checks, against bytes and
// values written by hand.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "device/remoteplay/RemoteCalendar.h"
#include "device/remoteplay/RemoteFileInfo.h"
#include "device/remoteplay/RemoteRecordType.h"
#include "support/TestUtil.h"

using namespace kv::remote;

namespace {

// Copies the decoded text's bytes into a vector, so a golden record can be compared with the
// encoder's output and handed to the decoder as a span.
std::vector<std::uint8_t> Hex(const std::string& hex) {
    const std::string s = kvtest::FromHex(hex);
    return {s.begin(), s.end()};
}

// Pins the local time zone for a test (POSIX rule strings need no zone database).
class ScopedZone {
public:
    // tzset is called after TZ is set so that the C library's local-time conversions read the
    // pinned zone rather than the one already loaded.
    explicit ScopedZone(const char* tz) : env_("TZ", std::string(tz)) { tzset(); }
    ~ScopedZone() { tzset(); }

private:
    kvtest::ScopedEnv env_;
};

}  // namespace

// The golden holds 144 bytes: a 128-byte name, then channel, record type, two unfilled bytes, and
// three little-endian u32 values. For example, 00 86 31 66 reads as 0x66318600 = 1714521600, and
// 00 00 a0 00 reads as 0x00a00000 = 10485760, which is 10 MiB.
TEST(RemoteFileInfoCodec, MatchesGoldenAndRoundTrips) {
    const auto golden = Hex(R"(
        72 65 63 31 2e 32 36 34 00 00 00 00 00 00 00 00   # 0 name "rec1.264"
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        03                                                # 128 channel
        06                                                # 129 record type (manual)
        00 00                                             # 130 not filled
        00 86 31 66                                       # 132 start 2024-05-01 00:00:00 UTC
        10 94 31 66                                       # 136 end, one hour later
        00 00 a0 00                                       # 140 size 10 MiB
    )");
    ASSERT_EQ(golden.size(), _stRemoteFileInfo::kSize);
    _stRemoteFileInfo info;
    const char name[] = "rec1.264";
    // sizeof name is 9, which counts the terminator, so the vendor field is passed with its
    // trailing zero.
    info.SetNameFromVendor(name, sizeof name);
    info.channel = 3;
    info.recordType = 6;
    info.startTime = 1714521600;
    info.endTime = 1714521600 + 3600;
    info.fileSize = 10 * 1048576;
    const auto encoded = EncodeRemoteFileInfo(info);
    EXPECT_EQ(std::vector<std::uint8_t>(encoded.begin(), encoded.end()), golden);
    const auto decoded = DecodeRemoteFileInfo(golden);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, info);
    // One byte short of kSize, so the decoder must refuse rather than read past the input.
    EXPECT_FALSE(DecodeRemoteFileInfo(std::span(golden).first(143)));
}

// Every byte is 'N', so no terminator arrives from the device. A length of 127 shows that the
// decoder writes a zero into the last of the 128 name bytes.
TEST(RemoteFileInfoCodec, DecodedNameIsAlwaysTerminated) {
    std::vector<std::uint8_t> raw(144, 'N');
    const auto d = DecodeRemoteFileInfo(raw);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::string(d->fileName.data()).size(), 127u);
}

// Each call replaces the whole name: a longer write followed by a shorter one must not leave the
// earlier tail behind.
TEST(RemoteFileInfoName, CopiesAtMost100BytesAndNeverReadsPastTheField) {
    // A vendor field of 188 bytes with no terminator: the first 100 bytes only.
    std::string longName(188, 'a');
    _stRemoteFileInfo info;
    info.SetNameFromVendor(longName.data(), longName.size());
    EXPECT_EQ(std::string(info.fileName.data()), std::string(100, 'a'));
    // A field shorter than 100 bytes without a terminator, on the heap so that a read past
    // its end shows under the address sanitizer.
    auto field = std::make_unique<char[]>(40);
    std::fill_n(field.get(), 40, 'b');
    info.SetNameFromVendor(field.get(), 40);
    EXPECT_EQ(std::string(info.fileName.data()), std::string(40, 'b'));
    // A null field with a nonzero length leaves all 128 name bytes zero instead of reading through
    // the pointer.
    info.SetNameFromVendor(nullptr, 100);
    EXPECT_EQ(info.fileName, (std::array<char, 128>{}));
}

// Each column maps the dialog's choice index to that family's code. The arrays hold six entries,
// one per choice, and indexes outside the choices yield no code.
TEST(RemoteRecordTypeTable, VendorCodesByDialogChoice) {
    const int hikI8[] = {0xFF, 6, 0, 2, 1, 2};
    const int xiongMai[] = {0, 4, 3, 1, 2, 1};
    const int langChi[] = {0xFF, 1, 8, 4, 2, 4};
    for (int i = 0; i < kRecordTypeChoices; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(VendorRecordType(RecordTypeColumn::HikI8, i), hikI8[i]);
        EXPECT_EQ(VendorRecordType(RecordTypeColumn::XiongMai, i), xiongMai[i]);
        EXPECT_EQ(VendorRecordType(RecordTypeColumn::LangChi, i), langChi[i]);
    }
    EXPECT_FALSE(VendorRecordType(RecordTypeColumn::HikI8, -1));
    EXPECT_FALSE(VendorRecordType(RecordTypeColumn::LangChi, 6));
}

// Validity and record time are separate rules. A real day may still have no record time when it
// falls before the epoch or past the last u32 second (2106-02-07 06:28:15 UTC = 0xFFFFFFFF), one
// second later giving nullopt.
TEST(RemoteCalendarCheck, FieldsFromADeviceAreValidatedBeforeTheyBecomeTimes) {
    ScopedZone utc("UTC0");
    struct Case {
        const char* what;
        CalendarTime t;
        bool valid;                               // a real calendar day and time
        std::optional<std::uint32_t> recordTime;  // as a found record stores it
    };
    const Case cases[] = {
        {"ordinary", {2024, 5, 1, 0, 0, 0}, true, 1714521600u},
        {"leap day", {2024, 2, 29, 12, 0, 0}, true, 1709208000u},
        {"last second of a day", {2014, 1, 1, 23, 59, 59}, true, 1388534400u + 86399},
        {"epoch", {1970, 1, 1, 0, 0, 0}, true, 0u},
        {"last u32 second", {2106, 2, 7, 6, 28, 15}, true, 0xFFFFFFFFu},
        {"past u32", {2106, 2, 7, 6, 28, 16}, true, std::nullopt},
        {"before 1970", {1969, 12, 31, 23, 0, 0}, true, std::nullopt},
        {"year before 1900", {1899, 12, 31, 0, 0, 0}, false, std::nullopt},
        {"year 0", {0, 1, 1, 0, 0, 0}, false, std::nullopt},
        {"29 February of a common year", {2023, 2, 29, 0, 0, 0}, false, std::nullopt},
        {"29 February 1900", {1900, 2, 29, 0, 0, 0}, false, std::nullopt},
        {"31 April", {2024, 4, 31, 0, 0, 0}, false, std::nullopt},
        {"month 0", {2024, 0, 10, 0, 0, 0}, false, std::nullopt},
        {"month 13", {2024, 13, 10, 0, 0, 0}, false, std::nullopt},
        {"day 0", {2024, 1, 0, 0, 0, 0}, false, std::nullopt},
        {"day 32", {2024, 1, 32, 0, 0, 0}, false, std::nullopt},
        {"hour 24", {2024, 1, 1, 24, 0, 0}, false, std::nullopt},
        {"hour -1", {2024, 1, 1, -1, 0, 0}, false, std::nullopt},
        {"minute 60", {2024, 1, 1, 0, 60, 0}, false, std::nullopt},
        {"second 60", {2024, 1, 1, 0, 0, 60}, false, std::nullopt},
        {"all zero, as an empty SDK record", {0, 0, 0, 0, 0, 0}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsValidCalendar(c.t), c.valid);
        EXPECT_EQ(LocalCalendarToRecordTime(c.t), c.recordTime);
        // Only invalid days are required to give no seconds at all; valid pre-1970 days are not
        // checked here.
        if (!c.valid) {
            EXPECT_FALSE(LocalCalendarToSeconds(c.t));
        }
    }
}

// In the POSIX rule CST-8 the sign is inverted, so the zone is eight hours ahead of UTC:
// 2014-01-01 08:00 local is 00:00 UTC, 1388534400.
TEST(RemoteCalendarCheck, ConversionsUseTheLocalZone) {
    ScopedZone china("CST-8");
    const CalendarTime morning{2014, 1, 1, 8, 0, 0};
    EXPECT_EQ(LocalCalendarToSeconds(morning), 1388534400);
    EXPECT_EQ(SecondsToLocalCalendar(1388534400), morning);
    // Before 1970 in UTC although 1970 locally: not a record time.
    EXPECT_FALSE(LocalCalendarToRecordTime({1970, 1, 1, 7, 0, 0}));
    EXPECT_EQ(LocalCalendarToRecordTime({1970, 1, 1, 8, 0, 0}), 0u);
}

// Summer noon is 10:00 UTC (1719828000) and winter noon 11:00 UTC (1704106800), so the offset
// comes from the zone's rule, not a fixed hour.
TEST(RemoteCalendarCheck, DaylightSavingIsLeftToTheLibrary) {
    // Central Europe: 2024-03-31 02:00 local does not exist, 2024-10-27 02:30 exists twice.
    ScopedZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto summer = LocalCalendarToSeconds({2024, 7, 1, 12, 0, 0});
    ASSERT_TRUE(summer);
    EXPECT_EQ(*summer, 1719828000);  // 10:00 UTC
    const auto winter = LocalCalendarToSeconds({2024, 1, 1, 12, 0, 0});
    ASSERT_TRUE(winter);
    EXPECT_EQ(*winter, 1704106800);  // 11:00 UTC
    // For the skipped and the repeated local times only that some value comes back is checked;
    // which second the library picks is left open.
    EXPECT_TRUE(LocalCalendarToSeconds({2024, 3, 31, 2, 30, 0}));
    EXPECT_TRUE(LocalCalendarToSeconds({2024, 10, 27, 2, 30, 0}));
    EXPECT_EQ(SecondsToLocalCalendar(1719828000), (CalendarTime{2024, 7, 1, 12, 0, 0}));
}
