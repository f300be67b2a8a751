// Clip conversion to AVI, judged by ffprobe and ffmpeg from outside.
#include <gtest/gtest.h>

#include <cmath>

#include "playlib/ClipConverter.h"
#include "playlib/ConvertQueue.h"
#include "playlib/KLYPlayCtrl.h"
#include "playlib/KLYPlayCtrlExt.h"
#include "record/support/RecordingFixture.h"
#include "support/RunProgram.h"
#include "support/TestUtil.h"

namespace {

using namespace std::chrono_literals;
// Bounds each wait for the conversion queue to go idle, so a stuck job fails the test instead of
// hanging it.
constexpr auto kWait = 60s;

// Holds what ffprobe and ffmpeg report about one converted file. A codec name stays empty when no
// stream of that type is found, which the whole-file test relies on for a recording without sound.
struct Probe {
    std::string format, videoCodec, audioCodec;
    int width = 0, height = 0, frames = 0;
    double duration = 0;
    bool decodesCleanly = false;
};

// Runs ffprobe with -count_frames, so nb_read_frames comes from reading the stream rather than
// from the header. It then decodes the whole file into ffmpeg's null output. Failures are recorded
// with EXPECT, so the probe still returns whatever it gathered.
Probe ProbeFile(const std::string& path) {
    Probe p;
    const auto r = kvtest::RunProgram(
        {"ffprobe", "-v", "error", "-count_frames", "-show_entries",
         "stream=codec_type,codec_name,width,height,nb_read_frames:format=format_name,duration", "-of",
         "default=nw=1", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto kv = kvtest::KeyValues(r.out);
    // Only s = 1 and 2 are asked for. The codec_type found for each s decides whether it fills the
    // video or the audio fields, so the order of the streams in the file does not matter.
    for (int s = 1; s <= 2; ++s) {
        const std::string type = kvtest::Value(kv, "codec_type", s);
        if (type == "video") {
            p.videoCodec = kvtest::Value(kv, "codec_name", s);
            // atoi gives 0 for a missing or non-numeric value, so an absent field shows up as a
            // mismatch against the expected numbers.
            p.width = std::atoi(kvtest::Value(kv, "width", s).c_str());
            p.height = std::atoi(kvtest::Value(kv, "height", s).c_str());
            p.frames = std::atoi(kvtest::Value(kv, "nb_read_frames", s).c_str());
        } else if (type == "audio") {
            p.audioCodec = kvtest::Value(kv, "codec_name", s);
        }
    }
    // Asked for without a stream index: the format name and duration come from the format section.
    p.format = kvtest::Value(kv, "format_name");
    p.duration = std::atof(kvtest::Value(kv, "duration").c_str());
    const auto decode = kvtest::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    // A zero exit alone is not enough, because ffmpeg at -v error can print decoding errors and
    // still exit 0.
    p.decodesCleanly = decode.exitCode == 0 && decode.err.empty();
    EXPECT_TRUE(p.decodesCleanly) << decode.err;
    return p;
}

// Each test writes into its own temporary directory dir_. The conversion queue from
// kv::playctrl::Converter() is shared across the process, so outcomes left from earlier jobs must
// be drained before reading a job's own.
class ConvertTest : public ::testing::Test {
protected:
    // Writes a recording with a key frame every 10 pictures, with or without sound, and returns
    // its path. With 250 frames the key frames are 0, 10, …, 240, which is why the cut test can
    // rely on frame 40 being one.
    std::string Recording(const std::string& name, kv::VideoCodec codec, int frames, bool audio) {
        kvtest::ClipSpec clip;
        clip.codec = codec;
        clip.frames = frames;
        clip.gop = 10;
        kvtest::RecordingSpec rec;
        rec.audio = audio;
        const auto path = dir_ / name;
        kvtest::WriteRecording(path, kvtest::CachedClip(clip), rec);
        return path.string();
    }
    // Queues one conversion through the C call, with format 1 and start and end given in percent.
    // It drains stale outcomes first, waits for idle and expects exactly one outcome. If none
    // came, a default Outcome is returned so front() is never called on an empty list.
    kv::ConvertQueue::Outcome RunOne(const std::string& src, const std::string& dst, int start, int end) {
        auto& q = kv::playctrl::Converter();
        q.TakeOutcomes();
        // A return of 1 only means the job was accepted; whether the conversion succeeded is known
        // only from the outcome.
        EXPECT_EQ(KLYVS_PlAY_ConvertFile(src.c_str(), dst.c_str(), 1, start, end), 1);
        EXPECT_TRUE(q.WaitIdle(kWait));
        auto out = q.TakeOutcomes();
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? kv::ConvertQueue::Outcome{} : out.front();
    }
    kvtest::TempDir dir_;
};

TEST_F(ConvertTest, WholeFileBecomesAnAviWithTheSameFrames) {
    struct Case {
        kv::VideoCodec codec;
        const char* name;
        bool audio;
    };
    for (const Case& c :
         {Case{kv::VideoCodec::H264, "h264", true}, Case{kv::VideoCodec::H265, "hevc", false}}) {
        SCOPED_TRACE(c.name);
        // The case name is also the codec name ffprobe reports ("h264", "hevc"), and the video
        // codec check compares against it.
        const std::string src = Recording(std::string("w") + c.name + ".H264", c.codec, 75, c.audio);
        // The device folder of the destination does not exist yet.
        const std::string dst = (dir_ / "out" / "Gate" / (std::string(c.name) + "[01].AVI")).string();
        const auto outcome = RunOne(src, dst, 0, 0);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        const Probe p = ProbeFile(dst);
        EXPECT_EQ(p.format, "avi");
        EXPECT_EQ(p.videoCodec, c.name);
        EXPECT_EQ(p.width, 352);
        EXPECT_EQ(p.height, 288);
        EXPECT_EQ(p.frames, 75);
        EXPECT_NEAR(p.duration, 3.0, 0.05);
        EXPECT_EQ(p.audioCodec, c.audio ? "pcm_alaw" : "");
        // No file with the .part suffix may be left beside a finished AVI.
        EXPECT_FALSE(std::filesystem::exists(dst + ".part"));
        // Progress of queue entry 0 reads 100 once its job has finished.
        EXPECT_EQ(KLYVS_PlAY_GetCutPos(0), 100);
    }
}

TEST_F(ConvertTest, ParameterSetsInPacketsOfTheirOwnJoinTheirPicture) {
    kvtest::ClipSpec clip;
    clip.frames = 40;
    clip.gop = 10;
    kvtest::RecordingSpec rec;
    rec.splitParameterSets = true;
    const auto src = dir_ / "split.H264";
    kvtest::WriteRecording(src, kvtest::CachedClip(clip), rec);
    const std::string dst = (dir_ / "split.AVI").string();
    // End 100 converts the whole file here, as 0 does in the whole-file test, so all 40 pictures
    // are expected.
    const auto outcome = RunOne(src.string(), dst, 0, 100);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    const Probe p = ProbeFile(dst);
    EXPECT_EQ(p.frames, 40);
    EXPECT_TRUE(p.decodesCleanly);
}

// B pictures are stored in decoding order; a clip keeps that order, and a cut that ends on a
// B picture takes the reference after it that the B picture needs.
TEST_F(ConvertTest, BPictureFileKeepsItsDecodingOrder) {
    kvtest::ClipSpec clip;
    clip.frames = 50;
    clip.gop = 25;
    clip.bFrames = 2;
    const auto src = dir_ / "b.H264";
    kvtest::WriteRecording(src, kvtest::CachedClip(clip), {});
    const std::string dst = (dir_ / "b.AVI").string();
    // Both runs write to the same destination, so the cut at 45 replaces the whole-file AVI.
    for (int end : {0, 45}) {
        SCOPED_TRACE(end);
        const auto outcome = RunOne(src.string(), dst, 0, end);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        const Probe p = ProbeFile(dst);
        EXPECT_TRUE(p.decodesCleanly);
        if (end == 0) {
            EXPECT_EQ(p.frames, 50);
        } else {
            EXPECT_GE(p.frames, 23);  // 45 % of 1960 ms is 882 ms: picture 22, and what it needs
            // The upper bound of 25 allows for picture 22 needing references up to two pictures
            // later, since the clip has two B pictures between references.
            EXPECT_LE(p.frames, 25);
        }
    }
}

TEST_F(ConvertTest, CutStartsAtTheKeyFrameBeforeTheStart) {
    const std::string src = Recording("cut.H264", kv::VideoCodec::H264, 250, false);  // 0 ms .. 9960 ms
    const std::string dst = (dir_ / "cut.AVI").string();
    // 16 % is 1593 ms (frame 40, a key frame), 66 % is 6573 ms (frame 164): 125 frames.
    auto outcome = RunOne(src, dst, 16, 66);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    Probe p = ProbeFile(dst);
    EXPECT_EQ(p.frames, 125);
    // 125 frames × 40 ms = 5.0 s.
    EXPECT_NEAR(p.duration, 5.0, 0.05);
    // 17 % is 1693 ms (frame 43): the cut still begins at key frame 40, so it decodes cleanly.
    outcome = RunOne(src, dst, 17, 66);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    p = ProbeFile(dst);
    // Still 125 frames, because the 17 % start snaps back to key frame 40, exactly like the 16 %
    // cut.
    EXPECT_EQ(p.frames, 125);
    EXPECT_TRUE(p.decodesCleanly);
}

// A cut by time of a long recording holds its span, widened only to the key frame before its
// start: at most one group of pictures longer, never shorter by more than a picture. Streams
// with groups of 1 s and 4 s; starts on a key frame, right after one and right before the next.
TEST_F(ConvertTest, CutByTimeHoldsItsSpanWidenedAtMostOneGroup) {
    // At 5 pictures a second each picture lasts 200 ms. kStart is the header's start time in
    // seconds and is turned into milliseconds when the span is computed.
    constexpr int kFps = 5;
    constexpr std::uint32_t kStart = 1765000000;
    for (int gopSeconds : {1, 4}) {
        kvtest::ClipSpec clip;
        clip.fps = kFps;
        // The group size is counted in pictures: 5 for 1 s groups, 20 for 4 s groups. The
        // recording lasts 100 s, or 500 pictures.
        clip.gop = gopSeconds * kFps;
        clip.frames = 100 * kFps;
        kvtest::RecordingSpec rec;
        rec.fps = kFps;
        rec.startTime = kStart;
        const auto src = dir_ / ("gop" + std::to_string(gopSeconds) + ".H264");
        kvtest::WriteRecording(src, kvtest::CachedClip(clip), rec);
        // On a key frame, a picture after it, and a picture before the next one (the widest).
        for (std::int64_t fromMs : {20000LL, 20000LL + 1000 / kFps, 20000LL + 1000 * gopSeconds - 1000 / kFps}) {
            SCOPED_TRACE("groups of " + std::to_string(gopSeconds) + " s, cut from " + std::to_string(fromMs) + " ms");
            // a and b are absolute milliseconds, 30 s apart.
            const std::int64_t a = kStart * 1000LL + fromMs, b = a + 30000;
            const std::string dst = (dir_ / "span.AVI").string();
            auto& q = kv::playctrl::Converter();
            q.TakeOutcomes();
            ASSERT_TRUE(kv::playctrl::ConvertSpan(src.string(), dst, a, b));
            ASSERT_TRUE(q.WaitIdle(kWait));
            const auto out = q.TakeOutcomes();
            ASSERT_EQ(out.size(), 1u);
            ASSERT_TRUE(out.front().ok) << out.front().error;
            const Probe p = ProbeFile(dst);
            // For 4 s groups the duration must lie between 29.8 s and 34.2 s: one picture short at
            // most, or one group plus one picture long at most.
            EXPECT_GE(p.duration, 30.0 - 1.0 / kFps);
            EXPECT_LE(p.duration, 30.0 + gopSeconds + 1.0 / kFps);
            // Prints the measured durations for the reader; they are not checked beyond the bounds
            // above.
            std::printf("groups of %d s, cut of 30 s from +%lld ms: %.2f s\n", gopSeconds,
                        static_cast<long long>(fromMs), p.duration);
        }
    }
    // Refused at once without queueing: an empty source, and an empty span where a equals b.
    EXPECT_FALSE(kv::playctrl::ConvertSpan("", "x.AVI", 0, 1000));
    EXPECT_FALSE(kv::playctrl::ConvertSpan("a.H264", "x.AVI", 1000, 1000));
}

TEST_F(ConvertTest, FailedOrCancelledConversionLeavesNoFile) {
    const std::string src = Recording("f.H264", kv::VideoCodec::H264, 100, true);
    const std::string dst = (dir_ / "f.AVI").string();
    // Cancelled half way.
    std::string error;
    int seen = 0;
    // Converts directly on this thread with a progress callback. The callback returning false
    // cancels the conversion.
    EXPECT_FALSE(kv::ClipConverter::Convert(
        {src, dst, 0, 100},
        [&](int percent) {
            seen = percent;
            // Returns false at the first report of 50 or more. seen == 50 shows that progress
            // passes through exactly 50 and that nothing is reported after the cancel.
            return percent < 50;
        },
        &error));
    EXPECT_EQ(seen, 50);
    EXPECT_FALSE(std::filesystem::exists(dst));
    EXPECT_FALSE(std::filesystem::exists(dst + ".part"));
    // A source that is no recording.
    kvtest::WriteFile(dir_ / "junk.H264", std::string(4096, 'j'));
    auto outcome = RunOne((dir_ / "junk.H264").string(), dst, 0, 100);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(std::filesystem::exists(dst));
    // A destination that cannot be written.
    std::filesystem::create_directories(dir_ / "taken.AVI");
    outcome = RunOne(src, (dir_ / "taken.AVI").string(), 0, 100);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "taken.AVI.part"));
    // The recording itself as destination: refused, the recording stays as it was.
    const std::string before = kvtest::ReadFile(src);
    // Converting a recording onto itself is refused. The unchanged content and the missing .part
    // file show the source was never opened for writing.
    outcome = RunOne(src, src, 0, 100);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(kvtest::ReadFile(src), before);
    EXPECT_FALSE(std::filesystem::exists(src + ".part"));
    // Arguments the library refuses.
    EXPECT_EQ(KLYVS_PlAY_ConvertFile(src.c_str(), dst.c_str(), 2, 0, 100), 0) << "only AVI";
    EXPECT_EQ(KLYVS_PlAY_ConvertFile(nullptr, dst.c_str(), 1, 0, 100), 0);
    EXPECT_EQ(KLYVS_PlAY_ConvertFile(src.c_str(), "", 1, 0, 100), 0);
}

// GetCutCurNum counts the jobs queued since the queue was last idle: three queued back to back
// read 3, and one queued after idle reads 1.
TEST_F(ConvertTest, ProgressNumbersTheJobsSinceTheQueueWasIdle) {
    const std::string src = Recording("n.H264", kv::VideoCodec::H264, 50, false);
    auto& q = kv::playctrl::Converter();
    // Waits for idle first so that jobs left by earlier tests do not join the count.
    ASSERT_TRUE(q.WaitIdle(kWait));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(KLYVS_PlAY_ConvertFile(src.c_str(), (dir_ / ("n" + std::to_string(i) + ".AVI")).c_str(), 1,
                                         0, 100),
                  1);
    ASSERT_TRUE(q.WaitIdle(kWait));
    EXPECT_EQ(KLYVS_PlAY_GetCutCurNum(0), 3);
    EXPECT_EQ(KLYVS_PlAY_GetCutPos(0), 100);
    ASSERT_EQ(KLYVS_PlAY_ConvertFile(src.c_str(), (dir_ / "n3.AVI").c_str(), 1, 0, 100), 1);
    ASSERT_TRUE(q.WaitIdle(kWait));
    EXPECT_EQ(KLYVS_PlAY_GetCutCurNum(0), 1) << "counting starts again";
    // Drains the outcomes so later tests start with an empty list, and checks every job succeeded.
    for (const auto& o : q.TakeOutcomes())
        EXPECT_TRUE(o.ok) << o.error;
}

TEST_F(ConvertTest, StopConvertCancelsAndCleansUp) {
    const std::string src = Recording("s.H264", kv::VideoCodec::H264, 250, true);
    auto& q = kv::playctrl::Converter();
    ASSERT_TRUE(q.WaitIdle(kWait));
    q.TakeOutcomes();
    std::vector<std::string> dsts;
    for (int i = 0; i < 6; ++i) {
        dsts.push_back((dir_ / ("s" + std::to_string(i) + ".AVI")).string());
        ASSERT_EQ(KLYVS_PlAY_ConvertFile(src.c_str(), dsts.back().c_str(), 1, 0, 100), 1);
    }
    // Six jobs of 250 frames are queued, so StopConvert is called while jobs are still waiting.
    EXPECT_EQ(KLYVS_PlAY_StopConvert(9999), 1);
    ASSERT_TRUE(q.WaitIdle(kWait));
    const auto outcomes = q.TakeOutcomes();
    // Jobs removed from the queue before starting report no outcome, so fewer than six come back.
    EXPECT_LT(outcomes.size(), 6u) << "queued jobs never run";
    for (const auto& o : outcomes)
        EXPECT_EQ(std::filesystem::exists(o.job.destination), o.ok) << o.job.destination;
    for (const auto& d : dsts)
        EXPECT_FALSE(std::filesystem::exists(d + ".part"));

    // A file port stops the conversions of its own file only.
    const int port = KLYVS_PlAY_OpenFile(0, src.c_str());
    ASSERT_GT(port, 0);
    // The queue is idle at this point, so no conversion of this file is running and the call
    // answers 0.
    EXPECT_EQ(KLYVS_PlAY_StopConvert(port), 0) << "nothing of this file runs";
    EXPECT_EQ(KLYVS_PlAY_StopConvert(port + 100), 0) << "unknown port";
    KLYVS_PlAY_Destory(port);
}

}  // namespace
