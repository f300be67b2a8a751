// The recinfo tool, run as a program on recordings the test makes.
#include <gtest/gtest.h>

#include "record/support/RecordingFixture.h"
#include "support/RunProgram.h"
#include "support/TestUtil.h"

namespace {

// Each test gets a fresh temporary folder holding one recording of 80 frames with a key frame
// every 10 and audio. The recinfo tool then runs as a separate process and is judged only by its
// exit code, stdout and stderr.
class RecInfoToolTest : public ::testing::Test {
protected:
    RecInfoToolTest() {
        kvtest::ClipSpec clip;
        clip.frames = 80;
        clip.gop = 10;
        kvtest::RecordingSpec rec;
        // With 7 lead frames the first second keeps 18 of its 25 pictures, so at 40 ms a frame the
        // first picture sits 280 ms into its second.
        rec.leadFrames = 7;  // frames 0-17 in the first second, 43-67 in the third
        rec.audio = true;
        rec.devNumId = "NVR-77";
        file_ = (dir_ / "[Gate][20251206][055320000][01][MAN].H264").string();
        // The returned layout records where each packet landed, so later tests can damage a chosen
        // packet by offset.
        layout_ = kvtest::WriteRecording(file_, kvtest::CachedClip(clip), rec);
    }
    kvtest::ProgramResult Run(std::vector<std::string> args) {
        // The tool's path goes in front as the program name, so callers pass only its arguments.
        args.insert(args.begin(), (kvtest::BinDir() / "recinfo").string());
        return kvtest::RunProgram(args);
    }
    kvtest::TempDir dir_;
    std::string file_;
    kvtest::RecordingLayout layout_;
};

TEST_F(RecInfoToolTest, PrintsHeaderPacketsKeyFramesAndSpan) {
    const auto r = Run({file_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each line is looked for anywhere in stdout, so order and extra lines do not matter. Span:
    // the first picture is at 280 ms into 1765000000. Frame 79, the twelfth of the fourth second,
    // is at 440 ms into 1765000003. 3.440 - 0.280 = 3.160 s.
    for (const char* line :
         {"device number: NVR-77\n", "header picture: 1920x1080\n",
          "start: 1765000000 (2025-12-06 05:46:40 UTC)\n", "packets: 160 (video 80, audio 80)\n",
          "damaged regions: 0 (0 bytes skipped)\n", "codec: H.264\n", "frames: 80\n", "key frames: 8\n",
          "frame rate: 25\n", "first picture: 1765000000 (2025-12-06 05:46:40 UTC)\n",
          "last picture: 1765000003 (2025-12-06 05:46:43 UTC)\n", "span: 3.160 s\n",
          "stored index entries: 8\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;

    const auto packets = Run({file_, "--packets"});
    ASSERT_EQ(packets.exitCode, 0);
    // The first packet is listed with index 0 at offset 512, straight after the 512-byte header
    // that the header-only capture case keeps alone.
    EXPECT_NE(packets.out.find("\n0 512 video "), std::string::npos) << packets.out.substr(0, 600);
    EXPECT_NE(packets.out.find(" audio 350 "), std::string::npos);
}

TEST_F(RecInfoToolTest, SeeksStepsAndCaptures) {
    const std::string bmp = (dir_ / "pic.bmp").string();
    // "+2" is taken as two seconds after the recording's start second, which lands on frame 43,
    // the first picture of the third second.
    auto r = Run({file_, "--seek", "+2", "--capture", bmp});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("shown: frame 43 at 1765000002 (2025-12-06 05:46:42 UTC), position"),
              std::string::npos)
        << r.out;
    // The decoded picture size is checked apart from the header's 1920x1080.
    EXPECT_NE(r.out.find("picture 352x288"), std::string::npos) << r.out;
    const std::string b = kvtest::ReadFile(bmp);
    // The BMP file and info headers take 54 bytes, so a written picture must be longer and begin
    // with "BM".
    ASSERT_GT(b.size(), 54u);
    EXPECT_EQ(b.substr(0, 2), "BM");

    r = Run({file_, "--seek", "1765000001", "--step", "5", "--back", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Seeking to the second second lands on frame 18, five steps forward reach 23, and two back
    // end on 21.
    EXPECT_NE(r.out.find("shown: frame 21 "), std::string::npos) << r.out;

    r = Run({file_, "--pos", "50"});
    EXPECT_NE(r.out.find("position 50%"), std::string::npos) << r.out;

    r = Run({file_, "--back", "1"});
    // Exit code 3 marks a move that cannot be made, here a step back from frame 0.
    EXPECT_EQ(r.exitCode, 3) << "nothing before the first picture";
}

// One damaged byte in a packet's time (frame 20, in the second second) is reported, and seeking
// to later times still lands on the right pictures instead of on the damaged one.
TEST_F(RecInfoToolTest, DamagedPacketTimeIsReportedAndSeekingKeepsWorking) {
    std::string bytes = kvtest::ReadFile(file_);
    // This overwrites one byte inside video packet 20, whose frame lies in second 1765000001
    // (frames 18 to 42).
    bytes[static_cast<std::size_t>(layout_.videoOffsets[20]) + 25] = '\x7E';
    const std::string damaged = (dir_ / "time.H264").string();
    kvtest::WriteFile(damaged, bytes);
    auto r = Run({damaged, "--seek", "+2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("damaged packet times: 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("last picture: 1765000003 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("shown: frame 43 at 1765000002 "), std::string::npos) << r.out;
    r = Run({damaged, "--seek", "1765000001"});
    // A seek into the damaged packet's second still lands on frame 18, the first picture of that
    // second.
    EXPECT_NE(r.out.find("shown: frame 18 at 1765000001 "), std::string::npos) << r.out;
    EXPECT_NE(Run({file_}).out.find("damaged packet times: 0\n"), std::string::npos);
}

TEST_F(RecInfoToolTest, ConvertsToAvi) {
    const std::string avi = (dir_ / "clip.avi").string();
    const auto r = Run({file_, "--convert", avi, "--from", "50", "--to", "100"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("converted: " + avi), std::string::npos);
    // ffprobe decodes the AVI's first video stream and counts the frames it reads, so this test
    // needs ffprobe runnable.
    const auto probe =
        kvtest::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=codec_name,nb_read_frames", "-of", "default=nw=1", avi});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    const auto kv = kvtest::KeyValues(probe.out);
    EXPECT_EQ(kvtest::Value(kv, "codec_name"), "h264");
    // 50 % of 3160 ms is 1580 ms: frame 40 (1600 ms) is the first after it and a key frame.
    EXPECT_EQ(kvtest::Value(kv, "nb_read_frames"), "40");
}

TEST_F(RecInfoToolTest, ExitCodes) {
    // Exit code 2 covers command-line errors: no file, an option without its value, an unknown
    // option, and a seek time that is not a number.
    EXPECT_EQ(Run({}).exitCode, 2);
    EXPECT_EQ(Run({file_, "--step"}).exitCode, 2);
    EXPECT_EQ(Run({file_, "--bogus"}).exitCode, 2);
    EXPECT_EQ(Run({file_, "--seek", "noon"}).exitCode, 2);
    EXPECT_EQ(Run({file_, "--seek", "12x"}).exitCode, 2);
    // Exit code 1 covers a file that is missing or not a recording.
    EXPECT_EQ(Run({(dir_ / "none.H264").string()}).exitCode, 1);
    kvtest::WriteFile(dir_ / "x.H264", "not a recording");
    EXPECT_EQ(Run({(dir_ / "x.H264").string()}).exitCode, 1);
    // A damaged file is still read and says so.
    std::string bytes = kvtest::ReadFile(file_);
    // 100 inserted bytes in the middle of the packets must show up as a nonzero damaged-region
    // count while the run still succeeds.
    bytes.insert(5000, std::string(100, '\x11'));
    kvtest::WriteFile(dir_ / "dmg.H264", bytes);
    const auto r = Run({(dir_ / "dmg.H264").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("damaged regions: 0 "), std::string::npos) << r.out;
    // So is one whose last packet was still being written.
    kvtest::WriteFile(dir_ / "cut.H264", kvtest::ReadFile(file_).substr(0, 20000));
    const auto cut = Run({(dir_ / "cut.H264").string()});
    EXPECT_EQ(cut.exitCode, 0);
    EXPECT_NE(cut.out.find("incomplete last packet: "), std::string::npos) << cut.out;
}

// A capture that fails says why: the picture's place does not exist, or is a folder.
TEST_F(RecInfoToolTest, FailedCaptureSaysWhy) {
    struct Case {
        std::string out;
        std::string why;
    } cases[] = {
        {(dir_ / "no/such/folder/pic.bmp").string(),
         "the folder " + (dir_ / "no/such/folder").string() + " does not exist"},
        {dir_.path().string(), dir_.path().string() + " is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const auto r = Run({file_, "--capture", c.out});
        EXPECT_EQ(r.exitCode, 3);
        // The reason names the exact path, and for a missing folder it names the folder rather
        // than the file.
        EXPECT_NE(r.err.find("capture to " + c.out + " failed: " + c.why + "\n"), std::string::npos) << r.err;
    }
    // The picture to capture cannot be shown: a recording cut before its first picture, a step
    // past its end.
    const std::string headerOnly = (dir_ / "head.H264").string();
    // Only the 512-byte header is kept, so no picture exists to capture.
    kvtest::WriteFile(headerOnly, kvtest::ReadFile(file_).substr(0, 512));
    const std::string out = (dir_ / "pic.bmp").string();
    const struct {
        std::vector<std::string> args;
        std::string why;
    } unshown[] = {
        {{headerOnly, "--capture", out}, "the recording holds no picture"},
        {{file_, "--step", "200", "--capture", out}, "cannot move to the asked picture"},
    };
    // Stepping 200 frames overruns the 80 in the recording, so capture fails before any picture is
    // shown.
    for (const auto& c : unshown) {
        SCOPED_TRACE(c.why);
        const auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_NE(r.err.find("recinfo: capture to " + out + " failed: " + c.why + "\n"), std::string::npos)
            << r.err;
    }
}

}  // namespace
