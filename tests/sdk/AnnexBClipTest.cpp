// Splitting of Annex-B elementary streams into access units, on hand-made streams whose
// boundaries are known, and on the clips made by ffmpeg with ffprobe as the judge.
#include "sdk/sim/AnnexBClip.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kv::sim;
using kvtest::FromHex;

// Declared so that posix_spawn can pass this process's environment on to the child.
extern char** environ;

namespace {
// Output of a program run without a shell; empty when it cannot be run.
std::string RunCapture(std::vector<std::string> args) {
    // argv[0] must be a full path, because posix_spawn (not posix_spawnp) does no PATH search; the
    // child's standard output goes to the pipe's write end and the child closes the read end.
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its own write end before reading, so that read sees end of file once the
    // child exits instead of blocking.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        // Reads to end of file and then reaps the child; the exit status is not looked at, only
        // the output is returned.
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        int st;
        waitpid(pid, &st, 0);
    }
    close(fds[0]);
    return out;
}
}  // namespace

TEST(AnnexBClip, SplitsH264AtParameterSetsAndFirstSlices) {
    std::string s = FromHex(R"(
        00000001 67 42 00 1e      # SPS         -- unit 0 (key)
        00000001 68 ce 38 80      # PPS
        00000001 65 88 84 10      # IDR slice, first_mb 0
        000001   41 9a 02         # P slice     -- unit 1 (3-byte start code)
        00000001 41 9a 04         # P slice     -- unit 2
        00000001 41 40 06         #   its second slice (first_mb 1)
        00000001 06 05 01         # SEI         -- unit 3 (key)
        00000001 67 42 00 1e      # SPS
        00000001 68 ce 38 80      # PPS
        00000001 65 88 84 01      # IDR slice
    )");
    std::string err;
    auto clip = AnnexBClip::FromBytes(s, Codec::H264, &err);
    ASSERT_TRUE(clip) << err;
    // Four units: an SPS opens a key unit, a slice with first_mb 0 opens a new picture, the slice
    // with first_mb 1 joins the picture before it, and the SEI ahead of the second SPS opens the
    // last key unit.
    ASSERT_EQ(clip->Count(), 4u);
    EXPECT_TRUE(clip->At(0).key);
    EXPECT_FALSE(clip->At(1).key);
    EXPECT_FALSE(clip->At(2).key);
    EXPECT_TRUE(clip->At(3).key);
    EXPECT_EQ(clip->KeyCount(), 2u);
    // Units tile the stream: start codes are kept and nothing is lost.
    std::string joined;
    for (size_t i = 0; i < clip->Count(); ++i)
        joined += clip->Bytes(i);
    EXPECT_EQ(joined, s);
    EXPECT_EQ(clip->Bytes(1), FromHex("000001 41 9a 02"));
    EXPECT_EQ(clip->Bytes(2), FromHex("00000001 41 9a 04 00000001 41 40 06"));
    // NextKey searches from the given index inclusively: from 1 it finds the key at 3, and from 3
    // it returns 3 itself.
    EXPECT_EQ(clip->NextKey(1), 3u);
    EXPECT_EQ(clip->NextKey(3), 3u);
}

TEST(AnnexBClip, SplitsH265AtParameterSetsAndFirstSliceSegments) {
    std::string s = FromHex(R"(
        00000001 4001 0c01        # VPS         -- unit 0 (key)
        00000001 4201 0101        # SPS
        00000001 4401 c172        # PPS
        00000001 2601 af09        # IDR_W_RADL, first slice segment
        00000001 0201 d00a        # TRAIL_R     -- unit 1
        00000001 0201 200b        #   dependent slice segment of the same picture
        00000001 0201 d00c        # TRAIL_R     -- unit 2
    )");
    std::string err;
    // With Codec::None the codec is taken from the stream, here H.265 because the stream begins
    // with a VPS.
    auto clip = AnnexBClip::FromBytes(s, Codec::None, &err);  // recognised by its VPS
    ASSERT_TRUE(clip) << err;
    EXPECT_EQ(clip->GetCodec(), Codec::H265);
    ASSERT_EQ(clip->Count(), 3u);
    EXPECT_TRUE(clip->At(0).key);
    EXPECT_FALSE(clip->At(1).key);
    // The dependent slice segment stays with the TRAIL_R picture before it, just as the second
    // H.264 slice did above.
    EXPECT_EQ(clip->Bytes(1), FromHex("00000001 0201 d00a 00000001 0201 200b"));
}

TEST(AnnexBClip, RefusesStreamsWithoutPicturesOrKeys) {
    std::string err;
    EXPECT_FALSE(AnnexBClip::FromBytes("", Codec::H264, &err));
    EXPECT_FALSE(AnnexBClip::FromBytes("not a video stream at all", Codec::H264, &err));
    // Parameter sets with no picture, and then pictures with no key picture, are both refused; err
    // is left set by the last refusal.
    EXPECT_FALSE(AnnexBClip::FromBytes(FromHex("00000001 67 42 00000001 68 ce"), Codec::H264, &err));
    EXPECT_FALSE(AnnexBClip::FromBytes(FromHex("00000001 41 9a 00000001 41 9a"), Codec::H264, &err));
    EXPECT_FALSE(err.empty());
    // Start codes with nothing behind them, and a cut final unit, do not read out of bounds.
    EXPECT_FALSE(AnnexBClip::FromBytes(FromHex("000001 000001 0000"), Codec::H264, &err));
    // A final unit cut after its header byte still yields a clip, of a single unit.
    auto cut = AnnexBClip::FromBytes(FromHex("00000001 65 88 00000001 41"), Codec::H264, &err);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->Count(), 1u);
    EXPECT_FALSE(AnnexBClip::Load("/nonexistent/clip.h264", Codec::None, &err));
}

TEST(AnnexBClip, AgreesWithFfprobeOnTheBuiltClips) {
    for (const char* name : {"d1.h264", "cif.h264", "d1.h265"}) {
        auto path = kvtest::BinDir() / "clips" / name;
        // GTEST_SKIP returns from the whole test, so one missing clip skips all three.
        if (!std::filesystem::exists(path) || access("/usr/bin/ffprobe", X_OK) != 0)
            GTEST_SKIP() << "clips or ffprobe missing";
        std::string err;
        auto clip = AnnexBClip::Load(path, Codec::None, &err);
        ASSERT_TRUE(clip) << err;
        EXPECT_EQ(clip->GetCodec(), std::string(name).ends_with("h265") ? Codec::H265 : Codec::H264);
        std::string flags = RunCapture({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v",
                                        "-show_entries", "packet=flags", "-of", "csv=p=0", path.string()});
        size_t packets = 0, keys = 0;
        // Counts ffprobe's csv lines, one per packet, where flags beginning with K mark a key
        // packet; empty lines are ignored and a last line without a newline is still counted.
        for (size_t i = 0; i < flags.size();) {
            size_t nl = flags.find('\n', i);
            std::string line = flags.substr(i, nl - i);
            if (!line.empty()) {
                ++packets;
                if (line[0] == 'K') ++keys;
            }
            if (nl == std::string::npos) break;
            i = nl + 1;
        }
        // ffprobe splits the stream into packets by itself, so equal counts mean AnnexBClip cut
        // the same access units.
        EXPECT_EQ(clip->Count(), packets) << name;
        EXPECT_EQ(clip->KeyCount(), keys) << name;
        EXPECT_EQ(clip->Count(), 100u) << name;   // 4 s at 25 fps
        EXPECT_EQ(clip->KeyCount(), 4u) << name;  // GOP 25
        EXPECT_TRUE(clip->At(0).key);
    }
}
