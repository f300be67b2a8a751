// Relayed media of a platform device: video pieces put together into frames, audio frames
// gated by talk and window, and every piece handed on as a packet without a time field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/pltserver/PltRelayedMedia.h"
#include "support/TestUtil.h"
#include "tests/pltclient/PltTestBytes.h"

namespace plt = kv::plt;
using namespace plttest;

namespace {

// Drives kv::PltFrameAssembler and kv::PltRelayedMedia with hand-built headers and messages, and
// records what reaches FakeHost, a PltDeviceHost that logs every call. Header sets just the fields
// the assembler reads, Pattern makes byte runs that can be told apart, and Message puts a header
// and data behind the 32-byte device number field so that plt::ParseMediaMessage reads the result
// like a server message. Between messages the tests change PltRelayedMedia through its setters
// (relayed video, play permission, talk) and FakeHost's login and window fields, then check which
// frames are played and which packets are emitted.
_stFrameHeader Header(std::uint8_t piece, std::uint32_t frameLength, std::uint16_t pieceLength,
                      std::uint8_t channel = 0) {
    _stFrameHeader h;
    h.channel = channel;
    h.pieceIndex = piece;
    h.payloadLength = frameLength;
    h.payloadLength16 = pieceLength;
    return h;
}

Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

TEST(PltFrameAssembler, PiecesLandAtTheirIndexAndCompleteTheFrame) {
    kv::PltFrameAssembler a;
    const Bytes frame = Pattern(2500, 1);
    const std::span<const std::uint8_t> all(frame);
    // Pieces out of order after the first: 0, 2, 1.
    EXPECT_FALSE(a.AddPiece(Header(0, 2500, 1024), all.subspan(0, 1024)));
    EXPECT_FALSE(a.AddPiece(Header(2, 2500, 452), all.subspan(2048, 452)));
    const auto done = a.AddPiece(Header(1, 2500, 1024), all.subspan(1024, 1024));
    ASSERT_TRUE(done);
    EXPECT_EQ(Bytes(done->begin(), done->end()), frame);

    // A piece 0 in the middle of a frame starts over.
    EXPECT_FALSE(a.AddPiece(Header(0, 1500, 1024), all.subspan(0, 1024)));
    EXPECT_FALSE(a.AddPiece(Header(0, 1500, 1024), all.subspan(0, 1024)));
    // The repeated piece 0 reset the count, so only 1024 bytes are held rather than 2048.
    EXPECT_EQ(a.Filled(), 1024u);
    // 1024 + 476 reaches the 1500-byte frame length; the data content is not checked here.
    EXPECT_TRUE(a.AddPiece(Header(1, 1500, 476), all.subspan(0, 476)));
}

TEST(PltFrameAssembler, PiecesBeyondTheBufferAreDropped) {
    kv::PltFrameAssembler a;
    const Bytes piece = Pattern(1024, 3);
    EXPECT_FALSE(a.AddPiece(Header(0, 0xFFFFFFFF, 1024), piece));
    // The buffer holds 200 pieces of 1024 bytes, 204800 in all: piece 199 starts at 203776 and
    // ends exactly at the limit.
    EXPECT_FALSE(a.AddPiece(Header(199, 0xFFFFFFFF, 1024), piece));  // the last piece that fits
    EXPECT_EQ(a.Filled(), 2048u);
    // Piece 200 would start at 204800, at the buffer's end, so even one byte is dropped and Filled
    // stays at 2048.
    EXPECT_FALSE(a.AddPiece(Header(200, 0xFFFFFFFF, 1), piece));  // one beyond
    EXPECT_FALSE(a.AddPiece(Header(255, 0xFFFFFFFF, 1024), piece));
    EXPECT_EQ(a.Filled(), 2048u);

    // A whole buffer of pieces makes a frame of exactly 204800 bytes.
    for (int i = 0; i < 200; ++i) {
        // Piece 0 starts over, and the 200th piece brings the filled bytes to exactly the stated
        // 204800, completing the frame only then.
        const auto done = a.AddPiece(Header(static_cast<std::uint8_t>(i), 204800, 1024), piece);
        EXPECT_EQ(done.has_value(), i == 199) << i;
    }
}

// One PltEmitPacket call as FakeHost saw it.
struct Emitted {
    std::uint8_t channel;
    std::uint32_t kind;
    Bytes packet;
};

class FakeHost : public PltDeviceHost {
public:
    bool loggedIn = true;
    kv::SurfaceId windows[4] = {};
    std::vector<Bytes> videoFrames, audioFrames;
    std::vector<Emitted> packets;
    std::vector<kv::SurfaceId> audioStarts;

    bool PltLoggedIn() const override { return loggedIn; }
    // Channels outside 0 to 3 report window 0, which the media code takes as no window.
    kv::SurfaceId PltChannelWindow(int ch) const override { return ch >= 0 && ch < 4 ? windows[ch] : 0; }
    void PltSetChannelWindow(int ch, kv::SurfaceId w) override { windows[ch] = w; }
    // Logs the window that audio was started for and reports 1.
    int PltStartAudio(kv::SurfaceId w) override {
        audioStarts.push_back(w);
        return 1;
    }
    void PltPlayVideoFrame(std::span<const std::uint8_t> f) override {
        videoFrames.emplace_back(f.begin(), f.end());
    }
    void PltPlayAudioFrame(std::span<const std::uint8_t> d) override {
        audioFrames.emplace_back(d.begin(), d.end());
    }
    void PltEmitPacket(std::uint8_t ch, std::uint32_t kind, std::uint8_t* p, std::uint32_t n) override {
        packets.push_back({ch, kind, Bytes(p, p + n)});
    }
};

// A media message as the server sends it: device number, header, data.
Bytes Message(const std::string& headerHex, const Bytes& data) {
    Bytes m = Hex("31 61 32 62");
    // The device number text is padded with zeros to its 32-byte field before the header is added.
    m.resize(32, 0);
    const Bytes h = Hex(headerHex);
    m.insert(m.end(), h.begin(), h.end());
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

TEST(PltRelayedMedia, VideoPiecesBecomeFramesAndPackets) {
    FakeHost host;
    kv::PltRelayedMedia media;
    // Channel 2, piece 0 then 1, frame 1030 bytes: 1024 + 6.
    const std::string h0 = "00 02 00 00 07 03 00 01  00 00 00 00  06 04 00 00  00 00 00 00  00 00 00 04";
    const std::string h1 = "00 02 00 00 07 03 01 01  00 00 00 00  06 04 00 00  00 00 00 00  00 00 06 00";
    const Bytes d0 = Pattern(1024, 9), d1 = Pattern(6, 77);
    const Bytes m0 = Message(h0, d0), m1 = Message(h1, d1);

    // Relayed video is off until switched on, and needs a logged-in device.
    media.OnMessage(host, plt::kRelayedVideo, *plt::ParseMediaMessage(plt::kRelayedVideo, m0));
    media.SetRelayedVideo(true);
    host.loggedIn = false;
    media.OnMessage(host, plt::kRelayedVideo, *plt::ParseMediaMessage(plt::kRelayedVideo, m0));
    // Neither the message sent while relayed video was off nor the one sent while logged out
    // produced a packet.
    EXPECT_TRUE(host.packets.empty());
    host.loggedIn = true;

    media.OnMessage(host, plt::kRelayedVideo, *plt::ParseMediaMessage(plt::kRelayedVideo, m0));
    EXPECT_TRUE(host.videoFrames.empty());
    // Played stays false until a whole frame has been handed to the host.
    EXPECT_FALSE(media.Played());
    media.OnMessage(host, plt::kRelayedVideo, *plt::ParseMediaMessage(plt::kRelayedVideo, m1));
    ASSERT_EQ(host.videoFrames.size(), 1u);
    Bytes whole = d0;
    whole.insert(whole.end(), d1.begin(), d1.end());
    EXPECT_EQ(host.videoFrames[0], whole);
    EXPECT_TRUE(media.Played());

    ASSERT_EQ(host.packets.size(), 2u);
    EXPECT_EQ(host.packets[1].kind, 0xE0u);
    EXPECT_EQ(host.packets[1].channel, 2);
    Bytes expected = Hex("58 43 58 42 56 00" + h1);  // magic, zero, the message's header
    expected.insert(expected.end(), d1.begin(), d1.end());
    EXPECT_EQ(host.packets[1].packet, expected);
    // Every piece is emitted as its own packet of kind 0xE0 on the header's channel: a 6-byte
    // prefix, the 24-byte header and the piece data, so 1024 + 30 bytes for piece 0.
    EXPECT_EQ(host.packets[0].packet.size(), 1024u + 30);

    // Playing not allowed: the frame is not played, the pieces are still handed on.
    media.SetPlayAllowed(false);
    media.OnMessage(host, plt::kRelayedVideo, *plt::ParseMediaMessage(plt::kRelayedVideo, m0));
    media.OnMessage(host, plt::kRelayedVideo, *plt::ParseMediaMessage(plt::kRelayedVideo, m1));
    EXPECT_EQ(host.videoFrames.size(), 1u);
    // SetPlayAllowed(false) only stops playback; assembly and packet emission go on, two packets
    // for the two pieces.
    EXPECT_EQ(host.packets.size(), 4u);
}

TEST(PltRelayedMedia, AudioNeedsTalkAChannelBelowFourAndAWindowToPlay) {
    FakeHost host;
    kv::PltRelayedMedia media;
    auto audio = [&](std::uint8_t channel) {
        // Builds a 24-byte header whose second byte is the channel, with frame and piece lengths
        // of 5; the string concatenation only works for channels 0 to 9.
        const std::string h = "00 0" + std::to_string(channel) +
                              " 00 00 01 00 00 00  00 00 00 00  05 00 00 00" + "  00 00 00 00  00 00 05 00";
        return Message(h, Hex("d5 d5 55 55 d5"));
    };
    const Bytes ch1 = audio(1), ch4 = audio(4);
    media.OnMessage(host, plt::kRelayedAudio, *plt::ParseMediaMessage(plt::kRelayedAudio, ch1));
    EXPECT_TRUE(host.packets.empty());  // talk not started

    media.SetTalkStarted(true);
    media.OnMessage(host, plt::kRelayedAudio, *plt::ParseMediaMessage(plt::kRelayedAudio, ch4));
    // Channel 4 is refused even with talk started, so audio is relayed only on channels 0 to 3.
    EXPECT_TRUE(host.packets.empty());  // channels 0 to 3 only
    media.OnMessage(host, plt::kRelayedAudio, *plt::ParseMediaMessage(plt::kRelayedAudio, ch1));
    ASSERT_EQ(host.packets.size(), 1u);  // handed on, but no window: not played
    EXPECT_TRUE(host.audioFrames.empty());
    EXPECT_EQ(host.packets[0].kind, 0xC0u);
    EXPECT_EQ(host.packets[0].channel, 1);
    Bytes expected = Hex("58 43 58 42 41 00");
    // An audio packet is kind 0xC0: its own 6-byte prefix and everything after the 32-byte device
    // number, that is the header and data.
    expected.insert(expected.end(), ch1.begin() + 32, ch1.end());
    EXPECT_EQ(host.packets[0].packet, expected);

    // Any non-zero window on channel 1 is enough for the next audio frame to be played and for
    // Played to turn true.
    host.windows[1] = 7;
    media.OnMessage(host, plt::kRelayedAudio, *plt::ParseMediaMessage(plt::kRelayedAudio, ch1));
    ASSERT_EQ(host.audioFrames.size(), 1u);
    EXPECT_EQ(host.audioFrames[0], Hex("d5 d5 55 55 d5"));
    EXPECT_TRUE(media.Played());
}

}  // namespace
