// Stream mode: packet data fed in pieces of any size is drawn as it comes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "playlib/KLYPlayCtrl.h"
#include "playlib/StreamPlayer.h"
#include "support/PlayFixture.h"

namespace {

using namespace std::chrono_literals;

// Each test here draws into the fixture's headless window, which is blank until a picture arrives,
// through the play library with the fixture's manual clock.
class StreamPlayTest : public kvtest::PlayFixture {};

// Picture i at 25 a second from `start`, each with its milliseconds stamped, so that the time
// of the picture on screen tells which one it is (PictureMs).
std::vector<std::uint8_t> StreamBytes(const std::vector<kvtest::AccessUnit>& units, std::uint32_t start,
                                      int from, int to) {
    // Returns pictures from..to-1, each followed by a 160-byte audio packet of 0xD5 stamped with
    // `start` seconds, so the stream mixes audio with video.
    std::vector<std::uint8_t> out;
    for (int i = from; i < to; ++i) {
        auto p = kvtest::VideoPacket(std::vector<std::uint8_t>(units[i].bytes.begin(), units[i].bytes.end()),
                                     start + static_cast<std::uint32_t>(i / 25), units[i].key);
        // Picture i's milliseconds are its place in the second times 40, written little-endian
        // into bytes 26 and 27: i = 39 gives 14 * 40 = 560.
        const auto stamp = static_cast<std::uint16_t>(i % 25 * 40);
        p[26] = static_cast<std::uint8_t>(stamp);
        p[27] = static_cast<std::uint8_t>(stamp >> 8);
        out.insert(out.end(), p.begin(), p.end());
        auto a = kvtest::AudioPacket(std::vector<std::uint8_t>(160, 0xD5), start);
        out.insert(out.end(), a.begin(), a.end());
    }
    return out;
}

std::int64_t PictureMs(std::uint32_t start, int i) {
    // Must match the stamps StreamBytes writes: start + 1 seconds and 560 ms for i = 39.
    return (start + i / 25) * 1000ll + i % 25 * 40;
}

TEST_F(StreamPlayTest, DrawsWhatComesInAnyPieces) {
    kvtest::ClipSpec clip;
    clip.frames = 40;
    clip.gop = 10;
    const auto& units = kvtest::CachedClip(clip);
    const std::vector<std::uint8_t> bytes = StreamBytes(units, 1765000100, 0, 40);

    // A port above zero means it opened; before any data the play time is 0.
    const int port = KLYVS_PlAY_OpenStream(window_, 0, 0, 0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port), 0);
    // Pieces of odd sizes, as a network delivers them.
    std::size_t at = 0, piece = 1;
    while (at < bytes.size()) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        ASSERT_EQ(KLYVS_PlAY_InputData(port, 0, bytes.data() + at, static_cast<std::uint32_t>(n)), 1);
        at += n;
        // The sizes run 1, 4, 13, 40, 121, 364, 1093, 3280, 9842, 9581, always between 1 and 9973,
        // so the cuts fall at varied places inside packets.
        piece = piece * 3 % 9973 + 1;
    }
    auto player = kv::playctrl::FindStreamPlayer(port);
    ASSERT_TRUE(player);
    // Waits up to 20 s for the player to handle everything fed so far; the checks below need every
    // picture drawn.
    ASSERT_TRUE(player->WaitIdle(20s));
    auto last = surface_->LastFrame();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->pts, PictureMs(1765000100, 39)) << "the newest picture is on screen, with its time";
    // The play time is in whole seconds: picture 39 lies in second start + 39 / 25 = start + 1.
    EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port), 1765000101);
    const std::string bmp = (dir_ / "s.bmp").string();
    // A nonzero return means the capture was written; "BM" is the bitmap file signature.
    EXPECT_NE(KLYVS_PLAY_CapPic(port, bmp.c_str(), 0), 0);
    EXPECT_EQ(kvtest::ReadFile(bmp).substr(0, 2), "BM");

    EXPECT_EQ(KLYVS_PlAY_CloseFile(port), 0) << "a stream port is closed with CloseStream";
    ASSERT_EQ(KLYVS_PlAY_CloseStream(port), 1);
    EXPECT_FALSE(surface_->LastFrame()) << "the window is blank again";
    // After CloseStream the port is gone, so input and a second close both return 0.
    EXPECT_EQ(KLYVS_PlAY_InputData(port, 0, bytes.data(), 100), 0);
    EXPECT_EQ(KLYVS_PlAY_CloseStream(port), 0);
}

// The picture on screen tells its time: the packet's seconds and, where the adapter stamps the
// milliseconds of the second (0-999), those; a stamp of another meaning counts as none.
TEST_F(StreamPlayTest, ThePictureOnScreenTellsItsTime) {
    kvtest::ClipSpec clip;
    clip.frames = 10;
    clip.gop = 10;
    const auto& units = kvtest::CachedClip(clip);
    const std::uint32_t second = 1765000200;
    struct Case {
        std::uint16_t stampStep;  // the stamp of picture i is i times this
        std::int64_t lastMs;      // the time of the last picture
    } cases[] = {{40, second * 1000ll + 9 * 40}, {0, second * 1000ll}, {1000, second * 1000ll}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stampStep);
        const int port = KLYVS_PlAY_OpenStream(window_, 0, 0, 0);
        ASSERT_GT(port, 0);
        auto player = kv::playctrl::FindStreamPlayer(port);
        ASSERT_TRUE(player);
        // PictureTimeMs holds no value until a picture has been drawn.
        EXPECT_FALSE(player->PictureTimeMs()) << "no picture yet";
        for (int i = 0; i < 10; ++i) {
            auto p = kvtest::VideoPacket(std::vector<std::uint8_t>(units[i].bytes.begin(), units[i].bytes.end()),
                                         second, units[i].key);
            const auto stamp = static_cast<std::uint16_t>(c.stampStep * i);
            p[26] = static_cast<std::uint8_t>(stamp);
            p[27] = static_cast<std::uint8_t>(stamp >> 8);
            ASSERT_EQ(KLYVS_PlAY_InputData(port, 0, p.data(), static_cast<std::uint32_t>(p.size())), 1);
        }
        ASSERT_TRUE(player->WaitIdle(20s));
        EXPECT_EQ(player->PictureTimeMs(), c.lastMs);
        EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port), second);
        ASSERT_EQ(KLYVS_PlAY_CloseStream(port), 1);
    }
}

TEST_F(StreamPlayTest, PauseFreezesAndResumesAtAKeyFrame) {
    kvtest::ClipSpec clip;
    clip.frames = 40;
    clip.gop = 10;
    const auto& units = kvtest::CachedClip(clip);
    const int port = KLYVS_PlAY_OpenStream(window_, 0, 0, 0);
    ASSERT_GT(port, 0);
    auto player = kv::playctrl::FindStreamPlayer(port);
    // An ASSERT inside this lambda only leaves the lambda, and the test goes on.
    auto feed = [&](int from, int to) {
        const auto b = StreamBytes(units, 1765000100, from, to);
        ASSERT_EQ(KLYVS_PlAY_InputData(port, 0, b.data(), static_cast<std::uint32_t>(b.size())), 1);
        ASSERT_TRUE(player->WaitIdle(20s));
    };
    // With a group of 10, the key frames are 0, 10, 20 and 30.
    feed(0, 5);
    EXPECT_EQ(surface_->LastFrame()->pts, PictureMs(1765000100, 4));
    ASSERT_EQ(KLYVS_PlAY_Pause(port, 1), 1);
    // While paused, pictures 5-14 are dropped, so picture 4 stays on screen.
    feed(5, 15);
    EXPECT_EQ(surface_->LastFrame()->pts, PictureMs(1765000100, 4)) << "paused";
    ASSERT_EQ(KLYVS_PlAY_Pause(port, 0), 1);
    // Pictures 15-17 come after the dropped key frame 10, so they can't be decoded and are not
    // drawn.
    feed(15, 18);  // no key frame among them: nothing that would refer to dropped pictures
    EXPECT_EQ(surface_->LastFrame()->pts, PictureMs(1765000100, 4));
    feed(18, 25);  // key frame 20 and after
    auto f = surface_->LastFrame();
    EXPECT_EQ(f->pts, PictureMs(1765000100, 24)) << "resumed at key frame 20";
    KLYVS_PlAY_CloseStream(port);
}

TEST_F(StreamPlayTest, GarbageBetweenPacketsIsSkipped) {
    kvtest::ClipSpec clip;
    clip.frames = 20;
    clip.gop = 10;
    const auto& units = kvtest::CachedClip(clip);
    std::vector<std::uint8_t> bytes = StreamBytes(units, 1765000100, 0, 20);
    // The 333-byte run goes in at offset 1000 before the 4 bytes go in front, so in the final
    // buffer it starts at offset 1004.
    bytes.insert(bytes.begin() + 1000, 333, 0x58);  // 'X' over and over
    bytes.insert(bytes.begin(), {'X', 'C', 'X', 'B'});
    const int port = KLYVS_PlAY_OpenStream(window_, 0, 0, 0);
    ASSERT_EQ(KLYVS_PlAY_InputData(port, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size())), 1);
    auto player = kv::playctrl::FindStreamPlayer(port);
    // Passes only if the player found packets again after both runs of junk and drew at least one
    // picture.
    ASSERT_TRUE(player->WaitIdle(20s));
    ASSERT_TRUE(surface_->LastFrame());
    KLYVS_PlAY_CloseStream(port);
}

}  // namespace
