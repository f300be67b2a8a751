// The facade over the real stand-in play libraries: the exported names, an outside C program
// playing a recording, and every family playing, capturing and streaming for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "PlayHubFamilies.h"
#include "media/VideoFrame.h"
#include "playhub/quda_playhub.h"
#include "record/support/RecordingFixture.h"
#include "support/RunProgram.h"
#include "support/TestUtil.h"

namespace {

// A 352x288 H.264 clip; the tests below expect it to hold 50 frames at 25 per second, so 2 seconds
// long, with frame index 49 as its last picture.
const kvtest::ClipSpec kClip{kv::VideoCodec::H264, 352, 288, 50, 10};

// Turns the demo's output into a map of key=value lines. Each line is split at its first '=', so a
// value may itself hold '='. Lines without '=' are skipped, and a repeated key keeps its last
// value. Example: "pos=0.5" gives out["pos"] == "0.5".
std::map<std::string, std::string> Values(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// A 24-bit BMP file as a frame; an empty frame when the file is none.
kv::VideoFrame ReadBmp(const std::string& path) {
    kv::VideoFrame f;
    const std::string b = kvtest::ReadFile(path);
    // 54 bytes cover the 14-byte file header and the 40-byte info header. The file must start with
    // "BM", and byte 28, the low byte of the bits per pixel, must be 24.
    if (b.size() < 54 || b.compare(0, 2, "BM") != 0 || b[28] != 24) return f;
    // Reads a 32-bit header field in host byte order, which matches the BMP's little-endian fields
    // on little-endian hosts.
    auto i32 = [&](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // The pixel data offset, the width and the signed height sit at bytes 10, 18 and 22. A
    // negative height marks top-down rows, so the row count is its absolute value.
    const int offset = i32(10), width = i32(18), height = i32(22), rows = std::abs(height);
    // Each stored row is padded to a multiple of 4 bytes: width 5 gives 15 bytes, and (15 + 3) &
    // ~3 = 16. Width 352 gives 1056, which is already a multiple.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    // Rejects a non-positive width, zero rows, an offset inside the headers, or pixel data that
    // would run past the end of the file.
    if (width <= 0 || rows == 0 || offset < 54 ||
        b.size() < static_cast<std::size_t>(offset) + rowBytes * static_cast<std::size_t>(rows))
        return f;
    f.width = width;
    f.height = rows;
    // The frame holds 4 bytes per pixel with no padding, so its stride is 4 * width, unlike the
    // file's 3-byte padded rows.
    f.stride = 4 * width;
    f.pixels.resize(static_cast<std::size_t>(f.stride) * static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y) {
        const int from = height > 0 ? rows - 1 - y : y;  // rows go bottom-up unless the height is negative
        const auto* src = reinterpret_cast<const std::uint8_t*>(b.data()) + offset +
                          rowBytes * static_cast<std::size_t>(from);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = f.Row(y) + 4 * x;
            // Copies the pixel's three stored bytes in their file order and sets the fourth byte
            // to 0xFF.
            std::memcpy(p, src + 3 * x, 3);
            p[3] = 0xFF;
        }
    }
    return f;
}

// Whether the BMP in `path` shows frame `index` of the clip: the pattern's colours, and the
// moving square where that frame has it (so a picture of another part of the clip, or a blank
// one, is told apart).
::testing::AssertionResult ShowsFrame(const std::string& path, int index) {
    // An unreadable or malformed file gives an empty frame, whose zero size fails the check below
    // with a message rather than a crash.
    const kv::VideoFrame f = ReadBmp(path);
    if (f.width != kClip.width || f.height != kClip.height)
        return ::testing::AssertionFailure()
               << path << " is no " << kClip.width << "x" << kClip.height << " BMP";
    // At least 90% of the picture must agree with the expected frame, as MatchRatio measures it.
    const double match = kvtest::MatchRatio(f, kClip, index);
    if (match < 0.9) return ::testing::AssertionFailure() << "only " << match << " matches frame " << index;
    // Samples the middle of the moving square on the centre row. The modulo wraps x back into the
    // picture when the square's middle lies past the right edge.
    const int x = (kvtest::SquareX(kClip, index) + kvtest::kSquare / 2) % kClip.width;
    // That one pixel must be near 0xFF000000 within the shared tolerance. A picture from another
    // time puts the square elsewhere, so this check tells apart frames that the pattern ratio
    // alone might not.
    if (!kvtest::ColourNear(f.Pixel(x, kClip.height / 2), 0xFF000000u, kvtest::kTolerance))
        return ::testing::AssertionFailure() << "no square at x " << x << " as in frame " << index;
    return ::testing::AssertionSuccess();
}

// nm -D --defined-only lists the dynamic symbols the library defines, one per line as address,
// kind and name. Every one must be kind T, a function in the code section, and the set must equal
// the list exactly, so an extra export fails as surely as a missing one.
TEST(PlayHubLibraryTest, ExportsExactlyTheFiftyTwoPlainNames) {
    const kvtest::ProgramResult r = kvtest::RunProgram({"nm", "-D", "--defined-only", KV_PLAYHUB_LIBRARY});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    std::istringstream in(r.out);
    std::string address, kind, name;
    while (in >> address >> kind >> name) {
        EXPECT_EQ(kind, "T") << name;
        names.insert(name);
    }
    const std::set<std::string> want = {"QUDA_PLAY_CapturePicture",
                                        "QUDA_PLAY_CleanUp",
                                        "QUDA_PLAY_CloseFile",
                                        "QUDA_PLAY_CloseStream",
                                        "QUDA_PLAY_Destroy",
                                        "QUDA_PLAY_Fast",
                                        "QUDA_PLAY_FastEx",
                                        "QUDA_PLAY_FreePort",
                                        "QUDA_PLAY_GetCurrentFrameNum",
                                        "QUDA_PLAY_GetCurrentFrameRate",
                                        "QUDA_PLAY_GetDisplayBuffNum",
                                        "QUDA_PLAY_GetFileHeadLength",
                                        "QUDA_PLAY_GetFileTime",
                                        "QUDA_PLAY_GetFileTotalFramesNum",
                                        "QUDA_PLAY_GetLastError",
                                        "QUDA_PLAY_GetOpenStreamMode",
                                        "QUDA_PLAY_GetPictureSize",
                                        "QUDA_PLAY_GetPlayedFramesNum",
                                        "QUDA_PLAY_GetPlayedPos",
                                        "QUDA_PLAY_GetPlayedTime",
                                        "QUDA_PLAY_GetPort",
                                        "QUDA_PLAY_GetSdkVersion",
                                        "QUDA_PLAY_GetVolume",
                                        "QUDA_PLAY_InitLib",
                                        "QUDA_PLAY_InputData",
                                        "QUDA_PLAY_OneByOne",
                                        "QUDA_PLAY_OneByOneBack",
                                        "QUDA_PLAY_OpenFile",
                                        "QUDA_PLAY_OpenStream",
                                        "QUDA_PLAY_Pause",
                                        "QUDA_PLAY_Play",
                                        "QUDA_PLAY_PlaySound",
                                        "QUDA_PLAY_PlaySoundShare",
                                        "QUDA_PLAY_SetAudioCompress",
                                        "QUDA_PLAY_SetDecVideoCallBack",
                                        "QUDA_PLAY_SetDecoderMode",
                                        "QUDA_PLAY_SetDisplayBuffNum",
                                        "QUDA_PLAY_SetDisplayCallBack",
                                        "QUDA_PLAY_SetFactorySDKFile",
                                        "QUDA_PLAY_SetFileEndCallBack",
                                        "QUDA_PLAY_SetFileEndMsg",
                                        "QUDA_PLAY_SetPlayPos",
                                        "QUDA_PLAY_SetPlayTime",
                                        "QUDA_PLAY_SetRGBDecVideoCallBack",
                                        "QUDA_PLAY_SetSourceBufCallBack",
                                        "QUDA_PLAY_SetStreamOpenMode",
                                        "QUDA_PLAY_SetVolume",
                                        "QUDA_PLAY_Slow",
                                        "QUDA_PLAY_SlowEx",
                                        "QUDA_PLAY_Stop",
                                        "QUDA_PLAY_StopSound",
                                        "QUDA_PLAY_StopSoundShare"};
    // Guards the expected list itself, since a set would silently drop a duplicated name.
    ASSERT_EQ(want.size(), 52u);
    EXPECT_EQ(names, want);
}

// Runs the demo program as its own process, given the library, the recording and the picture path.
// It reports each step as a key=value line on standard output.
TEST(PlayHubLibraryTest, AnOutsideCProgramPlaysSeeksCapturesAndCleansUp) {
    kvtest::TempDir dir;
    const std::string recording = (dir / "clip.H264").string();
    const std::string picture = (dir / "shot.bmp").string();
    kvtest::WriteRecording(recording, kvtest::CachedClip(kClip));
    const kvtest::ProgramResult r =
        kvtest::RunProgram({KV_PLAYHUB_DEMO, KV_PLAYHUB_LIBRARY, recording, picture});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // A sanitizer report on standard error fails the test even when the program exits with 0.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    auto v = Values(r.out);
    // These keys must carry the facade's success result of 1 and the keys in the next loop results
    // of 0. A missing key reads as an empty string through operator[] and fails either check.
    for (const char* key : {"getport", "open", "callback", "play", "shown", "size", "pause", "seek",
                            "capture", "resume", "more", "free", "user"}) {
        EXPECT_EQ(v[key], "1") << key << "\n" << r.out;
    }
    for (const char* key : {"init", "cleanup", "destroy", "afterfree", "badcall"}) {
        EXPECT_EQ(v[key], "0") << key;
    }
    // The port number starts somewhere in 1001..1100, as
    // PortsCountOnFromARandomStartAndAreNotReused also requires.
    EXPECT_GE(std::stoi(v["port"]), 1001);
    EXPECT_LE(std::stoi(v["port"]), 1100);
    EXPECT_EQ(v["frames"], "50");
    EXPECT_EQ(v["width"], "352");
    EXPECT_EQ(v["height"], "288");
    EXPECT_EQ(v["callbackwidth"], "352");
    // The demo seeks to the middle, so the position is 0.5 give or take 0.03, and the capture must
    // show frame 25 of 50.
    EXPECT_NEAR(std::stod(v["pos"]), 0.5, 0.03);
    EXPECT_TRUE(ShowsFrame(picture, 25)) << "the picture half-way through the clip";
}

// --- Every family for real, in this process ---

struct Pictures {
    // One mutex guards every field, since the library calls Add from its own threads while the
    // test reads under the same lock.
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    int ends = 0;
    int size = 0;
    PlayFrameInfo last{};
    // Counts a picture and keeps its byte size. When the library passes frame details it also
    // keeps a copy of them, and notify_all wakes any Wait.
    void Add(int bytes, const PlayFrameInfo* frame) {
        std::lock_guard<std::mutex> l(m);
        ++count;
        size = bytes;
        if (frame) last = *frame;
        cv.notify_all();
    }
    // Waits up to 10 seconds for `done`, which is checked under the lock. It returns false on
    // time-out, so an ASSERT can stop the test instead of letting it hang.
    bool Wait(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(10), done);
    }
};

// The caller's value is the Pictures address, cast to intptr_t at registration and handed back
// unchanged on each call.
void OnPicture(int, char*, int size, PlayFrameInfo* frame, intptr_t user) {
    reinterpret_cast<Pictures*>(user)->Add(size, frame);
}

// Counts end-of-file callbacks under the same lock and wakes the test.
void OnEnd(int, intptr_t user) {
    auto* p = reinterpret_cast<Pictures*>(user);
    std::lock_guard<std::mutex> l(p->m);
    ++p->ends;
    p->cv.notify_all();
}

// Parameterised by library type: SetUp loads that type, writes the clip and takes a port.
class PlayHubFamilyTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        recording_ = (dir_ / "clip.H264").string();
        kvtest::StartFamily(GetParam(), recording_, kClip, &port_);
    }
    // TearDown runs before the members are destroyed, so the clean-up ends the ports while
    // pictures_ still exists for their callbacks.
    void TearDown() override { EXPECT_EQ(QUDA_PLAY_CleanUp(), 0); }

    // Captures the picture on screen as a BMP through the family's own capture values.
    int Capture(const std::string& path) {
        // The capture path travels as an intptr_t, so the string must live until the call returns.
        const auto p = reinterpret_cast<intptr_t>(path.c_str());
        // Type 2 sizes its capture buffer from the width and height it is given and answers 0 for
        // a zero width, so it gets the clip's 352x288. The other types take zeros.
        if (GetParam() == 2) return QUDA_PLAY_CapturePicture(port_, 0, 0, 352, 288, 0, p, 0, 0);
        return QUDA_PLAY_CapturePicture(port_, 0, 0, 0, 0, 0, p, 0, 0);
    }

    kvtest::TempDir dir_;
    std::string recording_;
    int port_ = 0;
    Pictures pictures_;
};

TEST_P(PlayHubFamilyTest, PlaysARecordingWithPicturesTimesAndACapture) {
    const int type = GetParam();
    ASSERT_EQ(QUDA_PLAY_OpenFile(port_, recording_.c_str()), 1);
    EXPECT_EQ(QUDA_PLAY_GetFileTotalFramesNum(port_), 50);
    // 50 frames at 25 per second make 2 whole seconds.
    EXPECT_EQ(QUDA_PLAY_GetFileTime(port_), 2);
    EXPECT_EQ(QUDA_PLAY_GetCurrentFrameRate(port_), 25);
    // Which callbacks each type supports decides both the expected registration result and which
    // of the waits below take place.
    const bool pictureCallbacks = type != 4;
    const bool endCallback = type != 2;
    const auto user = reinterpret_cast<intptr_t>(&pictures_);
    // zlplaysdk shows no pictures to callbacks; PlayCtrl tells no end of file.
    EXPECT_EQ(QUDA_PLAY_SetDisplayCallBack(port_, OnPicture, user), pictureCallbacks ? 1 : 0);
    EXPECT_EQ(QUDA_PLAY_SetFileEndCallBack(port_, OnEnd, user), endCallback ? 1 : 0);
    // 0.8 of 50 frames lands on frame 40. The played position then reports 40/49, measured against
    // the last frame index rather than the frame count.
    ASSERT_EQ(QUDA_PLAY_SetPlayPos(port_, 0.8f), 1);
    EXPECT_EQ(QUDA_PLAY_GetCurrentFrameNum(port_), 40);
    EXPECT_NEAR(QUDA_PLAY_GetPlayedPos(port_), 40.0 / 49.0, 0.01);
    ASSERT_EQ(QUDA_PLAY_Play(port_, nullptr), 1);
    if (pictureCallbacks) {
        // Three pictures show that playback is running, not that one picture was shown once.
        ASSERT_TRUE(pictures_.Wait([&] { return pictures_.count >= 3; }));
        std::lock_guard<std::mutex> l(pictures_.m);
        // 4 bytes per pixel: 352 * 288 * 4 = 405504 bytes.
        EXPECT_EQ(pictures_.size, 352 * 288 * 4);
        EXPECT_EQ(pictures_.last.width, 352);
        EXPECT_EQ(pictures_.last.height, 288);
    }
    if (endCallback) {
        // Playing from frame 40 reaches the end once, after which the position is exactly 1.0.
        ASSERT_TRUE(pictures_.Wait([&] { return pictures_.ends == 1; }));
        EXPECT_FLOAT_EQ(QUDA_PLAY_GetPlayedPos(port_), 1.0f);
    }
    ASSERT_EQ(QUDA_PLAY_Pause(port_, 1), 1);
    ASSERT_EQ(QUDA_PLAY_SetPlayTime(port_, type <= 1 ? 1 : 1000), 1);  // seconds for PlayAVLib, else ms
    // One second at 25 frames per second is frame 25, whichever unit the type takes.
    EXPECT_EQ(QUDA_PLAY_GetCurrentFrameNum(port_), 25);
    int w = 0, h = 0;
    EXPECT_EQ(QUDA_PLAY_GetPictureSize(port_, &w, &h), 1);
    // Packs both sizes into one number so a single check covers both: 352 * 1000 + 288 = 352288.
    EXPECT_EQ(w * 1000 + h, 352288);
    const std::string shot = (dir_ / "shot.bmp").string();
    ASSERT_EQ(Capture(shot), 1);
    // After the seek, the paused picture must be frame 25, not the last frame played.
    EXPECT_TRUE(ShowsFrame(shot, 25));
    // Freeing the port here leaves TearDown's CleanUp with no open port from this test.
    EXPECT_EQ(QUDA_PLAY_FreePort(port_), 1);
}

TEST_P(PlayHubFamilyTest, PlaysAStreamOfARecordingsPackets) {
    const std::string file = kvtest::ReadFile(recording_);
    std::vector<unsigned char> bytes(file.begin(), file.end());
    // Every type tested reports a 512-byte head. OpenStream gets it first as the recording's
    // header, together with a 1 << 20 byte buffer.
    const int head = QUDA_PLAY_GetFileHeadLength(GetParam());
    ASSERT_EQ(head, 512);
    ASSERT_EQ(QUDA_PLAY_OpenStream(port_, bytes.data(), head, 1 << 20, 0), 1);
    ASSERT_EQ(QUDA_PLAY_Play(port_, nullptr), 1);
    // Pieces that cut packets anywhere.
    for (std::size_t at = static_cast<std::size_t>(head); at < bytes.size(); at += 1000)
        ASSERT_EQ(QUDA_PLAY_InputData(port_, bytes.data() + at,
                                      static_cast<int>(std::min<std::size_t>(1000, bytes.size() - at)), 0),
                  1);
    // Out of sight the stream decodes when its picture is asked for.
    int w = 0, h = 0;
    ASSERT_EQ(QUDA_PLAY_GetPictureSize(port_, &w, &h), 1);
    EXPECT_EQ(w * 1000 + h, 352288);
    const std::string shot = (dir_ / "stream.bmp").string();
    EXPECT_EQ(Capture(shot), 1);
    // After all the pieces, the picture shown must be the clip's last one, frame 49.
    EXPECT_TRUE(ShowsFrame(shot, 49)) << "the last picture fed";
    EXPECT_EQ(QUDA_PLAY_CloseStream(port_), 1);
    // Only the first byte is 'X' and the rest are zero, so this header matches no recording.
    unsigned char junk[512] = {'X'};
    EXPECT_EQ(QUDA_PLAY_OpenStream(port_, junk, 512, 1 << 20, 0), 0);  // no recording's header
}

// Packet times come from the device: a recording whose second half goes back in time, or leaps
// decades ahead, still has a length in whole seconds, and its positions stay fractions of it.
TEST_P(PlayHubFamilyTest, ARecordingWhoseTimesJumpKeepsItsLengthAndPositionsInRange) {
    const struct {
        const char* name;
        std::uint32_t secondHalf;
    } kCases[] = {{"back", 1765000000u - 100}, {"decades ahead", 4000000000u}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case writes the recording afresh, since the previous case patched its bytes.
        const kvtest::RecordingLayout layout = kvtest::WriteRecording(recording_, kvtest::CachedClip(kClip));
        std::string bytes = kvtest::ReadFile(recording_);
        // Only the second half of the video packets gets the new time, so the times jump between
        // two neighbouring frames.
        for (std::size_t i = layout.videoOffsets.size() / 2; i < layout.videoOffsets.size(); ++i) {
            // The packet's time field takes 8 bytes, so the 32-bit value is widened first. Both
            // fields are written in host byte order.
            const std::uint64_t time = c.secondHalf;
            std::memcpy(&bytes[layout.videoOffsets[i] + 22], &c.secondHalf, 4);  // the frame header's
            std::memcpy(&bytes[layout.videoOffsets[i] + 30], &time, 8);          // the packet's
        }
        kvtest::WriteFile(recording_, bytes);
        ASSERT_EQ(QUDA_PLAY_OpenFile(port_, recording_.c_str()), 1);
        EXPECT_EQ(QUDA_PLAY_GetFileTotalFramesNum(port_), 50);
        // Whatever the jump, the length must stay at least one second.
        EXPECT_GE(QUDA_PLAY_GetFileTime(port_), 1);
        // At the start, the middle and the end, each position must stay within 0..1 and each
        // played time must be non-negative.
        for (const float at : {0.0f, 0.5f, 1.0f}) {
            ASSERT_EQ(QUDA_PLAY_SetPlayPos(port_, at), 1) << at;
            const float pos = QUDA_PLAY_GetPlayedPos(port_);
            EXPECT_TRUE(pos >= 0.0f && pos <= 1.0f) << at << " shows " << pos;
            EXPECT_GE(QUDA_PLAY_GetPlayedTime(port_), 0) << at;
        }
        // Closing lets the next case open the rewritten file on the same port.
        EXPECT_EQ(QUDA_PLAY_CloseFile(port_), 1);
    }
}

// Type 1 is left out because StartFamily loads the same library file for it as for type 0.
INSTANTIATE_TEST_SUITE_P(Types, PlayHubFamilyTest, ::testing::Values(0, 2, 3, 4));

// Tests type 2's decoded callback, loading the library here without the fixture.
TEST(PlayHubDecodedTest, PlayCtrlHandsOnDecodedPicturesInI420) {
    kvtest::TempDir dir;
    const std::string recording = (dir / "clip.H264").string();
    kvtest::WriteRecording(recording, kvtest::CachedClip(kClip));
    ASSERT_EQ(QUDA_PLAY_InitLib(), 0);
    ASSERT_EQ(QUDA_PLAY_SetFactorySDKFile(2, (kvtest::PlayBinDir() + "libPlayCtrl.so").c_str()), 0);
    int port = 0;
    ASSERT_EQ(QUDA_PLAY_GetPort(2, &port), 1);
    Pictures pictures;
    ASSERT_EQ(QUDA_PLAY_OpenFile(port, recording.c_str()), 1);
    ASSERT_EQ(QUDA_PLAY_SetDecVideoCallBack(port, OnPicture, reinterpret_cast<intptr_t>(&pictures)), 1);
    ASSERT_EQ(QUDA_PLAY_Play(port, nullptr), 1);
    // Waits for two decoded pictures before reading what the last one carried.
    ASSERT_TRUE(pictures.Wait([&] { return pictures.count >= 2; }));
    {
        std::lock_guard<std::mutex> l(pictures.m);
        // I420 keeps a full-size luma plane and two quarter-size chroma planes: 352 * 288 * 3 / 2
        // = 152064 bytes.
        EXPECT_EQ(pictures.size, 352 * 288 * 3 / 2);
        // Frame kind 3 and a rate of 25 are what type 2 reports for these decoded pictures.
        EXPECT_EQ(pictures.last.kind, 3);
        EXPECT_EQ(pictures.last.rate, 25);
    }
    // There is no fixture here, so the test cleans up after itself.
    EXPECT_EQ(QUDA_PLAY_CleanUp(), 0);
}

}  // namespace
