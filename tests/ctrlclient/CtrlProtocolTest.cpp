// Control-server message bodies, the connection record and the device-list push, pinned
// against bytes written by hand from the protocol's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/ctrlclient/CtrlProtocol.h"
#include "device/ctrlclient/CtrlServerConfig.h"
#include "support/TestUtil.h"
#include "wire/DeviceParams.h"

using namespace kv::ctrl;

namespace {

// Copies the bytes that kvtest::FromHex makes from the text into a vector, so hand-written golden
// bytes compare directly with encoder output.
std::vector<std::uint8_t> Hex(const std::string& hex) {
    const std::string s = kvtest::FromHex(hex);
    return {s.begin(), s.end()};
}

// Copies any range with begin and end into a byte vector, so encoder results of whatever container
// type compare with the vectors from Hex.
template <class C>
std::vector<std::uint8_t> Vec(const C& c) {
    return {c.begin(), c.end()};
}

// One 120-byte push record: id, kind and text, the rest zero.
std::vector<std::uint8_t> Record(const std::string& headHex, const std::string& text) {
    // The caller gives bytes 0-7 as hex (id in 0-3, kind in byte 5) and the text starts at byte 8;
    // resize pads with zeros up to kDeviceRecordSize, 120 here. A text of 112 bytes fills bytes
    // 8-119 and leaves no zero byte in the record.
    auto r = Hex(headHex);  // bytes 0-7
    r.insert(r.end(), text.begin(), text.end());
    r.resize(kDeviceRecordSize, 0);
    return r;
}

// The header hex carries two little-endian 16-bit words; the second is the record count, so "01 00
// 02 00" announces 2 records. The records follow back to back with no separator.
std::vector<std::uint8_t> Push(const std::string& headerHex,
                               std::initializer_list<std::vector<std::uint8_t>> recs) {
    auto body = Hex(headerHex);
    for (const auto& r : recs)
        body.insert(body.end(), r.begin(), r.end());
    return body;
}

// Every field gets a distinct value, so a field written at the wrong offset shows up as a mismatch
// against the golden record.
CtrlServerConfig SampleConfig() {
    CtrlServerConfig c;
    c.SetServerAddress("10.0.0.5");
    c.serverPort = 7000;
    c.mediaServerPort = 7044;
    c.clientId = 0x01020304;
    c.SetMediaServerAddress("10.0.0.6");
    c.mediaServerId = 77;
    c.protocol = 1;
    c.SetUserName("op");
    c.SetPassword("pw1234");
    return c;
}

}  // namespace

TEST(CtrlServerConfigCodec, MatchesGoldenAndRoundTrips) {
    // Multi-byte numbers are little-endian: 7000 is 0x1B58, giving "58 1b", and client id
    // 0x01020304 gives "04 03 02 01". Text fields are zero-padded to their full width.
    const auto golden = Hex(R"(
        31 30 2e 30 2e 30 2e 35 00 00 00 00 00 00 00 00 00 00 00 00  # 0 server address "10.0.0.5"
        58 1b                                                          # 20 server port 7000
        84 1b                                                          # 22 media server port 7044
        04 03 02 01                                                    # 24 client id
        31 30 2e 30 2e 30 2e 36 00 00 00 00 00 00 00 00 00 00 00 00  # 28 media server "10.0.0.6"
        4d 00 00 00                                                    # 48 media server id 77
        01                                                             # 52 protocol UDP
        00 00 00                                                       # 53 not used
        6f 70 00 00 00 00 00 00                                        # 56 user "op"
        70 77 31 32 33 34 00 00                                        # 64 password "pw1234"
    )");
    // Field widths 20+2+2+4+20+4+1+3+8+8 add up to 72 bytes, the size the decoder requires.
    ASSERT_EQ(golden.size(), CtrlServerConfig::kSize);
    EXPECT_EQ(Vec(EncodeServerConfig(SampleConfig())), golden);
    const auto decoded = DecodeServerConfig(golden);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, SampleConfig());
    // One byte short of the record must make decoding fail rather than read past the input.
    EXPECT_FALSE(DecodeServerConfig(std::span(golden).first(71)));
}

TEST(CtrlServerConfigCodec, TextsAreCutToTheirFields) {
    CtrlServerConfig c;
    c.SetServerAddress("abcdefghijklmnopqrstuvwxyz");
    c.SetUserName("administrator");
    c.SetPassword(nullptr);
    // A 20-byte field keeps 19 characters plus a terminator, and an 8-byte field keeps 7. A null
    // password leaves its field all zero.
    EXPECT_EQ(std::string(c.serverAddress.data()), "abcdefghijklmnopqrs");  // 19
    EXPECT_EQ(std::string(c.userName.data()), "adminis");                   // 7
    EXPECT_EQ(c.password, (std::array<char, 8>{}));
    // A record from outside without terminators still reads as bounded texts.
    std::vector<std::uint8_t> raw(72, 'A');
    // 72 bytes of 'A' hold no zero anywhere, yet each decoded text stops one byte before the end
    // of its field. So the decoder terminates the last byte itself.
    const auto d = DecodeServerConfig(raw);
    ASSERT_TRUE(d);
    EXPECT_EQ(strnlen(d->serverAddress.data(), 20), 19u);
    EXPECT_EQ(strnlen(d->password.data(), 8), 7u);
}

TEST(CtrlMessageBodies, LoginDeviceListAndPtzMatchGolden) {
    CtrlServerConfig c;
    c.clientId = 0x11223344;
    c.SetUserName("admin");
    c.SetPassword("12345");
    // The body is 40 bytes: a 4-byte little-endian client id, the bytes 01 02 00 00, two 8-byte
    // zero-padded texts and 16 zero bytes.
    EXPECT_EQ(Vec(BuildLoginBody(c)), Hex(R"(
        44 33 22 11                # client id
        01 02 00 00                # 1, 2, two zero bytes
        61 64 6d 69 6e 00 00 00    # user "admin"
        31 32 33 34 35 00 00 00    # password "12345"
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
    )"));
    EXPECT_EQ(Vec(BuildDeviceListBody()), Hex("00 00 00 00"));
    // code, param1, param2, channel
    EXPECT_EQ(Vec(BuildPtzBody(3, 24, 2, 5)), Hex("18 02 05 03"));
}

TEST(CtrlMessageBodies, ParameterTableMatchesTheServerCodes) {
    // A write command of 0 marks a read-only type (audio, motion, pan). The size is the parameter
    // block without any channel prefix.
    struct Row {
        int type;
        std::uint16_t read, write;
        std::size_t size;
        bool withChannel;
    };
    const Row rows[] = {
        {PARAM_BASE, 0x501, 0x502, 88, false},  {PARAM_VIDEO, 0x503, 0x504, 92, true},
        {PARAM_AUDIO, 0x505, 0, 4, true},       {PARAM_RS, 0x507, 0x508, 8, true},
        {PARAM_MOTION, 0x509, 0, 304, true},    {PARAM_SENSOR, 0x50B, 0x50C, 72, true},
        {PARAM_MASK, 0x50D, 0x50E, 20, true},   {PARAM_VLOSS, 0x50F, 0x510, 8, true},
        {PARAM_RECORD, 0x511, 0x512, 72, true}, {PARAM_NETWORK, 0x513, 0x514, 328, false},
        {PARAM_PAN, 0x518, 0, 4, true},         {PARAM_CAPTURE, 0x51A, 0x51B, 84, true},
    };
    // Equal counts mean the table holds no entry beyond these twelve rows.
    ASSERT_EQ(ParamOps().size(), std::size(rows));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        const auto op = FindParamOp(r.type);
        ASSERT_TRUE(op);
        EXPECT_EQ(op->readCommand, r.read);
        EXPECT_EQ(op->writeCommand, r.write);
        EXPECT_EQ(op->blockSize, r.size);
        EXPECT_EQ(op->withChannel, r.withChannel);
        // The reverse lookup from a read command must land on the same type.
        EXPECT_EQ(FindParamOpByCommand(r.read)->type, r.type);
    }
    // Reset and wifi have no table entry. 0x506 sits in the gap where audio has no write command,
    // so it finds nothing.
    EXPECT_FALSE(FindParamOp(PARAM_RESET));
    EXPECT_FALSE(FindParamOp(PARAM_WIFI));
    EXPECT_FALSE(FindParamOpByCommand(0x506));
}

TEST(CtrlMessageBodies, ParameterRequestsCarryTheChannelOnlyWhereTheTableSays) {
    // Where withChannel is set, the channel goes out as a 4-byte little-endian word. Base and
    // network send an empty read body, so the channel argument 2 is dropped.
    EXPECT_EQ(BuildParamReadBody(*FindParamOp(PARAM_VIDEO), 2), Hex("02 00 00 00"));
    EXPECT_TRUE(BuildParamReadBody(*FindParamOp(PARAM_BASE), 2).empty());
    EXPECT_TRUE(BuildParamReadBody(*FindParamOp(PARAM_NETWORK), 2).empty());

    std::vector<std::uint8_t> record(72);
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(0xA0 + i);
    const auto write = BuildParamWriteBody(*FindParamOp(PARAM_RECORD), 1, record);
    ASSERT_TRUE(write);
    // 4 bytes of channel plus the 72-byte record block give 76.
    ASSERT_EQ(write->size(), 76u);
    EXPECT_EQ(std::vector(write->begin(), write->begin() + 4), Hex("01 00 00 00"));
    EXPECT_EQ(std::vector(write->begin() + 4, write->end()), record);

    std::vector<std::uint8_t> net(328, 0x5A);
    const auto netWrite = BuildParamWriteBody(*FindParamOp(PARAM_NETWORK), 9, net);
    ASSERT_TRUE(netWrite);
    // Network has withChannel false, so channel 9 is dropped and the body is exactly the 328-byte
    // block.
    EXPECT_EQ(*netWrite, net);  // no channel prefix
    // A block of the wrong size is refused rather than sent short or long.
    EXPECT_FALSE(BuildParamWriteBody(*FindParamOp(PARAM_RECORD), 1, std::span(record).first(71)));
}

TEST(CtrlReplies, StatusWordNeedsTwoBytes) {
    // The status is the first two bytes read little-endian, so "01 02" gives 0x0201 and any bytes
    // after them are ignored. With fewer than two bytes there is no status.
    EXPECT_EQ(ReplyStatus(Hex("00 00 ff")), 0);
    EXPECT_EQ(ReplyStatus(Hex("01 02")), 0x0201);
    EXPECT_FALSE(ReplyStatus(Hex("00")));
    EXPECT_FALSE(ReplyStatus({}));
}

TEST(CtrlDeviceListPushParse, MediaServerAndDevicesInRecordOrder) {
    const auto body = Push("01 00 02 00", {Record("4d 00 00 00 00 03 00 00", "10.0.0.9 7044"),
                                           Record("09 00 00 00 00 01 00 00", "ignored text")});
    // 4 header bytes plus 2 records of 120 bytes give 244.
    ASSERT_EQ(body.size(), 4u + 2 * 120);
    const auto push = ParseDeviceListPush(body);
    ASSERT_TRUE(push);
    EXPECT_FALSE(push->truncated);
    EXPECT_EQ(push->skippedRecords, 0u);
    ASSERT_EQ(push->entries.size(), 2u);
    EXPECT_EQ(push->entries[0].kind, PushEntry::Kind::MediaServer);
    EXPECT_EQ(push->entries[0].id, 77u);
    EXPECT_EQ(push->entries[0].mediaAddress, "10.0.0.9");
    EXPECT_EQ(push->entries[0].mediaPort, std::optional<std::uint16_t>(7044));
    EXPECT_EQ(push->entries[1].kind, PushEntry::Kind::Device);
    EXPECT_EQ(push->entries[1].id, 9u);
}

TEST(CtrlDeviceListPushParse, HeaderWordsMustBeNonzero) {
    const auto rec = Record("09 00 00 00 00 01 00 00", "");
    // If either header word is zero, the whole push is refused, not just emptied. The same holds
    // for a body shorter than the 4-byte header.
    EXPECT_FALSE(ParseDeviceListPush(Push("01 00 00 00", {rec})));
    EXPECT_FALSE(ParseDeviceListPush(Push("00 00 01 00", {rec})));
    EXPECT_FALSE(ParseDeviceListPush(Hex("01 00 01")));
    EXPECT_FALSE(ParseDeviceListPush({}));
}

// 65535 records are announced but only 4 + 240 + 50 bytes are present. The two whole records are
// parsed, the 50-byte tail is dropped and truncated is set. A record with kind 0 is kept as an
// entry.
TEST(CtrlDeviceListPushParse, CountBeyondTheBodyReadsOnlyWholeRecords) {
    // 65535 announced, two whole records and a torn third present.
    auto body =
        Push("01 00 ff ff", {Record("01 00 00 00 00 00 00 00", ""), Record("02 00 00 00 00 01 00 00", "")});
    body.insert(body.end(), 50, 0x03);
    const auto push = ParseDeviceListPush(body);
    ASSERT_TRUE(push);
    EXPECT_TRUE(push->truncated);
    ASSERT_EQ(push->entries.size(), 2u);
    EXPECT_EQ(push->entries[1].id, 2u);
}

// Each case is one media-server record. A refused text only skips that record and raises
// skippedRecords; the push itself still parses. An accepted address has at most 19 characters, and
// a port, when present, must be 1 to 65535 after one or more blanks.
TEST(CtrlDeviceListPushParse, MediaServerTextsAreChecked) {
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
        std::string address;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"address only", "media.example", true, "media.example", std::nullopt},
        {"19 characters", "abcdefghijklmnopqrs 80", true, "abcdefghijklmnopqrs", 80},
        {"extra blanks", "10.1.1.1   554  ", true, "10.1.1.1", 554},
        {"20 characters", "abcdefghijklmnopqrst 80", false, "", std::nullopt},
        {"20 characters, no port", "abcdefghijklmnopqrst", false, "", std::nullopt},
        {"port 0", "10.1.1.1 0", false, "", std::nullopt},
        {"port too big", "10.1.1.1 65536", false, "", std::nullopt},
        {"port not a number", "10.1.1.1 80x", false, "", std::nullopt},
        {"blank only", " 80", false, "", std::nullopt},
        {"empty", "", false, "", std::nullopt},
        {"control character", "10.1\x01.1 80", false, "", std::nullopt},
        {"no terminator", std::string(112, 'A'), false, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto push =
            ParseDeviceListPush(Push("01 00 01 00", {Record("05 00 00 00 00 03 00 00", c.text)}));
        ASSERT_TRUE(push);
        if (!c.accepted) {
            EXPECT_TRUE(push->entries.empty());
            EXPECT_EQ(push->skippedRecords, 1u);
            continue;
        }
        ASSERT_EQ(push->entries.size(), 1u);
        EXPECT_EQ(push->entries[0].mediaAddress, c.address);
        EXPECT_EQ(push->entries[0].mediaPort, c.port);
    }
}

TEST(CtrlDeviceListPushParse, UnknownKindsAndIdsBeyondIntAreSkipped) {
    const auto push = ParseDeviceListPush(Push("01 00 04 00", {
                                                                  Record("01 00 00 00 00 02 00 00", ""),
                                                                  Record("00 00 00 80 00 01 00 00", ""),
                                                                  Record("ff ff ff 7f 00 00 00 00", ""),
                                                                  Record("07 00 00 00 00 04 00 00", ""),
                                                              }));
    ASSERT_TRUE(push);
    // Three records are skipped: kind 02, kind 04, and id 0x80000000, which is above INT_MAX. Id
    // 0x7FFFFFFF, exactly INT_MAX, with kind 00 is kept.
    EXPECT_EQ(push->skippedRecords, 3u);
    ASSERT_EQ(push->entries.size(), 1u);
    EXPECT_EQ(push->entries[0].id, 0x7FFFFFFFu);
}
