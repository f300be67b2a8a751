// The simulator protocol's frames and bodies, pinned byte for byte against fixtures
// written by hand from the layout table in SimProtocol.h, and its decoders fed hostile input.
#include "sdk/sim/SimProtocol.h"
#include "support/TestUtil.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace kv::sim;
using kvtest::FromHex;

namespace {
// Renders bytes as lowercase hex, two digits per byte, so a failed byte comparison prints readable
// text; the byte 0xAB gives d[0xAB >> 4] = 'a' and d[0xAB & 15] = 'b'.
std::string Hex(std::string_view b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}
// Compares the hex renderings rather than the raw strings, so a mismatch points at the differing
// bytes as text instead of printing binary.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(Hex(actual), Hex(expected))
}  // namespace

// The fixture fixes a 16-byte header: 4-byte magic, 16-bit command, 16-bit flags, 32-bit request
// id and 32-bit payload length, each integer little-endian.
TEST(SimProtocol, FrameHeaderLayout) {
    // Request id 0x01020304 is chosen with four distinct bytes so that a wrong byte order shows up
    // as 04 03 02 01 turned around.
    std::string f = EncodeFrame(Cmd::StreamStart, kFlagNoReply, 0x01020304, FromHex("aa bb"));
    EXPECT_BYTES(f, FromHex(R"(
        4b 56 53 4d   # magic "KVSM"
        20 00         # command 0x0020
        04 00         # flags: no reply
        04 03 02 01   # request id
        02 00 00 00   # payload length
        aa bb)"));
    // A reply carries command 0x0010 and flags 1, and its payload starts with a 4-byte status
    // ahead of the body, so an empty body still gives a payload length of 4; the fixture encodes
    // LoginRefused as 04000000.
    std::string r = EncodeReply(Cmd::Login, 7, Status::LoginRefused, "");
    EXPECT_BYTES(r, FromHex("4b56534d 1000 0100 07000000 04000000  04000000"));
}

// The login body is a 4-byte family followed by a 32-byte user field and a 32-byte password field,
// each padded with NULs to 68 bytes in all; "admin" takes 5 bytes plus 27 NULs.
TEST(SimProtocol, LoginRequestAndReplyLayout) {
    LoginRequest req{5, "admin", "12345678901234567890123456789012345"};
    std::string expect = FromHex("05000000") + std::string("admin") + std::string(27, '\0') +
                         std::string("1234567890123456789012345678901") + std::string(1, '\0');
    EXPECT_BYTES(req.Encode(), expect);  // a 35-character password is cut to 31 and terminated
    // Decoding stops at the terminator inside the field, so the round trip gives back the cut
    // 31-character password and not the 35 characters that were encoded.
    auto back = LoginRequest::Decode(expect);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->password, "1234567890123456789012345678901");

    LoginReply rep;
    rep.sessionId = 0x11;
    rep.identity.family = 6;
    rep.identity.channels = 8;
    rep.identity.alarmInputs = 4;
    rep.identity.alarmOutputs = 2;
    rep.identity.audioChannels = 1;
    rep.identity.firstChannel = 33;
    rep.identity.deviceKind = 0x0102;
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    std::copy(mac, mac + 6, rep.identity.mac);
    rep.identity.name = "hik";
    rep.identity.serial = "SN";
    rep.identity.version = "V3";
    rep.identity.model = "M";
    // The fixed part adds up to 4+4+2+4+2+4+6+2 = 28 bytes, then come text fields of 64, 32, 32
    // and 32 bytes for name, serial, version and model: 28 + 160 = 188.
    std::string golden = FromHex(R"(
        11000000          # session id
        06000000          # family 6
        0800              # channels
        04 02 01 21       # alarm in, alarm out, audio, first channel 33
        0000              # zero
        02010000          # device kind
        001a2b3c4d5e 0000 # mac, zero
    )") + "hik" + std::string(61, '\0') +
                         "SN" + std::string(30, '\0') + "V3" + std::string(30, '\0') + "M" +
                         std::string(31, '\0');
    // Checking the fixture's own length first makes a miscounted pad fail here, instead of as a
    // long diff in the byte comparison.
    ASSERT_EQ(golden.size(), 188u);
    EXPECT_BYTES(rep.Encode(), golden);
    // The decoded copy is spot-checked on a single byte field, a padded string and the last MAC
    // byte, which are the three kinds of field in the body.
    auto d = LoginReply::Decode(golden);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->identity.firstChannel, 33);
    EXPECT_EQ(d->identity.model, "M");
    EXPECT_EQ(d->identity.mac[5], 0x5e);
}

// The data packet has a 20-byte prefix: stream id 4, then channel, kind, codec and key flag at one
// byte each, time 8 and sequence 4, followed by the payload with no length field.
TEST(SimProtocol, StreamAndPlaybackDataLayout) {
    StreamData sd;
    sd.streamId = 3;
    sd.channel = 2;
    sd.kind = StreamKind::Sub;
    sd.codec = Codec::H265;
    sd.key = true;
    // The time has distinct high and low words, so the fixture shows it as 01000000 8c010000, low
    // word first.
    sd.timeMs = 0x0000018C00000001ull;
    sd.sequence = 0x100;
    sd.data = FromHex("00000001 4001");
    std::string golden = FromHex(R"(
        03000000 02 01 02 01     # stream, channel, sub, H.265, key
        01000000 8c010000        # time ms
        00010000                 # sequence
        00000001 4001)");
    EXPECT_BYTES(sd.Encode(), golden);
    auto back = StreamData::Decode(golden);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->key);
    EXPECT_EQ(back->data, sd.data);
    // Nineteen bytes are one short of the fixed prefix, so decoding must fail before it reads the
    // sequence.
    EXPECT_FALSE(StreamData::Decode(golden.substr(0, 19)));

    // A playback packet is a 4-byte id, a 1-byte codec, a 1-byte key flag, a 16-bit percent, an
    // 8-byte time and then the data; percent 50 is 3200 and time 1000 is e803000000000000.
    PlaybackData pd;
    pd.playbackId = 9;
    pd.codec = Codec::H264;
    pd.key = false;
    pd.percent = 50;
    pd.timeMs = 1000;
    pd.data = "x";
    EXPECT_BYTES(pd.Encode(), FromHex("09000000 01 00 3200 e803000000000000 78"));
}

// Each row pairs one encoder's output with a hand-written fixture. Some worked values: 1000 is
// e8030000, 0xCBF43926 is 2639f4cb, 8000 is 401f0000 and a seek offset of -1 fills eight bytes
// with ff.
TEST(SimProtocol, SmallBodiesLayout) {
    struct Case {
        const char* name;
        std::string actual;
        std::string golden;
    };
    const Case cases[] = {
        {"stream start", StreamStartRequest{5, StreamKind::Sub, true}.Encode(), FromHex("05 01 01 00")},
        {"stream reply", StreamStartReply{7, Codec::H264, 25}.Encode(), FromHex("07000000 01 19 0000")},
        {"ptz", PtzRequest{1, 12, 5, 5, 0}.Encode(), FromHex("0100 0c00 05000000 05000000 00000000")},
        {"param set", ParamRequest{8, 3, "ab"}.Encode(), FromHex("0800 0300 6162")},
        {"fw piece", FwPieceRequest{2, "xyz"}.Encode(), FromHex("0200 0300 78797a")},
        {"fw end", FwEndRequest{true}.Encode(), FromHex("01 00 0000")},
        {"fw end reply", FwEndReply{1000, 0xCBF43926, 1}.Encode(), FromHex("e8030000 2639f4cb 01000000")},
        {"alarm", AlarmPush{3, AlarmKind::Motion, 0x1100, 0x5F5E1000}.Encode(),
         FromHex("03 03 0000 00110000 00105e5f00000000")},
        {"notice", NoticePush{NoticeCode::Rebooting, 500}.Encode(), FromHex("01000000 f4010000")},
        {"rec find", RecFindRequest{1, 0xFFFF, 100, 200, 50}.Encode(),
         FromHex("0100 ffff 6400000000000000 c800000000000000 32000000")},
        {"play start", PlayStartRequest{2, PlayMode::Download, 1, 2}.Encode(),
         FromHex("0200 0100 0100000000000000 0200000000000000")},
        {"play control", PlayControlRequest{4, PlayOp::Seek, -1}.Encode(),
         FromHex("04000000 0500 0000 ffffffffffffffff")},
        {"play end", PlaybackEnd{4, PlayEndReason::Stopped}.Encode(), FromHex("04000000 01000000")},
        {"talk start", TalkStartRequest{Codec::G711A, 8000}.Encode(), FromHex("03000000 401f0000")},
    };
    // The streamed case name tags any mismatch, because all of the rows share one assertion.
    for (const auto& c : cases)
        EXPECT_BYTES(c.actual, c.golden) << c.name;
}

TEST(SimProtocol, SearchAnswerAndRecordLayout) {
    SearchAnswer a;
    a.family = 1;
    a.deviceKind = 3;
    a.channels = 4;
    a.controlPort = 5000;
    a.mediaPort = 5001;
    a.webPort = 80;
    const uint8_t ip[4] = {127, 0, 0, 11}, mask[4] = {255, 0, 0, 0}, gw[4] = {127, 0, 0, 1};
    std::copy(ip, ip + 4, a.ip);
    std::copy(mask, mask + 4, a.mask);
    std::copy(gw, gw + 4, a.gateway);
    a.name = "dvr";
    // The fixed fields take 8+8+12+8 = 36 bytes, the name field takes 64, and 96 more zero bytes
    // cover the fields this test leaves empty: 196 bytes in all, equal to kSize.
    std::string golden = FromHex(R"(
        01000000 03000000   # family, kind
        0400 8813 8913 5000 # channels, control 5000, media 5001, web 80
        7f00000b ff000000 7f000001  # ip, mask, gateway, first octet first
        000000000000 0000   # mac, zero
    )") + "dvr" + std::string(61, '\0') +
                         std::string(96, '\0');
    ASSERT_EQ(golden.size(), SearchAnswer::kSize);
    // A search reply is a 4-byte answer count followed by the answers back to back, each kSize
    // long.
    auto reply = EncodeSearchReply({a});
    EXPECT_BYTES(reply, FromHex("01000000") + golden);
    auto back = DecodeSearchReply(reply);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].controlPort, 5000);
    EXPECT_EQ((*back)[0].ip[3], 11);

    // The record is a 64-byte name field, 16-bit channel and type, 8-byte start and end, and a
    // 4-byte size: 1600 = 0x640 gives 4006 and 123456 = 0x1e240 gives 40e20100, for 88 bytes in
    // all.
    RecordInfo r{"ch01.h264", 0, 6, 1000, 1600, 123456};
    std::string rec = std::string("ch01.h264") + std::string(55, '\0') +
                      FromHex("0000 0600 e803000000000000 4006000000000000 40e20100");
    ASSERT_EQ(rec.size(), RecordInfo::kSize);
    EXPECT_BYTES(EncodeRecFindReply({r}), FromHex("01000000") + rec);
}

TEST(SimProtocol, ListRepliesRejectCountsThatDoNotMatchTheirBytes) {
    std::string one = EncodeSearchReply({SearchAnswer{}});
    // Setting the two low bytes of the count to ff makes it read 0xffff, while the body still
    // holds the bytes of only one answer.
    std::string lying = one;
    lying[0] = '\xff';  // claims 255 answers, carries one
    lying[1] = '\xff';
    EXPECT_FALSE(DecodeSearchReply(lying));
    // The list decoders require the length to be exactly 4 + count × kSize, so a reply one byte
    // short and a reply one byte over are both refused.
    EXPECT_FALSE(DecodeSearchReply(one.substr(0, one.size() - 1)));
    EXPECT_FALSE(DecodeSearchReply(one + "x"));
    // Two bytes cannot even hold the 4-byte count.
    EXPECT_FALSE(DecodeSearchReply("ab"));
    std::string recs = EncodeRecFindReply({RecordInfo{}, RecordInfo{}});
    // The count is changed to 3 while only two records' bytes follow.
    recs[0] = 3;
    EXPECT_FALSE(DecodeRecFindReply(recs));
    // The count is the largest 32-bit value and no record bytes follow it.
    EXPECT_FALSE(DecodeRecFindReply(FromHex("ffffffff")));
}

// Fixed-size bodies must match their length exactly; the login body is 68 bytes, so 67 and 69 are
// both refused.
TEST(SimProtocol, FixedBodiesRejectShortAndLongInput) {
    std::string login = LoginRequest{1, "a", "b"}.Encode();
    EXPECT_FALSE(LoginRequest::Decode(login.substr(0, 67)));
    EXPECT_FALSE(LoginRequest::Decode(login + "x"));
    // 187 bytes are one short of the 188-byte login reply.
    EXPECT_FALSE(LoginReply::Decode(std::string(187, '\0')));
    // The PTZ body is 2+2+4+4+4 = 16 bytes, so 15 are refused.
    EXPECT_FALSE(PtzRequest::Decode(std::string(15, '\0')));
    EXPECT_FALSE(StreamStartRequest::Decode(FromHex("00 02 00 00")));  // stream kind 2
    // The 16-bit op sits after the 4-byte playback id; Seek encodes as 5, and 7 is refused as an
    // unknown op.
    EXPECT_FALSE(PlayControlRequest::Decode(FromHex("00000000 0700 0000 0000000000000000")));  // op 7
    // A piece whose length field is longer than its data.
    EXPECT_FALSE(FwPieceRequest::Decode(FromHex("0000 e803 616263")));
    // The length field must equal the number of data bytes that follow, in both directions.
    EXPECT_FALSE(FwPieceRequest::Decode(FromHex("0000 0100 6162")));  // and shorter
    // Two bytes hold only the type field, with nothing after it.
    EXPECT_FALSE(ParamRequest::Decode(FromHex("0800"), false));
    EXPECT_FALSE(ParamRequest::Decode(FromHex("0800 0000 00"), false));
}

// A ping with no payload, a PTZ frame and a reply are concatenated and fed one byte at a time;
// Next yields nothing until a frame's last byte has arrived.
TEST(SimProtocol, DecoderReassemblesFramesFedByteByByte) {
    std::string stream = EncodeFrame(Cmd::Ping, 0, 1, "") +
                         EncodeFrame(Cmd::Ptz, 0, 2, std::string(16, 'p')) +
                         EncodeReply(Cmd::Login, 3, Status::Ok, "body");
    FrameDecoder d;
    std::vector<FrameDecoder::Frame> frames;
    for (char c : stream) {
        d.Feed(std::string_view(&c, 1));
        // The inner loop drains every frame that is complete after each byte, so no finished frame
        // waits for the next byte to be fed.
        while (auto f = d.Next())
            frames.push_back(std::move(*f));
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].header.command, Cmd::Ping);
    EXPECT_EQ(frames[1].payload, std::string(16, 'p'));
    EXPECT_EQ(frames[2].header.flags, kFlagReply);
    EXPECT_EQ(frames[2].header.requestId, 3u);
    // Nothing is left buffered after the last frame: the decoder consumed exactly the bytes the
    // frames declared.
    EXPECT_EQ(d.Buffered(), 0u);
    EXPECT_FALSE(d.Failed());
}

// What a socket reads goes straight into the decoder's room, in reads of any size: every frame
// comes out whole and in order, a large one included, and nothing is left over.
TEST(SimProtocol, DecoderTakesReadsIntoItsOwnRoom) {
    // Each byte depends on its position (i*7 + i/251), so a chunk copied to the wrong offset
    // changes the payload; at 300 KiB the frame is larger than every read size except the whole
    // stream.
    std::string big(300 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    // The empty payload checks that a frame with length zero is emitted too, and the 5000-byte one
    // follows a large frame.
    const std::vector<std::string> payloads = {"", std::string(16, 'p'), big, "tail", std::string(5000, 'q')};
    std::string stream;
    for (size_t i = 0; i < payloads.size(); ++i)
        stream += EncodeFrame(Cmd::PushStreamData, kFlagPush, static_cast<uint32_t>(i), payloads[i]);
    // The read sizes cover one byte, 7 (straddling field boundaries), exactly one header, 4 KiB,
    // 64 KiB and the whole stream in a single read.
    for (const size_t readSize : {size_t{1}, size_t{7}, kHeaderSize, size_t{4096}, size_t{64 * 1024}, stream.size()}) {
        SCOPED_TRACE(readSize);
        FrameDecoder d;
        std::vector<std::string> got;
        size_t at = 0, reads = 0;
        while (at < stream.size()) {
            // The order is Space, write, Commit, then NextView: Space hands out room of at least
            // the asked size, and Commit records how much of it was filled.
            const std::span<char> room = d.Space(readSize);
            ASSERT_GE(room.size(), readSize);
            // The room may be larger than readSize, so n can exceed the nominal read size; that is
            // what lets the header-sized case finish a large frame in one read.
            const size_t n = std::min({room.size(), stream.size() - at});
            std::copy_n(stream.data() + at, n, room.data());
            d.Commit(n);
            at += n;
            ++reads;
            // Each payload view is copied into got at once, so the check does not depend on the
            // view lasting past later decoder calls.
            while (auto f = d.NextView()) {
                EXPECT_EQ(f->header.requestId, got.size());
                got.emplace_back(f->payload);
            }
        }
        ASSERT_EQ(got.size(), payloads.size());
        for (size_t i = 0; i < payloads.size(); ++i)
            EXPECT_EQ(got[i], payloads[i]) << i;
        EXPECT_EQ(d.Buffered(), 0u);
        EXPECT_FALSE(d.Failed());
        // Once a frame's header is in, the room takes the rest of it in one read.
        if (readSize == kHeaderSize) {
            // With 16-byte reads and no room growth, the 300 KiB frame alone would need 300 × 1024
            // / 16 = 19200 reads; fewer than 20 reads for five frames means about a header read
            // plus one read per frame.
            EXPECT_LT(reads, 20u);
        }
    }
}

// Reusing one object checks that a 4000-byte packet leaves no tail behind when a 5-byte packet is
// decoded into it, and that the key flag, kind and sequence are replaced as well.
TEST(SimProtocol, StreamDataDecodedIntoAReusedObjectHoldsOnlyTheNewPacket) {
    StreamData first;
    first.streamId = 9;
    first.codec = Codec::H264;
    first.key = true;
    first.timeMs = 1234567;
    first.sequence = 3;
    first.data = std::string(4000, 'a');
    // The second packet starts as a copy of the first and changes only the fields that reuse could
    // leave stale.
    StreamData second = first;
    second.key = false;
    second.kind = StreamKind::Sub;
    second.sequence = 4;
    second.data = "short";
    StreamData into;
    ASSERT_TRUE(StreamData::DecodeInto(first.Encode(), into));
    ASSERT_TRUE(StreamData::DecodeInto(second.Encode(), into));
    const auto fresh = StreamData::Decode(second.Encode());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(into.data, "short");
    // Comparing re-encodings covers every field at once, not just the data checked on the line
    // above.
    EXPECT_EQ(into.Encode(), fresh->Encode());
    // What Decode refuses, this refuses too.
    EXPECT_FALSE(StreamData::DecodeInto(second.Encode().substr(0, StreamData::kPrefix - 1), into));
}

// The magic's last byte is 4e instead of 4d; once a decoder fails it stays failed and yields no
// frame.
TEST(SimProtocol, DecoderRefusesBadMagicAndOversizedLength) {
    {
        FrameDecoder d;
        d.Feed(FromHex("4b56534e 1200 0000 01000000 00000000"));
        EXPECT_FALSE(d.Next());
        EXPECT_TRUE(d.Failed());
    }
    {
        // A length one past the limit is refused before any payload is awaited or stored.
        FrameDecoder d;
        // Length 0x00400001 is one byte over 0x400000 (4 MiB), and it is refused from the header
        // alone, with no payload bytes fed.
        d.Feed(FromHex("4b56534d 1200 0000 01000000 01004000"));
        EXPECT_FALSE(d.Next());
        EXPECT_TRUE(d.Failed());
        d.Feed(std::string(100, 'x'));  // ignored once failed
        EXPECT_FALSE(d.Next());
    }
    {
        FrameDecoder d;
        // The largest 32-bit length is refused in the same way as one byte over the limit.
        d.Feed(FromHex("4b56534d 1200 0000 01000000 ffffffff"));
        EXPECT_FALSE(d.Next());
        EXPECT_TRUE(d.Failed());
    }
    {
        // Exactly the limit is a legal announcement: the decoder waits for the bytes.
        FrameDecoder d;
        d.Feed(FromHex("4b56534d 1200 0000 01000000 00004000"));
        EXPECT_FALSE(d.Next());
        EXPECT_FALSE(d.Failed());
    }
    {
        // A short header is simply incomplete.
        FrameDecoder d;
        d.Feed(FromHex("4b56534d 1200"));
        EXPECT_FALSE(d.Next());
        EXPECT_FALSE(d.Failed());
    }
}

// 0xCBF43926 is the usual check value of the reflected CRC-32 for "123456789", and an empty input
// gives 0.
TEST(SimProtocol, Crc32MatchesTheStandardCheckValue) {
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    // The second argument carries the running value of an earlier call, so the input can be summed
    // in pieces, as firmware pieces are.
    EXPECT_EQ(Crc32(""), 0u);
    // Incremental use gives the same result as one pass.
    EXPECT_EQ(Crc32("6789", Crc32("12345")), 0xCBF43926u);
}

// The body is 36 bytes: family 4, MAC 6, 2 zero, four addresses of 4 bytes first octet first,
// three 16-bit ports and 2 zero; 6000 = 0x1770 gives 7017.
TEST(SimProtocol, NetModifyRequestLayout) {
    NetModifyRequest req;
    req.family = 1;
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    const uint8_t cur[4] = {127, 0, 0, 11}, ip[4] = {127, 0, 0, 12}, mask[4] = {255, 255, 0, 0},
                  gw[4] = {127, 0, 0, 1};
    std::copy(mac, mac + 6, req.mac);
    std::copy(cur, cur + 4, req.currentIp);
    std::copy(ip, ip + 4, req.ip);
    std::copy(mask, mask + 4, req.mask);
    std::copy(gw, gw + 4, req.gateway);
    req.controlPort = 6000;
    req.mediaPort = 6001;
    req.webPort = 0;
    const std::string golden = FromHex(R"(
        01000000            # family 1
        00 1a 2b 3c 4d 5e   # mac
        0000                # zero
        7f 00 00 0b         # current address 127.0.0.11
        7f 00 00 0c         # new address 127.0.0.12
        ff ff 00 00         # mask
        7f 00 00 01         # gateway
        7017 7117           # control 6000, media 6001
        0000 0000           # web port kept, zero
    )");
    ASSERT_EQ(golden.size(), NetModifyRequest::kSize);
    EXPECT_BYTES(req.Encode(), golden);
    auto back = NetModifyRequest::Decode(golden);
    ASSERT_TRUE(back);
    // Re-encoding the decoded request reproduces every byte, which shows the current address is
    // kept apart from the new one.
    EXPECT_EQ(back->Encode(), golden);
    EXPECT_EQ(back->mac[5], 0x5e);
    EXPECT_EQ(back->currentIp[3], 11);
    EXPECT_EQ(back->mediaPort, 6001);
    // 35 and 37 bytes are both refused, one either side of the exact size.
    EXPECT_FALSE(NetModifyRequest::Decode(golden.substr(0, 35)));
    EXPECT_FALSE(NetModifyRequest::Decode(golden + "x"));
}

TEST(SimProtocol, AlarmClearManualRecordAndStateLayouts) {
    // An alarm-clear body is a 16-bit channel, 2 zero bytes and a 32-bit output mask, 8 bytes in
    // all; the bytes 01800000 decode as mask 0x8001.
    EXPECT_BYTES(AlarmClearRequest({3, 0x0F}).Encode(), FromHex("0300 0000 0f000000"));
    auto clear = AlarmClearRequest::Decode(FromHex("0200 0000 01800000"));
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->channel, 2);
    EXPECT_EQ(clear->outputMask, 0x8001u);
    // Six bytes cut the mask in half and are refused.
    EXPECT_FALSE(AlarmClearRequest::Decode(FromHex("0200 0000 0180")));

    // A manual-record body is a 16-bit channel, a 1-byte on flag, 1 zero byte, a 16-bit record
    // type and 2 zero bytes; channel 0x0102 encodes as 0201.
    EXPECT_BYTES(ManualRecordRequest({5, true, 1}).Encode(), FromHex("0500 01 00 0100 0000"));
    EXPECT_BYTES(ManualRecordRequest({0x0102, false, 6}).Encode(), FromHex("0201 00 00 0600 0000"));
    auto rec = ManualRecordRequest::Decode(FromHex("0300 01 00 0600 0000"));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->channel, 3);
    EXPECT_TRUE(rec->on);
    EXPECT_EQ(rec->recordType, 6);
    EXPECT_FALSE(ManualRecordRequest::Decode(FromHex("0300 02 00 0600 0000")));  // neither on nor off
    EXPECT_FALSE(ManualRecordRequest::Decode(FromHex("0300 01 00 0600")));

    // The state body is a 32-bit output mask, a 16-bit channel count and a 16-bit recording count,
    // then 12 bytes per recording: channel, type and an 8-byte start; 1765700000 = 0x693e71a0
    // gives a0713e6900000000.
    DeviceState st;
    st.alarmOutputs = 0x05;
    st.channels = 4;
    st.recording = {{1, 1, 1765700000}, {3, 6, 0x0102030405060708ull}};
    const std::string golden = FromHex(R"(
        05000000 0400 0200          # outputs 0 and 2 on, 4 channels, 2 recordings
        0100 0100 a0713e6900000000  # channel 1, type 1, since 1765700000
        0300 0600 0807060504030201  # channel 3, type 6
    )");
    EXPECT_BYTES(st.Encode(), golden);
    auto back = DeviceState::Decode(golden);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->alarmOutputs, 5u);
    EXPECT_EQ(back->recording, st.recording);
    std::string lying = golden;
    // Offset 6 is the low byte of the recording count, after 4 bytes of mask and 2 of channels.
    lying[6] = 3;  // claims three recordings, carries two
    EXPECT_FALSE(DeviceState::Decode(lying));
    EXPECT_FALSE(DeviceState::Decode(golden.substr(0, golden.size() - 1)));
    // A body with zero recordings is exactly 8 bytes and decodes.
    EXPECT_TRUE(DeviceState::Decode(FromHex("00000000 0100 0000")));
}
