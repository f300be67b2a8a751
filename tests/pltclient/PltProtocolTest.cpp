// Request bytes against fixtures written from the protocol tables, and the parsers against
// short, oversized and unterminated replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/pltserver/PltProtocol.h"
#include "device/pltserver/PltRecords.h"
#include "support/TestUtil.h"
#include "tests/pltclient/PltTestBytes.h"

namespace plt = kv::plt;
using namespace plttest;

namespace {

// Checks the platform protocol's frame header codec, the request builders, the record encoders and
// decoders, and the reply and media parsers against byte fixtures written out by hand. Each test
// builds the expected bytes with Hex and Zeros from the shared test helpers and compares them with
// encoder output, which ToBytes copies out of fixed-size arrays. Other tests feed short, oversized
// or unterminated payloads to the parsers and expect an empty result or a bounded, terminated one.
// The tests share no state.
template <std::size_t N>
Bytes ToBytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

}  // namespace

TEST(PltFrame, HeaderIsCommandFlagLengthAndZero) {
    // Header fields are little-endian: 0x0566 becomes 66 05, the flag follows as two bytes, the
    // length 64 becomes 40 00, and a reserved word of zero ends the 8 bytes.
    EXPECT_EQ(ToBytes(plt::EncodeFrameHeader({0x0566, 0, 64})), Hex("66 05  00 00  40 00  00 00"));
    EXPECT_EQ(ToBytes(plt::EncodeFrameHeader({0x8580, 1, 0xFFFF})), Hex("80 85  01 00  ff ff  00 00"));

    const Bytes good = Hex("03 81 00 00 08 00 00 00");
    const auto h = plt::DecodeFrameHeader(std::span<const std::uint8_t, 8>(good.data(), 8));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->command, 0x8103);
    EXPECT_EQ(h->length, 8);
    // The decoder rejects any header whose last word is not zero, even when the command and length
    // are valid.
    const Bytes bad = Hex("03 81 00 00 08 00 01 00");  // reserved word not zero
    EXPECT_FALSE(plt::DecodeFrameHeader(std::span<const std::uint8_t, 8>(bad.data(), 8)));

    // The length field holds 16 bits, so a payload of 65536 bytes cannot be framed; an empty
    // payload gives a frame that is just the 8-byte header.
    EXPECT_FALSE(plt::EncodeFrame(1, 1, Bytes(65536)));
    EXPECT_EQ(plt::EncodeFrame(0x103, 0, {})->size(), 8u);
}

TEST(PltRequests, LoginCopiesNameAndPasswordAsBoundedText) {
    char name[16] = "admin";
    char psd[16] = "1234";
    // The login is two 32-byte fields, name then password; each text is copied up to its
    // terminator and the rest of its field is zero, so "admin" takes 5 bytes plus 27 zeros.
    EXPECT_EQ(ToBytes(plt::BuildLogin(name, sizeof name, psd, sizeof psd)),
              Hex("61 64 6d 69 6e" + Zeros(27) +  // "admin" in char[32]
                  "31 32 33 34" + Zeros(28)));    // "1234" in char[32]

    // A 16-byte password field without a terminator, followed by other memory: only the
    // field's own bytes go out, the rest of the 32-byte wire field is zero.
    struct {
        char psd[16];
        char secret[16];
    } record;
    std::memset(record.psd, 'p', sizeof record.psd);
    std::memcpy(record.secret, "SECRET-SECRET!!", 16);
    // The password is read only within the size passed for it, 16 here, so the neighbouring secret
    // bytes never reach the wire.
    const auto login = plt::BuildLogin(name, sizeof name, record.psd, sizeof record.psd);
    EXPECT_EQ(Bytes(login.begin() + 32, login.end()),
              Hex("70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70" + Zeros(16)));
}

TEST(PltRequests, ListRequestsPlaceSelectorsAndGroupName) {
    // The request is a 16-byte zero group field followed by selectors; the first argument lands at
    // offset 17 and the second at offset 16, so (1, 0) gives 00 01 and (0, 5) gives 05 00.
    EXPECT_EQ(ToBytes(plt::BuildDeviceListRequest(1, 0)), Hex(Zeros(16) + "00 01 00 00"));
    EXPECT_EQ(ToBytes(plt::BuildDeviceListRequest(0, 5)), Hex(Zeros(16) + "05 00 00 00"));
    EXPECT_EQ(ToBytes(plt::BuildUserListRequest(0, "night")),
              Hex("6e 69 67 68 74" + Zeros(11) + "00 00 00 00"));
    // The user list request puts the group name in the 16-byte field, with the first argument at
    // offset 17 as in the device list request.
    EXPECT_EQ(ToBytes(plt::BuildUserListRequest(1, "")), Hex(Zeros(16) + "00 01 00 00"));
    // A group name of 16 characters fills its field; the 17th is not taken.
    EXPECT_EQ(ToBytes(plt::BuildUserListRequest(0, "ABCDEFGHIJKLMNOPQ")),
              Hex("41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  00 00 00 00"));
}

TEST(PltRequests, TalkRequestForDevice1a2b) {
    // The request is 48 bytes: a fixed 4-byte kind, the device number parsed as hex into a
    // little-endian u32, two zero bytes, 123, the IPv4 address as a host-order u32, and the device
    // text in a 32-byte field.
    EXPECT_EQ(ToBytes(plt::BuildTalkRequest("1a2b", "192.168.1.10")),
              Hex("02 00 01 00"  // kind bytes
                  "2b 1a 00 00"  // device number read as hex: 0x1A2B
                  "00 00"        // zero
                  "7b 00"        // 123
                  "0a 01 a8 c0"  // 192.168.1.10 in host byte order: 0xC0A8010A
                  "31 61 32 62" +
                  Zeros(28)));
    // Only the first 8 hex digits count; a non-hex character ends the number.
    const auto long_ = plt::BuildTalkRequest("123456789", "0.0.0.0");
    // For "123456789" only the digits 12345678 are taken, which gives 0x12345678 at offset 4.
    EXPECT_EQ(Bytes(long_.begin() + 4, long_.begin() + 8), Hex("78 56 34 12"));
    const auto mixed = plt::BuildTalkRequest("12zz", "not an address");
    // "12zz" stops at the first z and gives 0x12, and an address that does not parse is written as
    // zero.
    EXPECT_EQ(Bytes(mixed.begin() + 4, mixed.begin() + 16), Hex("12 00 00 00  00 00 7b 00  00 00 00 00"));
}

TEST(PltRequests, QueriesCommandsAndPlatformMessages) {
    char user[16] = "admin";
    // Query value is 4 zero bytes and then the 32-byte user field; query text has 32 zero bytes in
    // front of the same field.
    EXPECT_EQ(ToBytes(plt::BuildQueryValue(user, sizeof user)), Hex(Zeros(4) + "61 64 6d 69 6e" + Zeros(27)));
    EXPECT_EQ(ToBytes(plt::BuildQueryText(user, sizeof user)), Hex(Zeros(32) + "61 64 6d 69 6e" + Zeros(27)));
    EXPECT_EQ(ToBytes(plt::BuildTextCommand("reboot", user, sizeof user)),
              Hex("72 65 62 6f 6f 74" + Zeros(26) + "61 64 6d 69 6e" + Zeros(27)));
    // The command text keeps at most 31 characters.
    const auto cut = plt::BuildTextCommand(std::string(40, 'x').c_str(), user, sizeof user);
    // A 40-character command keeps 31 characters, so index 30 is still x and index 31 is the
    // terminator.
    EXPECT_EQ(cut[30], 'x');
    EXPECT_EQ(cut[31], 0);

    const Bytes data = Hex("01 02 03");
    // A platform message is a 32-byte title, the data length as a little-endian u32, and then the
    // data, so 32 + 4 + 3 bytes here.
    EXPECT_EQ(*plt::BuildPlatformMessage("hi", data), Hex("68 69" + Zeros(30) + "03 00 00 00 01 02 03"));
    // 1368 bytes of data give 32 + 4 + 1368 = 1404 bytes in all; one more data byte makes the
    // builder return nothing.
    EXPECT_EQ(plt::BuildPlatformMessage("hi", Bytes(1368, 7))->size(), 1404u);
    EXPECT_FALSE(plt::BuildPlatformMessage("hi", Bytes(1369, 7)));
}

TEST(PltRequests, EditCodesByOperation) {
    struct Case {
        std::uint32_t op;
        std::uint16_t group, user;
    } cases[] = {{0, 0x593, 0x591}, {1, 0x581, 0x582}, {2, 0x594, 0x592}, {3, 0, 0}, {0xFFFFFFFF, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(plt::GroupEditCommand(c.op), c.group) << c.op;
        EXPECT_EQ(plt::UserEditCommand(c.op), c.user) << c.op;
    }
}

TEST(PltRecords, GroupAndUserRecordsMatchTheirTables) {
    _stPltGroupRecord g;
    g.operation = 1;
    g.groupId = 2;
    std::memcpy(g.name.data(), "night", 5);
    g.rights = 3;
    g.partIndex = 0;
    g.entryCount = 1;
    std::memcpy(g.deviceEntries[0].data(), "1a2b0001", 8);  // 8 characters, not terminated
    Bytes out(_stPltGroupRecord::kSize);
    kv::EncodePltGroupRecord(g, out);
    // Layout: operation and group id as u32, a 32-byte name, rights as u32, part index and entry
    // count as u16, then 128 device entries of 8 bytes, so kSize is 1072; an 8-character entry
    // fills its slot without a terminator.
    EXPECT_EQ(out, Hex("01 00 00 00  02 00 00 00"  // operation, group id
                       "6e 69 67 68 74" +
                       Zeros(27) +                  // name
                       "03 00 00 00  00 00  01 00"  // rights, part index, entries
                       "31 61 32 62 30 30 30 31" +
                       Zeros(127 * 8)));

    _stPltUserRecord u;
    u.groupId = 1;
    u.userId = 9;
    u.operation = 2;
    std::memcpy(u.name.data(), "bob", 3);
    std::memcpy(u.password.data(), "pw", 2);
    std::memcpy(u.groupName.data(), "day", 3);
    u.rights = 0x1FF;
    Bytes user(_stPltUserRecord::kSize);
    kv::EncodePltUserRecord(u, user);
    // Layout: group id, user id and operation as u32, then name, password and group name in 16
    // bytes each, then rights, so 0x1FF is written ff 01 00 00 and the record is 64 bytes.
    EXPECT_EQ(user, Hex("01 00 00 00  09 00 00 00  02 00 00 00"
                        "62 6f 62" +
                        Zeros(13) + "70 77" + Zeros(14) + "64 61 79" + Zeros(13) + "ff 01 00 00"));
}

TEST(PltRecords, DeviceRecordAndGroupEntryDecode) {
    // The record is 120 bytes: number 16, channel name 32, address 32, port u32 (0x1f40 is 8000),
    // channel count in one byte, three padding bytes, and device name 32.
    const Bytes rec = Hex("31 61 32 62 30 30 30 31" + Zeros(8) +   // device number
                          "47 61 74 65" + Zeros(28) +              // channel name "Gate"
                          "31 30 2e 30 2e 30 2e 32" + Zeros(24) +  // "10.0.0.2"
                          "40 1f 00 00  02  00 00 00" +            // port 8000, 2 channels
                          "4c 6f 62 62 79" + Zeros(27));           // "Lobby"
    _stPltDeviceRecord d;
    ASSERT_TRUE(kv::DecodePltDeviceRecord(rec, d));
    EXPECT_STREQ(d.deviceNumber.data(), "1a2b0001");
    EXPECT_STREQ(d.channelName.data(), "Gate");
    EXPECT_STREQ(d.address.data(), "10.0.0.2");
    EXPECT_EQ(d.port, 8000u);
    EXPECT_EQ(d.channelCount, 2);
    EXPECT_STREQ(d.deviceName.data(), "Lobby");
    // One byte short of the 120 needed and the decoder refuses.
    EXPECT_FALSE(kv::DecodePltDeviceRecord(std::span(rec).first(119), d));

    // Texts that fill their arrays are terminated on decoding.
    Bytes full(120, 'A');
    ASSERT_TRUE(kv::DecodePltDeviceRecord(full, d));
    EXPECT_EQ(std::strlen(d.deviceNumber.data()), 15u);
    EXPECT_EQ(std::strlen(d.deviceName.data()), 31u);

    const Bytes entry = Hex("05 00 00 00  6e 69 67 68 74" + Zeros(27) + "03 00 00 00");
    _stPltGroupRecord g;
    // The non-zero operation proves that decoding an entry resets the fields the entry does not
    // carry.
    g.operation = 77;
    ASSERT_TRUE(kv::DecodePltGroupEntry(entry, g));
    _stPltGroupRecord expected;
    expected.groupId = 5;
    std::memcpy(expected.name.data(), "night", 5);
    expected.rights = 3;
    EXPECT_EQ(g, expected);  // everything else zero
    // A group entry is 40 bytes, group id, a 32-byte name and rights, so 39 bytes fail.
    EXPECT_FALSE(kv::DecodePltGroupEntry(std::span(entry).first(39), g));
}

TEST(PltReplies, LoginReplies) {
    struct Case {
        std::uint16_t command;
        const char* hex;
        bool parsed, accepted;
        int result;
        std::uint32_t signOn;
        std::uint8_t account;
    } cases[] = {
        {0x8566, "00 01 00 00 ff 01 00 00", true, true, 0, 0x1FF, 1},
        {0x8566, "05 00 00 00 00 00 00 00", true, false, 5, 0, 0},
        {0x8566, "05", false, false, 0, 0, 0},  // shorter than the reply
        {0x8566, "00 01 00 00 ff 01 00", false, false, 0, 0, 0},
        {0x8101, "00 00 00 00 78 56 34 12", true, true, 0, 0x12345678, 0},
        {0x8101, "02 00", true, false, 2, 0, 0},
        {0x8101, "00 00", false, false, 0, 0, 0},  // accepted without the value
        {0x8101, "02", false, false, 0, 0, 0},
        {0x8101, "01 00 00 00 00 00 00 00", false, false, 0, 0, 0},  // not a login answer
    };
    for (const auto& c : cases) {
        const Bytes payload = Hex(c.hex);
        const auto r = plt::ParseLoginReply(c.command, payload);
        ASSERT_EQ(r.has_value(), c.parsed) << c.hex;
        if (!r) continue;
        EXPECT_EQ(r->accepted, c.accepted) << c.hex;
        EXPECT_EQ(r->result, c.result) << c.hex;
        EXPECT_EQ(r->signOn, c.signOn) << c.hex;
        EXPECT_EQ(r->account, c.account) << c.hex;
    }
}

TEST(PltReplies, ListCountsAreBoundedByThePayload) {
    struct Case {
        const char* head;
        std::size_t bodyBytes, recordSize;
        bool parsed;
        std::size_t records;
    } cases[] = {
        {"03 00 02 00", 240, 120, true, 2},
        {"03 00 ff ff", 120, 120, true, 1},  // count far beyond the
                                             // payload
        {"03 00 02 00", 119, 120, true, 0},  // a partial record is not a record
        {"01 00 01 00", 200, 120, true, 1},  // extra bytes after the counted record
        {"0a 00 0a 00", 80, 40, true, 2},
        {"01 00 01", 0, 64, false, 0},
        {"", 0, 64, false, 0},
    };
    for (const auto& c : cases) {
        Bytes payload = Hex(c.head);
        // The body is filled with 0x41 bytes, so only its length matters here; records always
        // spans count times record size bytes.
        payload.resize(payload.size() + c.bodyBytes, 0x41);
        const auto r = plt::ParseListReply(payload, c.recordSize);
        ASSERT_EQ(r.has_value(), c.parsed) << c.head;
        if (!r) continue;
        EXPECT_EQ(r->recordCount, c.records) << c.head;
        EXPECT_EQ(r->records.size(), c.records * c.recordSize);
    }
    Bytes search = Hex("00 00 05 00");
    search.resize(4 + 2 * 120 + 7);
    // Count 5 with a body of two 120-byte records plus 7 bytes yields 2; a head of 3 bytes is not
    // parsed.
    EXPECT_EQ(plt::ParseSearchReply(search)->recordCount, 2u);
    EXPECT_FALSE(plt::ParseSearchReply(Hex("00 00 05")));
}

TEST(PltReplies, ServerTextIsBoundedTerminatedAndPlain) {
    EXPECT_EQ(plt::ServerText(Hex("31 61 32 62")), "1a2b");  // no terminator in the message
    EXPECT_EQ(plt::ServerText(Hex("31 61 00 62")), "1a");
    EXPECT_EQ(plt::ServerText(Hex("61 62 63 64"), 2), "ab");
    // Text ends at the first zero byte or at the optional limit; control bytes such as ESC and BEL
    // become spaces while the newline is kept.
    EXPECT_EQ(plt::ServerText(Hex("61 1b 5b 33 31 6d 0a 62 07")), "a [31m\nb ");
    // Server text is read as GBK and returned as UTF-8.
    EXPECT_EQ(plt::ServerText(Hex("c4 e3 ba c3")), "\xe4\xbd\xa0\xe5\xa5\xbd");  // GBK "ni hao"
    EXPECT_EQ(plt::ServerText({}), "");
}

TEST(PltReplies, CodeFamilies) {
    for (std::uint16_t c : {0x8501, 0x8514, 0x8518, 0x851B, 0x851E, 0x851F, 0x8522, 0x8527, 0x8555, 0x8558,
                            0x8559, 0x8560, 0x8561})
        EXPECT_TRUE(plt::IsSyncReply(c)) << std::hex << c;
    for (std::uint16_t c : {0x8500, 0x8515, 0x8517, 0x851C, 0x851D, 0x8520, 0x8521, 0x8528, 0x8566, 0x8580})
        EXPECT_FALSE(plt::IsSyncReply(c)) << std::hex << c;
    // These edit reply codes are the request codes from GroupEditCommand and UserEditCommand with
    // 0x8000 added.
    for (std::uint16_t c : {0x8581, 0x8582, 0x8591, 0x8592, 0x8593, 0x8594})
        EXPECT_TRUE(plt::IsEditReply(c));
    for (std::uint16_t c : {0x8583, 0x8584, 0x8590, 0x8595})
        EXPECT_FALSE(plt::IsEditReply(c));
}

TEST(PltMedia, MessageHeadAndPieceAreChecked) {
    // Device "1a2b", header: channel 2 (byte 33), piece 1 (byte 38), frame length 1500 (44),
    // piece length 476 (54).
    const std::string head = "31 61 32 62" + Zeros(28) +
                             "00 02 00 00 07 03 01 01  00 00 00 00  dc 05 00 00  00 00 00 00  00 00 dc 01";
    Bytes msg = Hex(head);
    msg.resize(56 + 476, 0x5A);
    const auto m = plt::ParseMediaMessage(plt::kRelayedVideo, msg);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->deviceNumber, "1a2b");
    EXPECT_EQ(m->header.channel, 2);
    EXPECT_EQ(m->header.pieceIndex, 1);
    EXPECT_EQ(m->header.payloadLength, 1500u);
    EXPECT_EQ(m->data.size(), 476u);
    // headerBytes keeps the 24 raw header bytes exactly as received, starting at message offset
    // 32.
    EXPECT_EQ(m->headerBytes.size(), 24u);
    EXPECT_EQ(m->headerBytes[0], 0x00);
    EXPECT_EQ(m->headerBytes[1], 0x02);

    Bytes cut = msg;
    cut.resize(56 + 475);  // one byte short of the stated piece
    EXPECT_FALSE(plt::ParseMediaMessage(plt::kRelayedVideo, cut));
    // A message must hold the full 56-byte head and at least as many data bytes as the stated
    // piece length.
    EXPECT_FALSE(plt::ParseMediaMessage(plt::kRelayedVideo, std::span(msg).first(55)));

    Bytes big = msg;
    big[54] = 0x01;  // piece length 1025
    big[55] = 0x04;
    big.resize(56 + 1025, 0);
    // A video piece may not exceed 1024 bytes, so 1025 is refused; audio has no piece limit.
    EXPECT_FALSE(plt::ParseMediaMessage(plt::kRelayedVideo, big));
    EXPECT_TRUE(plt::ParseMediaMessage(plt::kRelayedAudio, big));  // audio comes whole

    Bytes longNumber(56, 'A');  // device number without a terminator
    longNumber[54] = longNumber[55] = 0;
    // A device number with no terminator in its 32-byte field is cut to 31 characters.
    EXPECT_EQ(plt::ParseMediaMessage(plt::kRelayedAudio, longNumber)->deviceNumber.size(), 31u);
}
