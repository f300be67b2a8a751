/*
 * Checks LogRecord's fixed-size encoding: Encode turns time, name, address, channel and kind into
 * kSize bytes, and Decode parses them back, refusing input that is short or null. Golden records
 * are read from hex-text fixtures; encoding must match them byte for byte and decoding must give
 * back every field. The offsets tested put the name at bytes 4 to 67 and start the address at 68.
 * Text that is too long is cut on a UTF-8 character boundary so that a terminator always fits.
 */
#include <gtest/gtest.h>

#include <string>

#include "alarm/LogRecord.h"
#include "platform/Text.h"
#include "support/TestUtil.h"

namespace {

// Fixtures are stored as hex text, and FromHex turns them into the raw record bytes.
std::string Golden(const char* name) {
    return kvtest::FromHex(kvtest::ReadFile(kvtest::SourceDir() / "tests/fixtures/alarm" / name));
}

// Copies Encode's byte buffer into a string so it can be compared directly with a golden string.
std::string Bytes(const LogRecord& r) {
    const auto b = r.Encode();
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(LogRecordTest, EncodesAndDecodesTheGoldenRecords) {
    LogRecord alarm;
    alarm.time = 1709767800;
    alarm.name = "Cam-1";
    alarm.address = "192.168.1.10";
    alarm.channel = 3;
    alarm.kind = LOG_KIND_SENSOR_ALARM;

    LogRecord logout;
    logout.time = 1;
    logout.name = "管理员";
    logout.channel = 0;
    // The logout is encoded as a login-kind record with channel 0.
    logout.kind = LOG_KIND_LOGIN;

    const struct {
        const char* file;
        const LogRecord& record;
    } cases[] = {{"logrecord_sensor_alarm.hex", alarm}, {"logrecord_logout.hex", logout}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string golden = Golden(c.file);
        ASSERT_EQ(golden.size(), LogRecord::kSize);
        EXPECT_EQ(Bytes(c.record), golden);

        const auto back =
            LogRecord::Decode(reinterpret_cast<const unsigned char*>(golden.data()), golden.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->time, c.record.time);
        EXPECT_EQ(back->name, c.record.name);
        EXPECT_EQ(back->address, c.record.address);
        EXPECT_EQ(back->channel, c.record.channel);
        EXPECT_EQ(back->kind, c.record.kind);
    }
}

TEST(LogRecordTest, ShortInputIsRefused) {
    const std::string golden = Golden("logrecord_sensor_alarm.hex");
    // One byte short of kSize is refused, and so is a null pointer even when the full length is
    // given.
    EXPECT_FALSE(LogRecord::Decode(reinterpret_cast<const unsigned char*>(golden.data()), 119));
    EXPECT_FALSE(LogRecord::Decode(nullptr, 120));
}

TEST(LogRecordTest, LongNamesAreCutOnACharacterBoundaryAndStayTerminated) {
    LogRecord r;
    r.name = std::string(62, 'n') + "é";     // 64 bytes: the 2-byte character would end at 64
    r.address = std::string(46, 'a') + "€";  // 49 bytes: the 3-byte character starts at 46
    const auto b = r.Encode();
    // The 64-byte name field holds at most 63 text bytes. With 62 'n' bytes, the 2-byte character
    // would need bytes 62 and 63, leaving no room for the terminator, so both bytes are zero.
    EXPECT_EQ(b[4 + 62], 0);  // the character is dropped whole
    EXPECT_EQ(b[4 + 63], 0);
    // The address starts at byte 68. The 3-byte character at offset 46 is dropped, so offsets 46
    // and 47 are zero.
    EXPECT_EQ(b[68 + 46], 0);
    EXPECT_EQ(b[68 + 47], 0);
    const auto back = LogRecord::Decode(b.data(), b.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, std::string(62, 'n'));
    EXPECT_EQ(back->address, std::string(46, 'a'));

    r.name = std::string(100, 'x');
    const auto full = LogRecord::Decode(r.Encode().data(), LogRecord::kSize);
    // 100 bytes are cut to 63, which keeps the field's last byte free for the terminator.
    EXPECT_EQ(full->name, std::string(63, 'x'));
    // Nothing spills into the address field.
    EXPECT_EQ(full->address, std::string(46, 'a'));
}

TEST(LogRecordTest, AFieldWithoutTerminatorIsReadToTheFieldEnd) {
    std::string golden = Golden("logrecord_sensor_alarm.hex");
    // This overwrites every name byte, including the terminator. Decode stops at the field end,
    // giving 64 characters, and leaves the address at byte 68 untouched.
    for (int i = 4; i < 68; ++i)
        golden[i] = 'z';
    const auto r = LogRecord::Decode(reinterpret_cast<const unsigned char*>(golden.data()), golden.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, std::string(64, 'z'));
    EXPECT_EQ(r->address, "192.168.1.10");
}

TEST(LogRecordTest, LegacyGbkNamesAreReadAsUtf8) {
    std::string bytes = Golden("logrecord_logout.hex");
    const std::string gbk = "\xB9\xDC\xC0\xED\xD4\xB1";  // "管理员" in GBK
    // Swaps the golden name's 9 UTF-8 bytes for 6 legacy bytes plus 3 zeros, so the record keeps
    // its length and Decode must convert the legacy encoding.
    bytes.replace(4, 9, gbk + std::string(3, '\0'));
    const auto r = LogRecord::Decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "管理员");
}

}  // namespace
