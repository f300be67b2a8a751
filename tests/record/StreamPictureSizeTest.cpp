// The picture size a recording's header gets is read from the stream's sequence parameter set:
// H.264 and H.265, sizes that are not whole macroblocks (cropped), and bytes that hold none.
#include <gtest/gtest.h>

#include "record/StreamPictureSize.h"
#include "record/support/RecordingFixture.h"

namespace {

std::optional<kv::StreamPictureSize> SizeOf(const std::string& bytes) {
    return kv::StreamPictureSize::FromAnnexB(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
}

TEST(StreamPictureSize, KeyPicturesOfEitherCodecTellTheirDisplayedSize) {
    struct Case {
        kv::VideoCodec codec;
        int width, height;
    };
    const Case cases[] = {{kv::VideoCodec::H264, 704, 576},
                          {kv::VideoCodec::H264, 640, 360},
                          {kv::VideoCodec::H264, 352, 288},
                          {kv::VideoCodec::H265, 704, 576},
                          {kv::VideoCodec::H265, 640, 360}};
    for (const Case& c : cases) {
        kvtest::ClipSpec spec;
        spec.codec = c.codec;
        spec.width = c.width;
        spec.height = c.height;
        spec.frames = 2;
        spec.gop = 2;
        const auto& clip = kvtest::CachedClip(spec);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.codec == kv::VideoCodec::H265 ? " H.265" : " H.264"));
        ASSERT_TRUE(clip.front().key);
        EXPECT_EQ(SizeOf(clip.front().bytes), (kv::StreamPictureSize{c.width, c.height}));
        // Through a recording's packet, and its 3-byte start codes.
        const std::string three = kvtest::WithStartCodes(clip.front().bytes, 3);
        const auto packet =
            kvtest::VideoPacket(std::vector<std::uint8_t>(three.begin(), three.end()), 1, true);
        EXPECT_EQ(kv::StreamPictureSize::FromPacket(packet.data(), packet.size()),
                  (kv::StreamPictureSize{c.width, c.height}));
        // A picture that is not a key picture carries no parameter set.
        EXPECT_FALSE(SizeOf(clip[1].bytes));
    }
}

TEST(StreamPictureSize, BytesWithoutAReadableParameterSetGiveNothing) {
    kvtest::ClipSpec spec;
    spec.frames = 1;
    const std::string key = kvtest::CachedClip(spec).front().bytes;
    const std::string cases[] = {
        "",
        std::string("\x00\x00\x01", 3),
        std::string("\x00\x00\x01\x67", 4),          // a header and nothing after it
        std::string("\x00\x00\x01\x67\x42\x00", 6),  // cut short
        std::string(300, '\xff'),
        key.substr(0, key.find(std::string("\x00\x00\x01\x67", 4)) + 8),
    };
    for (const std::string& bytes : cases)
        EXPECT_FALSE(SizeOf(bytes)) << bytes.size() << " bytes";
    const auto audio = kvtest::AudioPacket(std::vector<std::uint8_t>(key.begin(), key.end()), 1);
    EXPECT_FALSE(kv::StreamPictureSize::FromPacket(audio.data(), audio.size()));
}

}  // namespace
