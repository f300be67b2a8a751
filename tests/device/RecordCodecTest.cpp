// The stored and exchanged records of the device interface, pinned against hand-written bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceFixture.h"
#include "device/DeviceDatFile.h"
#include "platform/Text.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceLoginInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/LayoutCodec.h"
#include "wire/MediaPacket.h"
#include "wire/NetDeviceAddr.h"
#include "wire/PTZCommand.h"

namespace {

using kvtest::DeviceFixture;
using Bytes = std::vector<std::uint8_t>;

// Passes the array's full size N as the field width, so callers name only the array and the text
// and can never give a length that disagrees with the field.
template <std::size_t N>
void Put(std::array<char, N>& field, const char* text) {
    kv::CopyToField(field.data(), N, text);
}

// The record of login_info.hex.
_stDeviceLoginInfo LobbyRecord() {
    // Fields not assigned below keep the record's defaults, and the golden bytes hold those too;
    // changing any value here changes what both login-info tests and the device.dat entry test
    // compare against.
    _stDeviceLoginInfo r;
    r.deviceId = 7;
    r.loginNetMode = 1;
    r.channelCount = 4;
    Put(r.address, "192.168.1.64");
    Put(r.address2, "10.0.0.2");
    r.controlPort = 8000;
    r.mediaPort = 8001;
    Put(r.userName, "admin");
    Put(r.password, "1234567");
    r.loginType = 2;
    r.vendorType = 1;
    // Gives each of the 16 bytes a different value (1 to 16), so a shifted or reversed copy would
    // not match the golden bytes.
    for (std::uint8_t i = 0; i < 16; ++i)
        r.playExtra[i] = static_cast<std::uint8_t>(i + 1);
    Put(r.name, "Lobby");
    Put(r.channelNames[0], "Gate");
    Put(r.channelNames[1], "Hall");
    r.channelPlaying[0] = 1;
    r.channelStream[1] = 1;
    r.channelRecording[0] = 1;
    r.status = 4;
    return r;
}

TEST(LoginInfoCodec, EncodesAndDecodesTheGoldenRecord) {
    const Bytes golden = DeviceFixture("login_info");
    // The encoded buffer has kSize bytes and must equal this fixture, so together these pin the
    // record at 2652 bytes.
    ASSERT_EQ(golden.size(), 2652u);
    Bytes encoded(_stDeviceLoginInfo::kSize);
    kv::EncodeLoginInfo(LobbyRecord(), encoded);
    EXPECT_EQ(encoded, golden);

    _stDeviceLoginInfo decoded;
    ASSERT_TRUE(kv::DecodeLoginInfo(golden, decoded));
    // The widths 32 and 64 are the sizes of these fixed text fields; FieldToString reads within
    // them.
    EXPECT_EQ(kv::FieldToString(decoded.address2.data(), 32), "10.0.0.2");
    EXPECT_EQ(kv::FieldToString(decoded.channelNames[1].data(), 64), "Hall");
    EXPECT_EQ(decoded.mediaPort, 8001);
    EXPECT_EQ(decoded.status, 4);
    // Encoding the decoded record must give the golden bytes again, so the decoder drops nothing
    // that the encoder writes.
    Bytes again(_stDeviceLoginInfo::kSize);
    kv::EncodeLoginInfo(decoded, again);
    EXPECT_EQ(again, golden);
}

TEST(LoginInfoCodec, ShortInputIsRefusedAndLeavesTheRecord) {
    Bytes golden = DeviceFixture("login_info");
    // One byte short of a whole record; the decoder must refuse it and leave r as it was, which
    // deviceId 99 shows, since the golden record holds 7.
    golden.pop_back();
    _stDeviceLoginInfo r = LobbyRecord();
    r.deviceId = 99;
    EXPECT_FALSE(kv::DecodeLoginInfo(golden, r));
    EXPECT_EQ(r.deviceId, 99);
}

TEST(DeviceDatCodec, EntryIsTypeThenRecordWithoutPassword) {
    const Bytes golden = DeviceFixture("device_dat_entry");
    // 2656 is the 2652-byte record plus 4 bytes for the type that comes first.
    ASSERT_EQ(golden.size(), 2656u);
    kv::DeviceDatEntry entry{1, LobbyRecord()};
    const auto encoded = kv::DeviceDatFile::EncodeEntry(entry);
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), golden);
}

TEST(DeviceDatCodec, ParseKeepsWholeEntriesAndReportsATruncatedTail) {
    Bytes file = DeviceFixture("device_dat_entry");
    const Bytes second = DeviceFixture("device_dat_entry2");
    file.insert(file.end(), second.begin(), second.end());
    auto whole = kv::DeviceDatFile::Parse(file);
    ASSERT_EQ(whole.entries.size(), 2u);
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole.entries[1].type, 4u);
    EXPECT_EQ(whole.entries[1].record.deviceId, 42);
    EXPECT_EQ(kv::FieldToString(whole.entries[1].record.name.data(), 64), "\xe5\xa4\xa7\xe5\x8e\x85");

    // Two entries make 5312 bytes; cutting 100 leaves 5212, so the first entry ends whole at 2656
    // and 5212 - 2656 = 2556 bytes of the second remain as an unusable tail.
    file.resize(file.size() - 100);
    auto cut = kv::DeviceDatFile::Parse(file);
    ASSERT_EQ(cut.entries.size(), 1u);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.truncatedAt, 2656u);
    EXPECT_EQ(cut.trailingBytes, 2556u);

    // Empty input parses to no entries rather than failing.
    EXPECT_TRUE(kv::DeviceDatFile::Parse({}).entries.empty());
}

TEST(MediaPacketCodec, VideoAndAudioPacketsMatchTheirGoldenBytes) {
    const Bytes payloadV = {0x00, 0x00, 0x00, 0x01, 0x67};
    Bytes out(64);
    const std::size_t n =
        kv::BuildVideoPacket(_stFrameHeader::Video(2, 7, 5, 1600000000, 250), 1600000000, payloadV, out);
    out.resize(n);
    EXPECT_EQ(out, DeviceFixture("packet_video"));

    const Bytes payloadA = {0x11, 0x22, 0x33, 0x44};
    Bytes outA(64);
    const std::size_t na = kv::BuildAudioPacket(_stFrameHeader::Audio(0, 4, 1600000000, 100), payloadA, outA);
    outA.resize(na);
    EXPECT_EQ(outA, DeviceFixture("packet_audio"));
}

TEST(MediaPacketCodec, ParsesPacketsAndTellsTimedFromUntimed) {
    const Bytes video = DeviceFixture("packet_video");
    auto v = kv::ParseMediaPacket(video);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, kv::MediaKind::Video);
    EXPECT_EQ(v->header.channel, 2);
    ASSERT_TRUE(v->time);
    EXPECT_EQ(*v->time, 1600000000u);
    EXPECT_EQ(v->payload.size(), 5u);

    auto a = kv::ParseMediaPacket(DeviceFixture("packet_audio"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, kv::MediaKind::Audio);
    EXPECT_FALSE(a->time);
    EXPECT_EQ(a->payload.size(), 4u);

    // Platform-relayed video carries no time: payload from byte 30.
    Bytes relayed(video.begin(), video.begin() + 30);
    // Dropping bytes 30 to 37 removes the 8-byte time: the 43-byte timed packet (38 + 5) becomes
    // 35 bytes (30 + 5), which the parser reads as the untimed form.
    relayed.insert(relayed.end(), video.begin() + 38, video.end());
    auto r = kv::ParseMediaPacket(relayed);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->time);
    EXPECT_EQ(r->payload.size(), 5u);
}

TEST(MediaPacketCodec, RefusesMalformedPackets) {
    const Bytes video = DeviceFixture("packet_video");
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes badMagic = video;
    badMagic[4] = 'X';
    Bytes badZero = video;
    badZero[5] = 1;
    Bytes lengthLies = video;
    // One extra byte gives 44, which is neither 38 + 5 nor 30 + 5, so the length check refuses it.
    lengthLies.push_back(0);
    const Case cases[] = {{"empty", {}},
                          {"too short", Bytes(video.begin(), video.begin() + 29)},
                          {"unknown magic", badMagic},
                          {"byte 5 not zero", badZero},
                          {"length matches neither form", lengthLies}};
    for (const Case& c : cases)
        EXPECT_FALSE(kv::ParseMediaPacket(c.bytes)) << c.what;
}

TEST(MediaPacketCodec, PacketSizesAndTheMegabyteLimit) {
    const Bytes payload(320, 0xAB);
    Bytes out(2000);
    // Prefixes are 30 bytes for audio and 38 for video: 320 + 30 = 350, 320 + 38 = 358, and a
    // 357-byte output is one short, so the build returns 0.
    EXPECT_EQ(kv::BuildAudioPacket(_stFrameHeader::Audio(0, 320, 0, 0), payload, out), 350u);
    EXPECT_EQ(kv::BuildVideoPacket(_stFrameHeader::Video(0, 1, 320, 0, 0), 0, payload, out), 358u);
    EXPECT_EQ(
        kv::BuildVideoPacket(_stFrameHeader::Video(0, 1, 320, 0, 0), 0, payload, std::span(out).first(357)),
        0u);

    // kMaxPacket - 38 payload bytes fill exactly kMaxPacket; one more byte is refused although the
    // output has 16 spare bytes, so the limit is on the packet, not the buffer.
    Bytes big(kv::MediaPacketLayout::kMaxPacket + 16);
    const Bytes fits(kv::MediaPacketLayout::kMaxPacket - 38);
    const Bytes tooBig(kv::MediaPacketLayout::kMaxPacket - 37);
    EXPECT_EQ(kv::BuildVideoPacket({}, 0, fits, big), kv::MediaPacketLayout::kMaxPacket);
    EXPECT_EQ(kv::BuildVideoPacket({}, 0, tooBig, big), 0u);
}

TEST(MediaPacketCodec, KeyFrameRuleNeedsType7AndByte12Zero) {
    struct Case {
        std::uint8_t byte10;
        std::uint8_t byte12;
        bool key;
    };
    // Only byte 10 equal to 7 with byte 12 zero is a key frame; 0x17 shares the low four bits of 7
    // and is still refused, so the whole byte is compared.
    const Case cases[] = {{7, 0, true}, {5, 0, false}, {7, 1, false}, {1, 0, false}, {0x17, 0, false}};
    for (const Case& c : cases) {
        Bytes p = DeviceFixture("packet_video");
        p[10] = c.byte10;
        p[12] = c.byte12;
        EXPECT_EQ(kv::IsKeyFramePacket(p), c.key) << int(c.byte10) << "/" << int(c.byte12);
    }
    // Twelve bytes cannot hold byte 12, so the check refuses it instead of reading past the end.
    EXPECT_FALSE(kv::IsKeyFramePacket(Bytes(12, 7)));
    // An audio packet is never a key frame, whatever its frame type says.
    Bytes audio = DeviceFixture("packet_audio");
    audio[10] = 7;
    audio[12] = 0;
    EXPECT_FALSE(kv::IsKeyFramePacket(audio));
}

TEST(FrameHeaderCodec, MatchesGoldenBytes) {
    const Bytes golden = DeviceFixture("frame_header");
    ASSERT_EQ(golden.size(), 24u);
    _stFrameHeader h = _stFrameHeader::Video(3, 5, 65536, 0x12345678, 999);
    Bytes out(24);
    kv::EncodeLayout(h, out);
    EXPECT_EQ(out, golden);
    _stFrameHeader back;
    ASSERT_TRUE(kv::DecodeLayout(std::span<const std::uint8_t>(golden), back));
    EXPECT_EQ(back, h);
}

TEST(AlarmInfoCodec, MatchesGoldenBytesAndRefusesShortText) {
    const Bytes golden = DeviceFixture("alarm_info");
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 11 is December.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 13;
    t.tm_min = 59;
    t.tm_sec = 28;
    const AlarmInfo alarm = AlarmInfo::Make(7, ALARM_KIND_MOTION, &t);
    const auto encoded = kv::EncodeAlarmInfo(alarm);
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), golden);
    auto decoded = kv::DecodeAlarmInfo(golden);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, alarm);
    // 23 bytes is one short of the record, and decoding gives no value.
    EXPECT_FALSE(kv::DecodeAlarmInfo(std::span<const std::uint8_t>(golden).first(23)));

    // With no time given, every date and time field is zero.
    const AlarmInfo untimed = AlarmInfo::Make(7, ALARM_KIND_SENSOR, nullptr);
    EXPECT_EQ(untimed.year, 0);
    EXPECT_EQ(untimed.second, 0);
}

TEST(PTZCommandCodec, PresetCarriesItsNumberTwice) {
    const Bytes golden = DeviceFixture("ptz_command");
    const _stPTZCommand cmd = _stPTZCommand::Preset(PTZ_CALL_PRESET, 5, 2);
    const auto bytes = kv::EncodePTZCommand(cmd);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), golden);
    EXPECT_EQ(kv::DecodePTZCommand(bytes), cmd);
}

TEST(PTZCommandCodec, SentCodes) {
    for (int code = 0; code <= 31; ++code) {
        // Within 0 to 31, codes 16 to 18, 20, 30 and 31 are not sent; every other code is.
        const bool unsent = (code >= 16 && code <= 18) || code == 20 || code > 29;
        EXPECT_EQ(kv::IsSentPtzCode(static_cast<std::uint8_t>(code)), !unsent) << code;
    }
    // These constants sit at the edges of the sent ranges: 19 between the unsent 18 and 20, and 29
    // the highest sent code.
    EXPECT_EQ(PTZ_CALL_PRESET_33, 19);
    EXPECT_EQ(PTZ_AUX_OFF, 29);
}

TEST(NetDeviceAddrCodec, MatchesGoldenBytes) {
    const Bytes golden = DeviceFixture("net_device_addr");
    ASSERT_EQ(golden.size(), 252u);
    _stNetDeviceAddr rec;
    // The record stores the MAC as dotted text, so the golden bytes hold the formatted string, not
    // six raw bytes.
    rec.mac = kv::FormatMacText({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, '.');
    Put(rec.ip, "192.168.1.64");
    Put(rec.mask, "255.255.255.0");
    Put(rec.gateway, "192.168.1.1");
    rec.controlPort = 8000;
    rec.mediaPort = 8001;
    rec.vendorValues = {1, 2};
    Put(rec.name, "DVR-1");
    rec.deviceKind = 2;
    rec.vendorType = 1;
    rec.channelCount = 8;
    Put(rec.makerText, "V2.1");
    Put(rec.identifier, "SN-0042");
    const auto encoded = kv::EncodeNetDeviceAddr(rec);
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), golden);
    _stNetDeviceAddr back;
    ASSERT_TRUE(kv::DecodeNetDeviceAddr(golden, back));
    EXPECT_EQ(back, rec);
    // 251 bytes is one short of the 252-byte record and is refused.
    EXPECT_FALSE(kv::DecodeNetDeviceAddr(std::span<const std::uint8_t>(golden).first(251), back));
}

TEST(NetDeviceAddrCodec, MacTextBySeparator) {
    // Each byte becomes two lowercase hex digits, with the separator only between bytes.
    EXPECT_STREQ(kv::FormatMacText({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, '.').data(), "00.1a.2b.3c.4d.5e");
    EXPECT_STREQ(kv::FormatMacText({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, ':').data(), "00:1a:2b:3c:4d:5e");
}

TEST(DeviceMessageText, NumberTexts) {
    const auto two = kv::NumberText(2);
    // The number is written as text and the rest of its 4 bytes are zero.
    EXPECT_EQ(std::memcmp(two.data(), "2\0\0\0", 4), 0);
    EXPECT_EQ(kv::ParseNumberText(two.data(), 4), 2);
    EXPECT_EQ(kv::ParseNumberText("16", 4), 16);
    // Refused: a null pointer, a zero length, a leading non-digit even with a digit after it, and
    // a field of only zero bytes.
    EXPECT_FALSE(kv::ParseNumberText(nullptr, 0));
    EXPECT_FALSE(kv::ParseNumberText("2", 0));
    EXPECT_FALSE(kv::ParseNumberText("x1", 2));
    EXPECT_FALSE(kv::ParseNumberText("\0\0\0\0", 4));
}

}  // namespace
