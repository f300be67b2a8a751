// Playing recording files through the play library's calls: frames and times, seeking, frame
// steps, pacing by the (manual) clock, the end-of-file notice, snapshots, sound and ports.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>
#include <atomic>
#include <thread>

#include "playlib/FilePlayer.h"
#include "playlib/KLYPlayCtrl.h"
#include "playlib/PlayNoticeRouter.h"
#include "record/MapTime.h"
#include "support/PlayFixture.h"

namespace {

using namespace std::chrono_literals;
using kvtest::ClipSpec;
using kvtest::RecordingSpec;

constexpr auto kWait = 20s;  // bound for waits on the play thread; never reached when all is well

ClipSpec Clip(kv::VideoCodec codec = kv::VideoCodec::H264, int frames = 60) {
    ClipSpec c;
    c.codec = codec;
    c.frames = frames;
    c.gop = 10;
    c.fps = 25;
    return c;
}

class FilePlayTest : public kvtest::PlayFixture {
protected:
    void TearDown() override {
        if (port_ > 0) KLYVS_PlAY_Destory(port_);
    }
    // With `whole`, returns once the whole file is walked: the tests of the frames a seek or
    // step shows then see the file's own frame numbers in the window.
    int Open(const std::string& path, bool whole = true) {
        port_ = KLYVS_PlAY_OpenFile(window_, path.c_str());
        if (whole && port_ > 0) Player()->WaitLoaded();
        return port_;
    }
    std::shared_ptr<kv::FilePlayer> Player() { return kv::playctrl::FindFilePlayer(port_); }
    // The frame index the window shows (the engine carries our frame number as its time).
    long OnScreen() {
        auto f = surface_->LastFrame();
        return f ? static_cast<long>(f->pts) : -1;
    }
    // Waits until the play thread shows `frame` and waits for the clock again.
    bool ShownAndWaiting(long frame) {
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < until) {
            if (Player()->ShownFrame() >= frame && clock_.Waiters() > 0) return true;
            std::this_thread::yield();
        }
        return false;
    }

    // Steps forward from the start over `frames` frames; the picture of each, at full size.
    std::vector<kv::VideoFramePtr> StepForwardCapturing(int frames) {
        std::vector<kv::VideoFramePtr> shown;
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
            shown.push_back(Player()->CaptureFrame());
            EXPECT_TRUE(shown.back()) << "frame " << i;
        }
        return shown;
    }

    int port_ = -1;
};

// A B-picture clip: stored in decoding order, so file order and the order pictures are shown
// in differ. Wide enough that the square never wraps round: its place tells the picture.
ClipSpec BClip(int frames = 50) {
    ClipSpec c = Clip(kv::VideoCodec::H264, frames);
    c.width = 640;
    c.gop = 25;  // a second key frame in the middle
    c.bFrames = 2;
    return c;
}

// Which picture of the clip a frame shows, from where the black square's left edge is on the
// middle row (-1: no square found).
int PatternOf(const kv::VideoFramePtr& f, const ClipSpec& clip) {
    if (!f || f->width <= 0) return -1;
    auto dark = [&](int x) {
        const std::uint32_t p = f->Pixel((x + f->width) % f->width, f->height / 2);
        return kvtest::ColourNear(p, 0xFF000000u, kvtest::kTolerance);
    };
    for (int x = 0; x < f->width; ++x)
        if (dark(x) && !dark(x - 1) && dark(x + 1)) {
            const double at = static_cast<double>(x) * clip.width / f->width;
            return static_cast<int>(std::lround(at / kvtest::kStep));
        }
    return -1;
}

// A window that logs the picture of every frame presented into it.
class PictureLog final : public kv::VideoSurface {
public:
    explicit PictureLog(ClipSpec clip) : clip_(std::move(clip)) {
        SetSize({clip_.width, clip_.height});
        SetVisible(true);
    }
    void Present(kv::VideoFramePtr frame) override {
        const int shown = PatternOf(frame, clip_);
        std::lock_guard<std::mutex> l(m_);
        shown_.push_back(shown);
    }
    void Clear() override {}
    std::vector<int> Shown() const {
        std::lock_guard<std::mutex> l(m_);
        return shown_;
    }

private:
    ClipSpec clip_;
    mutable std::mutex m_;
    std::vector<int> shown_;
};

TEST_F(FilePlayTest, BPictureTimelineListsPicturesInTheOrderShown) {
    const ClipSpec clip = BClip();
    const auto& units = kvtest::CachedClip(clip);
    ASSERT_GT(Open(MakeRecording("bt.H264", clip)), 0);
    const auto& t = Player()->Timeline();
    ASSERT_EQ(t.Size(), 50u);
    EXPECT_TRUE(t.Reordered());
    EXPECT_EQ(t.KeyFrameCount(), 2u);
    for (std::size_t k = 0; k < t.Size(); ++k) {
        const auto& f = t.Frames()[k];
        ASSERT_LT(f.decodeIndex, units.size());
        EXPECT_EQ(units[f.decodeIndex].pts, static_cast<std::int64_t>(k)) << "picture " << k;
        EXPECT_EQ(t.AtDecodeIndex(f.decodeIndex), k);
        EXPECT_EQ(f.seconds, layout_.frameTimes[k]) << "the k-th packet's time";
        if (k > 0) {
            EXPECT_GT(f.ptsMs, t.Frames()[k - 1].ptsMs);
        }
        EXPECT_EQ(f.rap, k == 0 || k == 25) << k;
        EXPECT_EQ(t.RapAtOrBefore(k), k < 25 ? 0u : 25u);
        EXPECT_GE(t.DecodeReach(k), f.decodeIndex);
    }
    KLYVS_PlAY_Destory(port_);
    ASSERT_GT(Open(MakeRecording("nb.H264", Clip())), 0);
    EXPECT_FALSE(Player()->Timeline().Reordered());
}

TEST_F(FilePlayTest, BPictureRecordingPlaysEveryPictureOnceInOrderBeforeTheEndNotice) {
    const ClipSpec clip = BClip();
    const auto& units = kvtest::CachedClip(clip);
    bool reordered = false;
    for (std::size_t i = 1; i < units.size(); ++i)
        reordered |= units[i].pts < units[i - 1].pts;
    ASSERT_TRUE(reordered) << "the encoder made no B pictures";
    const std::string path = MakeRecording("bp.H264", clip);
    auto log = std::make_shared<PictureLog>(clip);
    const kv::SurfaceId window = kv::SurfaceRegistry::Instance().Register(log);
    const std::uint32_t kBar = 0x7000 + 4, kMsg = 77;
    std::atomic<long> seenAtNotice{-1};
    kv::PlayNoticeRouter::Instance().SetReceiver(
        kBar, [&](const kv::PlayNotice&) { seenAtNotice = static_cast<long>(log->Shown().size()); });
    port_ = KLYVS_PlAY_OpenFile(window, path.c_str());
    ASSERT_GT(port_, 0);
    ASSERT_EQ(KLYVS_PlAY_SetFileEndMsg(port_, kBar, kMsg), 1);
    ASSERT_EQ(KLYVS_PlAY_Play(port_, 0), 1);
    // Frame by frame at first: what is on screen, the play time and the position agree.
    ASSERT_TRUE(ShownAndWaiting(0));
    for (long k = 1; k < 30; ++k) {
        clock_.Advance(40ms);
        ASSERT_TRUE(ShownAndWaiting(k));
        ASSERT_EQ(Player()->ShownFrame(), k);
        const auto shown = log->Shown();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), k) << "the picture for " << k;
        EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port_), layout_.frameTimes[static_cast<std::size_t>(k)]) << k;
    }
    clock_.Advance(std::chrono::hours(1));  // the rest is due at once
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (seenAtNotice < 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    kv::PlayNoticeRouter::Instance().SetReceiver(kBar, nullptr);
    std::vector<int> want(50);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(log->Shown(), want) << "every picture once, in the order shown";
    EXPECT_EQ(seenAtNotice, 50) << "the last pictures come before the end notice";
    EXPECT_EQ(KLYVS_PlAY_GetPlayPos(port_), 100);
    EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port_), layout_.frameTimes.back());
    KLYVS_PlAY_Destory(port_);
    port_ = -1;
    kv::SurfaceRegistry::Instance().Unregister(window);
}

TEST_F(FilePlayTest, BPictureSeeksAndStepsShowTheRightPicture) {
    const ClipSpec clip = BClip();
    RecordingSpec rec;
    rec.leadFrames = 7;  // frames 0-17 lie in second 0, 18-42 in second 1, 43-49 in second 2
    const std::string path = MakeRecording("bs.H264", clip, rec);
    surface_->Resize({clip.width, clip.height});
    for (kv::SurfaceId window : {window_, kv::SurfaceId{0}}) {
        SCOPED_TRACE(window ? "in a window" : "without a window");
        port_ = KLYVS_PlAY_OpenFile(window, path.c_str());
        ASSERT_GT(port_, 0);
        auto expect = [&](long frame, const char* what) {
            EXPECT_EQ(Player()->ShownFrame(), frame) << what;
            EXPECT_EQ(PatternOf(Player()->CaptureFrame(), clip), frame) << what;
            if (window) {
                EXPECT_EQ(PatternOf(surface_->LastFrame(), clip), frame) << what;
            }
        };
        struct Case {
            std::uint32_t offset;
            long frame;
        };
        for (const Case& c : {Case{1, 18}, Case{2, 43}, Case{0, 0}}) {
            ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, rec.startTime + c.offset, 0), 1);
            expect(c.frame, "seek");
            EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port_), rec.startTime + c.offset);
        }
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, rec.startTime + 1, 0), 1);
        for (long k = 19; k <= 28; ++k) {
            ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
            expect(k, "step on");
        }
        // Back over the key frame at 25 and further.
        for (long k = 27; k >= 20; --k) {
            ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
            expect(k, "step back");
        }
        // The last pictures come only when the decoder is drained.
        ASSERT_EQ(KLYVS_PlAY_SetPlayPos(port_, 100), 1);
        expect(49, "end");
        ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
        expect(48, "back from the end");
        ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
        expect(49, "on to the end again");
        EXPECT_EQ(KLYVS_PlAY_OneByOne(port_), 0) << "nothing after the last picture";
        KLYVS_PlAY_Destory(port_);
        port_ = -1;
    }
}

// Fast playing shows key frames only; back at normal speed the pictures after the key frame
// follow in order, not pictures from before it.
TEST_F(FilePlayTest, BPictureKeyFramesOnlyThenNormalSpeed) {
    const ClipSpec clip = BClip(75);
    ASSERT_GT(Open(MakeRecording("bk.H264", clip)), 0);
    surface_->Resize({clip.width, clip.height});
    ASSERT_EQ(KLYVS_PlAY_SetSpeed(port_, 3), 1);
    ASSERT_EQ(KLYVS_PlAY_Play(port_, 0), 1);
    ASSERT_TRUE(ShownAndWaiting(0));
    clock_.Advance(125ms);  // one second of recording at x8
    ASSERT_TRUE(ShownAndWaiting(25));
    EXPECT_EQ(Player()->ShownFrame(), 25);
    EXPECT_EQ(PatternOf(surface_->LastFrame(), clip), 25);
    ASSERT_EQ(KLYVS_PlAY_SetSpeed(port_, 0), 1);
    for (long k = 26; k < 34; ++k) {
        clock_.Advance(40ms);
        ASSERT_TRUE(ShownAndWaiting(k));
        EXPECT_EQ(Player()->ShownFrame(), k);
        EXPECT_EQ(PatternOf(surface_->LastFrame(), clip), k) << k;
    }
}

TEST_F(FilePlayTest, FramesTimesAndSizeComeFromTheStream) {
    const ClipSpec clip = Clip();
    RecordingSpec rec;
    rec.leadFrames = 15;  // the file begins 600 ms into its first second
    const std::string path = MakeRecording("a.H264", clip, rec);
    ASSERT_GT(Open(path), 0);
    auto p = Player();
    ASSERT_TRUE(p);
    const auto& frames = p->Timeline().Frames();
    ASSERT_EQ(frames.size(), 60u);
    EXPECT_EQ(p->Timeline().KeyFrameCount(), 6u);
    EXPECT_EQ(p->Timeline().FramesPerSecond(), 25);
    EXPECT_EQ(p->Timeline().Codec(), kv::VideoCodec::H264);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].seconds, layout_.frameTimes[i]) << i;
        EXPECT_EQ(frames[i].rap, i % 10 == 0) << i;
    }
    // The 10 frames of the first second sit at its end.
    EXPECT_EQ(frames[0].ptsMs, 1765000000LL * 1000 + 600);
    EXPECT_EQ(frames[10].ptsMs, 1765000001LL * 1000);

    EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port_), 0) << "nothing on screen yet";
    ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
    EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port_), 1765000000);
    // The header says 1920 x 1080; the picture is what the stream holds.
    EXPECT_EQ(p->PictureSize(), (kv::FrameSize{clip.width, clip.height}));
    EXPECT_EQ(OnScreen(), 0);
}

// Opening walks the first seconds only: their timeline is the start of the whole file's
// (the same pictures, times, key frames and order), so a player can swap one for the other.
TEST_F(FilePlayTest, FirstPartTimelineIsTheStartOfTheWholeOne) {
    struct Case {
        const char* name;
        ClipSpec clip;
        RecordingSpec rec;
        bool byteLimit = false;  // the part is ended by its size (a high bit rate) instead
    };
    RecordingSpec lead;
    lead.leadFrames = 15;
    lead.audio = true;
    RecordingSpec split;
    split.splitParameterSets = true;
    const Case cases[] = {
        {"partial first second, sound", Clip(kv::VideoCodec::H264, 150), lead},
        {"B pictures", BClip(150), {}},
        {"parameter sets apart, H.265", Clip(kv::VideoCodec::H265, 150), split},
        {"size limit reached within a group, B pictures", BClip(150), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeRecording("p.H264", c.clip, c.rec);
        kv::RecordOpenOptions firstPart;
        firstPart.prefixSeconds = kv::FilePlayer::kFirstPartSeconds;
        auto whole = kv::RecordFileReader::Open(path);
        ASSERT_TRUE(whole);
        if (c.byteLimit) {
            // A limit that falls a few packets into the second group (key frames 0, 25, 50, ...).
            firstPart.prefixSeconds = 0;
            firstPart.prefixBytes = whole->Packets()[30].offset - whole->Packets()[0].offset;
        }
        auto part = kv::RecordFileReader::Open(path, nullptr, firstPart);
        ASSERT_TRUE(part && whole);
        EXPECT_FALSE(part->Complete());
        EXPECT_TRUE(whole->Complete());
        const auto a = kv::PlayTimeline::Build(*part);
        const auto b = kv::PlayTimeline::Build(*whole);
        ASSERT_GE(a.Size(), static_cast<std::size_t>(2 * c.clip.fps)) << "whole seconds at least";
        ASSERT_LT(a.Size(), b.Size());
        EXPECT_EQ(a.FramesPerSecond(), b.FramesPerSecond());
        for (std::size_t i = 0; i < a.Size(); ++i) {
            const auto& x = a.Frames()[i];
            const auto& y = b.Frames()[i];
            EXPECT_TRUE(x.packet == y.packet && x.lead == y.lead && x.ptsMs == y.ptsMs && x.rap == y.rap &&
                        x.decodeIndex == y.decodeIndex)
                << i;
        }
    }
}

// The first picture is there before the whole file is walked; stepping past the first part,
// seeking and closing while the rest loads all behave as with the whole file.
TEST_F(FilePlayTest, PlaysTheFirstPartWhileTheRestLoads) {
    const ClipSpec clip = Clip(kv::VideoCodec::H264, 150);
    const std::string path = MakeRecording("l.H264", clip);
    for (int round = 0; round < 3; ++round) {
        ASSERT_GT(Open(path, false), 0);
        for (long k = 0; k < 110; ++k) {
            ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
            ASSERT_EQ(OnScreen(), k);
        }
        EXPECT_TRUE(Player()->Loaded());
        EXPECT_EQ(Player()->Timeline().Size(), 150u);
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, 1765000005, 0), 1);
        EXPECT_EQ(OnScreen(), 125);
        KLYVS_PlAY_Destory(port_);
        // Closed at once, before the rest is loaded.
        ASSERT_GT(Open(path, false), 0);
        EXPECT_GT(KLYVS_PlAY_GetPlayPos(port_), -1);
        KLYVS_PlAY_Destory(port_);
        port_ = -1;
    }
    // Seeking right after opening shows the same picture (by the file's own time index, or
    // after the walk); its frame number is the whole file's.
    ASSERT_GT(Open(path, false), 0);
    ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, 1765000005, 0), 1);
    EXPECT_GT(kvtest::MatchRatio(*Player()->CaptureFrame(), clip, 125), 0.9);
    EXPECT_EQ(Player()->ShownFrame(), 125);
    EXPECT_TRUE(Player()->Loaded());
}

// Holds a player's walk of the whole file until released (at the latest when it goes).
class LoadGate {
public:
    std::function<void()> Hook() {
        return [this] { future_.wait(); };
    }
    void Release() {
        if (!released_) promise_.set_value();
        released_ = true;
    }
    ~LoadGate() { Release(); }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
    bool released_ = false;
};

// Opening and seeking at once: the file's own time index leads to the picture before the walk of
// the whole file ends, and the picture and its place are those of the whole file's seek.
TEST_F(FilePlayTest, SeekRightAfterOpeningUsesTheStoredIndexBeforeTheWalkEnds) {
    const ClipSpec clip = Clip(kv::VideoCodec::H264, 200);
    RecordingSpec rec;
    rec.audio = true;
    const std::string path = MakeRecording("i.H264", clip, rec);
    auto reference = kv::FilePlayer::Open(91, window_, path, clock_);
    ASSERT_TRUE(reference);
    reference->WaitLoaded();
    struct Case {
        std::uint32_t second;  // after the start; frame = 25 * second
    };
    const Case cases[] = {{6}, {1}, {7}, {4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        LoadGate gate;
        std::shared_ptr<kv::FilePlayer> player;
        ASSERT_TRUE(player = kv::FilePlayer::Open(92, window_, path, clock_, nullptr, gate.Hook()));
        auto seek =
            std::async(std::launch::async, [&] { return player->SeekTime(rec.startTime + c.second); });
        ASSERT_EQ(seek.wait_for(kWait), std::future_status::ready) << "the seek waited for the walk";
        ASSERT_EQ(seek.get(), 1);
        EXPECT_FALSE(player->Loaded());
        EXPECT_EQ(player->PlayTime(), rec.startTime + c.second);
        ASSERT_EQ(reference->SeekTime(rec.startTime + c.second), 1);
        const long frame = reference->ShownFrame();
        EXPECT_EQ(frame, static_cast<long>(25 * c.second));
        auto got = player->CaptureFrame();
        auto want = reference->CaptureFrame();
        ASSERT_TRUE(got && want);
        EXPECT_TRUE(got->pixels == want->pixels);
        // The whole file comes in: the same picture keeps its place, and steps go on from it.
        gate.Release();
        EXPECT_EQ(player->ShownFrame(), frame);
        ASSERT_EQ(player->OneByOne(), 1);
        ASSERT_EQ(reference->OneByOne(), 1);
        EXPECT_EQ(player->ShownFrame(), frame + 1);
        EXPECT_TRUE(player->CaptureFrame()->pixels == reference->CaptureFrame()->pixels);
        ASSERT_EQ(player->OneByOneBack(), 1);
        ASSERT_EQ(player->OneByOneBack(), 1);
        EXPECT_EQ(player->ShownFrame(), frame - 1);
        player->Close();
    }
    reference->Close();
}

// The walk of the whole file reads it all from the disk: a seek right after opening shows its
// picture first, and the walk comes after it. Without any picture the walk still comes, at once
// when someone waits for it.
TEST_F(FilePlayTest, TheWalkOfTheWholeFileWaitsForTheFirstPictureAfterOpening) {
    const ClipSpec clip = Clip(kv::VideoCodec::H264, 200);
    RecordingSpec rec;
    const std::string path = MakeRecording("w.H264", clip, rec);
    const auto parked = [&] {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (clock_.Waiters() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return clock_.Waiters() == 1;
    };
    std::atomic<long> onScreenAtWalk{-2};
    auto player = kv::FilePlayer::Open(93, window_, path, clock_, nullptr, [&] { onScreenAtWalk = OnScreen(); });
    ASSERT_TRUE(player);
    ASSERT_TRUE(parked()) << "the walk did not wait for the first picture";
    EXPECT_EQ(onScreenAtWalk.load(), -2);
    ASSERT_EQ(player->SeekTime(rec.startTime + 6), 1);
    player->WaitLoaded();
    EXPECT_GE(onScreenAtWalk.load(), 0) << "the walk began before the seek's picture was shown";
    player->Close();

    // Nothing shown: the walk starts after its grace, or at once for a caller that waits for it.
    player = kv::FilePlayer::Open(94, window_, path, clock_);
    ASSERT_TRUE(player);
    ASSERT_TRUE(parked());
    EXPECT_FALSE(player->Loaded());
    clock_.Advance(kv::FilePlayer::kWalkGrace);
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!player->Loaded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(player->Loaded());
    player->Close();
    player = kv::FilePlayer::Open(95, window_, path, clock_);
    ASSERT_TRUE(player);
    player->WaitLoaded();
    EXPECT_TRUE(player->Loaded());
    player->Close();
}

// A stored index that is not sound is not followed: the seek waits for the walk and shows the
// same picture as with a sound one.
TEST_F(FilePlayTest, SeekRightAfterOpeningWithADamagedIndexFallsBackToTheWalk) {
    const ClipSpec clip = Clip(kv::VideoCodec::H264, 200);
    RecordingSpec rec;
    rec.audio = true;
    const std::string path = MakeRecording("d.H264", clip, rec);
    const std::uint64_t dataEnd = layout_.dataEnd;
    std::vector<std::uint8_t> pristine(std::filesystem::file_size(path));
    {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(pristine.data()), static_cast<std::streamsize>(pristine.size()));
    }
    const std::size_t entries = (pristine.size() - dataEnd) / _MapTime::kSize;
    ASSERT_GT(entries, 10u);
    auto entry = [&](std::vector<std::uint8_t>& f, std::size_t i) {
        return f.data() + dataEnd + i * _MapTime::kSize;
    };
    auto put = [&](std::vector<std::uint8_t>& f, std::size_t i, _MapTime m) {
        const auto bytes = m.Encode();
        std::copy(bytes.begin(), bytes.end(), entry(f, i));
    };
    // The audio packet after every video packet has this size.
    const std::uint64_t audioPacket = kvtest::AudioPacket(std::vector<std::uint8_t>(320, 0xD5), 0).size();
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        bool looksSound;  // passes the index's own checks; only the packets it points at tell
    };
    const Case cases[] = {
        {"every entry one packet late (after the sound, not the key frame)",
         [&](std::vector<std::uint8_t>& f) {
             for (std::size_t i = 0; i < entries; ++i) {
                 _MapTime m = _MapTime::Decode(entry(f, i));
                 m.byteCount += static_cast<std::uint32_t>(audioPacket);
                 put(f, i, m);
             }
         },
         true},
        {"offsets inside packets",
         [&](std::vector<std::uint8_t>& f) {
             for (std::size_t i = 0; i < entries; ++i) {
                 _MapTime m = _MapTime::Decode(entry(f, i));
                 m.byteCount += 7;
                 put(f, i, m);
             }
         },
         false},
        {"cut inside an entry", [&](std::vector<std::uint8_t>& f) { f.resize(f.size() - 5); }, false},
        {"whole entries cut off",
         [&](std::vector<std::uint8_t>& f) { f.resize(f.size() - 8 * _MapTime::kSize); }, true},
        {"not increasing",
         [&](std::vector<std::uint8_t>& f) {
             const _MapTime a = _MapTime::Decode(entry(f, entries / 2));
             put(f, entries / 2, _MapTime::Decode(entry(f, entries / 2 + 1)));
             put(f, entries / 2 + 1, a);
         },
         false},
    };
    auto reference = kv::FilePlayer::Open(91, window_, path, clock_);
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->SeekTime(rec.startTime + 7), 1);
    const auto want = reference->CaptureFrame();
    ASSERT_TRUE(want);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = (dir_ / (std::string("damaged-") + std::to_string(&c - cases))).string();
        std::vector<std::uint8_t> bytes = pristine;
        c.damage(bytes);
        std::ofstream(damaged, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        auto reader = kv::RecordFileReader::Open(damaged);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->StoredIndexUsable(), c.looksSound);
        LoadGate gate;
        auto player = kv::FilePlayer::Open(92, window_, damaged, clock_, nullptr, gate.Hook());
        ASSERT_TRUE(player);
        auto seek = std::async(std::launch::async, [&] { return player->SeekTime(rec.startTime + 7); });
        gate.Release();
        ASSERT_EQ(seek.wait_for(kWait), std::future_status::ready);
        ASSERT_EQ(seek.get(), 1);
        EXPECT_EQ(player->ShownFrame(), 175);
        auto got = player->CaptureFrame();
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->pixels == want->pixels);
        player->Close();
    }
    reference->Close();
}

// The first picture shown after a seek is the first at or after the time, decoded from the key
// frame before it.
TEST_F(FilePlayTest, SeekByTimeShowsTheFirstFrameAtOrAfterIt) {
    for (kv::VideoCodec codec : {kv::VideoCodec::H264, kv::VideoCodec::H265}) {
        SCOPED_TRACE(kv::VideoCodecName(codec));
        const ClipSpec clip = Clip(codec, 80);
        RecordingSpec rec;
        rec.leadFrames = 7;
        const std::string path =
            MakeRecording(std::string("s") + kv::VideoCodecName(codec) + ".H264", clip, rec);
        ASSERT_GT(Open(path), 0);
        struct Case {
            std::uint32_t offset;  // seconds after the header's start time
            long frame;
        };
        // Frames 0-17 lie in second 0, 18-42 in second 1, 43-67 in second 2, 68-79 in second 3.
        const Case cases[] = {{2, 43}, {1, 18}, {3, 68}, {0, 0}};
        for (const Case& c : cases) {
            const auto presents = surface_->PresentCount();
            ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, rec.startTime + c.offset, 0), 1);
            EXPECT_EQ(Player()->ShownFrame(), c.frame);
            EXPECT_EQ(OnScreen(), c.frame);
            EXPECT_EQ(surface_->PresentCount(), presents + 1) << "only the wanted picture reaches the window";
            EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port_), rec.startTime + c.offset);
            auto shown = surface_->LastFrame();
            ASSERT_TRUE(shown);
            auto full = Player()->CaptureFrame();
            ASSERT_TRUE(full);
            EXPECT_GT(kvtest::MatchRatio(*full, clip, static_cast<int>(c.frame)), 0.9) << c.frame;
        }
        // Before the file: its first picture. After it: the last one, at the end.
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, rec.startTime - 100, 0), 1);
        EXPECT_EQ(Player()->ShownFrame(), 0);
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, rec.startTime + 100, 0), 1);
        EXPECT_EQ(Player()->ShownFrame(), 79);
        // A time beyond 32 bits reaches the port whole.
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, 5, 1), 1);
        EXPECT_EQ(Player()->ShownFrame(), 79);
        // Times too large (or too far back) for milliseconds lie after (before) the file.
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, 0xFFFFFFFFu, 0x7FFFFFFFu), 1);
        EXPECT_EQ(Player()->ShownFrame(), 79);
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, 0, 0x80000000u), 1);
        EXPECT_EQ(Player()->ShownFrame(), 0);
        KLYVS_PlAY_Destory(port_);
        port_ = -1;
    }
}

// Back steps show the previous picture exactly: decoded again from its key frame, or as it was
// kept when it was decoded (then without decoding anything).
TEST_F(FilePlayTest, BackStepShowsThePreviousFramePixelForPixel) {
    const ClipSpec clip = Clip(kv::VideoCodec::H264, 30);
    const std::string path = MakeRecording("b.H264", clip);
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept pictures" : "decoded again");
        ASSERT_GT(Open(path), 0);
        Player()->KeepPictures(keep ? kv::FilePlayer::kKeptPictureBytes : 0);
        std::vector<kv::VideoFramePtr> forward;
        for (int i = 0; i < 24; ++i) {
            ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
            ASSERT_EQ(Player()->ShownFrame(), i);
            forward.push_back(Player()->CaptureFrame());
            ASSERT_TRUE(forward.back());
        }
        const auto decoded = Player()->UnitsDecoded();
        // Back across two key frames (20 and 10) to the start.
        for (int i = 22; i >= 0; --i) {
            ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
            ASSERT_EQ(Player()->ShownFrame(), i);
            EXPECT_EQ(OnScreen(), i);
            auto back = Player()->CaptureFrame();
            ASSERT_TRUE(back);
            ASSERT_EQ(back->width, forward[i]->width);
            EXPECT_TRUE(back->pixels == forward[i]->pixels) << "frame " << i;
        }
        if (keep) {
            EXPECT_EQ(Player()->UnitsDecoded(), decoded) << "every picture was kept";
        } else {
            EXPECT_GT(Player()->UnitsDecoded(), decoded + 23);
        }
        EXPECT_EQ(KLYVS_PlAY_OneByOneBack(port_), 0) << "nothing before the first frame";
        EXPECT_EQ(Player()->ShownFrame(), 0);
        // Stepping on after going back continues in order.
        ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
        EXPECT_TRUE(Player()->CaptureFrame()->pixels == forward[1]->pixels);
        ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
        EXPECT_EQ(OnScreen(), 2);
        KLYVS_PlAY_Destory(port_);
        port_ = -1;
    }
}

// A whole run of steps back with room for only a few kept pictures: the pictures before them are
// decoded ahead on other threads, so once that is done no step decodes on the caller's
// thread, across every key frame, and each picture is the one stepping forward showed.
TEST_F(FilePlayTest, StepsBackHaveThePreviousPicturesDecodedAhead) {
    const ClipSpec clip = Clip(kv::VideoCodec::H264, 30);
    const std::string path = MakeRecording("a.H264", clip);
    ASSERT_GT(Open(path), 0);
    auto player = Player();
    const std::vector<kv::VideoFramePtr> forward = StepForwardCapturing(30);
    ASSERT_FALSE(HasFailure());
    const kv::FrameSize size = player->PictureSize();
    player->KeepPictures(6 * static_cast<std::size_t>(size.width) * size.height * 3 / 2);
    ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);  // decodes its group: nothing kept yet
    ASSERT_TRUE(player->WaitAhead(kWait));
    const auto decoded = player->UnitsDecoded();
    for (long i = 27; i >= 0; --i) {
        ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
        ASSERT_EQ(player->ShownFrame(), i);
        EXPECT_EQ(OnScreen(), i);
        auto back = player->CaptureFrame();
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->pixels == forward[static_cast<std::size_t>(i)]->pixels) << "frame " << i;
        EXPECT_EQ(player->UnitsDecoded(), decoded) << "frame " << i << " was decoded on the caller's thread";
        ASSERT_TRUE(player->WaitAhead(kWait));
    }
}

// Kept pictures stay within their budget, the ones nearest the last decoded kept; with the
// pictures decoded ahead for the steps back after them too.
TEST_F(FilePlayTest, KeptPicturesStayWithinTheirBudget) {
    const ClipSpec clip = Clip(kv::VideoCodec::H264, 30);
    ASSERT_GT(Open(MakeRecording("k.H264", clip)), 0);
    const std::size_t picture = static_cast<std::size_t>(clip.width) * clip.height * 3 / 2;
    Player()->KeepPictures(4 * picture);
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
        EXPECT_LE(Player()->KeptBytes(), 4 * picture);
    }
    const auto decoded = Player()->UnitsDecoded();
    for (int i = 13; i >= 11; --i) {  // 11-14 kept
        ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
        EXPECT_EQ(OnScreen(), i);
    }
    EXPECT_EQ(Player()->UnitsDecoded(), decoded);
    for (int i = 10; i >= 0; --i) {
        ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
        EXPECT_EQ(OnScreen(), i);
        EXPECT_LE(Player()->KeptBytes(), 4 * picture) << "at frame " << i;
        ASSERT_TRUE(Player()->WaitAhead(kWait));
        EXPECT_LE(Player()->KeptBytes(), 4 * picture) << "at frame " << i << ", decoded ahead";
    }
}

// Steps back one after another, without waiting for the decoding ahead, across several groups
// with room for only a few pictures: each shows the picture stepping forward showed. A step
// forward, a seek and playing on after them show the right pictures too.
TEST_F(FilePlayTest, StepsBackWithoutWaitingShowTheRightPicturesAndPlayOnFromThem) {
    const ClipSpec clip = Clip(kv::VideoCodec::H264, 40);
    const std::string path = MakeRecording("w.H264", clip);
    ASSERT_GT(Open(path), 0);
    auto player = Player();
    const std::vector<kv::VideoFramePtr> forward = StepForwardCapturing(40);
    ASSERT_FALSE(HasFailure());
    const std::size_t picture = static_cast<std::size_t>(clip.width) * clip.height * 3 / 2;
    for (const std::size_t budget : {std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE("room for " + std::to_string(budget) + " pictures");
        player->KeepPictures(budget * picture);
        ASSERT_EQ(player->ShowFrame(37), 1);
        for (long i = 36; i >= 3; --i) {
            ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
            ASSERT_EQ(player->ShownFrame(), i);
            ASSERT_EQ(OnScreen(), i);
            auto back = player->CaptureFrame();
            ASSERT_TRUE(back);
            EXPECT_TRUE(back->pixels == forward[static_cast<std::size_t>(i)]->pixels) << "frame " << i;
            EXPECT_LE(player->KeptBytes(), budget * picture) << "frame " << i;
        }
        // On from frame 3: forward again, back, and a seek into the middle of a group.
        ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
        EXPECT_EQ(OnScreen(), 4);
        EXPECT_TRUE(player->CaptureFrame()->pixels == forward[4]->pixels);
        ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
        EXPECT_EQ(OnScreen(), 3);
        ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
        EXPECT_EQ(OnScreen(), 2);
        ASSERT_EQ(player->ShowFrame(35), 1);
        EXPECT_EQ(OnScreen(), 35);
        EXPECT_TRUE(player->CaptureFrame()->pixels == forward[35]->pixels);
        ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
        EXPECT_EQ(OnScreen(), 34);
        EXPECT_TRUE(player->CaptureFrame()->pixels == forward[34]->pixels);
    }
    // Playing on after steps back shows the frames after the one stepped to, in order.
    ASSERT_EQ(player->ShowFrame(25), 1);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
    ASSERT_EQ(OnScreen(), 19);
    ASSERT_EQ(KLYVS_PlAY_Play(port_, 0), 1);
    ASSERT_EQ(KLYVS_PlAY_Pause(port_, 0), 1);
    ASSERT_TRUE(ShownAndWaiting(19));  // waits for frame 20's time
    clock_.Advance(40ms);
    ASSERT_TRUE(ShownAndWaiting(20));
    EXPECT_EQ(OnScreen(), 20);
    clock_.Advance(5 * 40ms);
    ASSERT_TRUE(ShownAndWaiting(25));
    EXPECT_EQ(OnScreen(), 25);
    EXPECT_TRUE(player->CaptureFrame()->pixels == forward[25]->pixels);
}

// A recording whose picture size grows (a camera switched to a larger stream): the budget
// counts each kept picture at its own size, so the large pictures do not take the places of
// the small ones one for one.
TEST_F(FilePlayTest, KeptPicturesStayWithinTheirBudgetWhenThePictureSizeChanges) {
    ClipSpec small = Clip(kv::VideoCodec::H264, 10);
    small.width = 176;
    small.height = 144;
    const ClipSpec large = Clip(kv::VideoCodec::H264, 20);
    std::vector<kvtest::AccessUnit> units = kvtest::CachedClip(small);
    for (kvtest::AccessUnit u : kvtest::CachedClip(large)) {
        u.pts += small.frames;
        units.push_back(std::move(u));
    }
    const auto path = dir_ / "grows.H264";
    kvtest::WriteRecording(path, units);
    ASSERT_GT(Open(path.string()), 0);
    // Room for four small pictures or one large one.
    Player()->KeepPictures(static_cast<std::size_t>(large.width) * large.height * 3 / 2);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
    ASSERT_EQ(OnScreen(), 29);
    const auto decoded = Player()->UnitsDecoded();
    ASSERT_EQ(KLYVS_PlAY_OneByOneBack(port_), 1);
    EXPECT_EQ(OnScreen(), 28);
    EXPECT_GT(Player()->UnitsDecoded(), decoded) << "only the newest large picture fits the budget";
}

TEST_F(FilePlayTest, PlayingFollowsTheClockAtTheChosenSpeed) {
    const ClipSpec clip = Clip(kv::VideoCodec::H264, 250);
    ASSERT_GT(Open(MakeRecording("p.H264", clip)), 0);
    ASSERT_EQ(KLYVS_PlAY_Play(port_, 0), 1);
    ASSERT_TRUE(ShownAndWaiting(0));
    EXPECT_EQ(Player()->ShownFrame(), 0);

    clock_.Advance(1000ms);  // 25 frames of 40 ms
    ASSERT_TRUE(ShownAndWaiting(25));
    EXPECT_EQ(Player()->ShownFrame(), 25);
    const auto presents = surface_->PresentCount();

    // x2: half a second of clock shows one second of recording.
    ASSERT_EQ(KLYVS_PlAY_Fast(port_), 1);
    clock_.Advance(500ms);
    ASSERT_TRUE(ShownAndWaiting(50));
    EXPECT_EQ(Player()->ShownFrame(), 50);
    EXPECT_EQ(surface_->PresentCount(), presents + 25);

    // x1/2.
    ASSERT_EQ(KLYVS_PlAY_Slow(port_), 1);
    ASSERT_EQ(KLYVS_PlAY_Slow(port_), 1);
    clock_.Advance(400ms);
    ASSERT_TRUE(ShownAndWaiting(55));
    EXPECT_EQ(Player()->ShownFrame(), 55);

    // x8 and faster show key frames only.
    ASSERT_EQ(KLYVS_PlAY_SetSpeed(port_, 3), 1);
    const auto before = surface_->PresentCount();
    clock_.Advance(900ms);  // 7.2 s of recording, to 9400 ms: key frames 60 ... 230
    ASSERT_TRUE(ShownAndWaiting(230));
    EXPECT_EQ(Player()->ShownFrame(), 230);
    EXPECT_EQ(surface_->PresentCount(), before + 18);
    EXPECT_EQ(Player()->SpeedLevel(), 3);

    // The level stops at 5 and -5.
    for (int i = 0; i < 4; ++i)
        KLYVS_PlAY_Fast(port_);
    EXPECT_EQ(Player()->SpeedLevel(), 5);
    for (int i = 0; i < 12; ++i)
        KLYVS_PlAY_Slow(port_);
    EXPECT_EQ(Player()->SpeedLevel(), -5);
}

TEST_F(FilePlayTest, PauseHoldsThePicture) {
    ASSERT_GT(Open(MakeRecording("z.H264", Clip())), 0);
    ASSERT_EQ(KLYVS_PlAY_Play(port_, 0), 1);
    clock_.Advance(200ms);
    ASSERT_TRUE(ShownAndWaiting(5));
    ASSERT_EQ(KLYVS_PlAY_Pause(port_, 1), 1);
    ASSERT_TRUE(Player()->WaitParked(kWait));
    const long held = Player()->ShownFrame();
    clock_.Advance(10s);
    ASSERT_TRUE(Player()->WaitParked(kWait));
    EXPECT_EQ(Player()->ShownFrame(), held);
    // Resuming goes on from the held picture, not from where the clock has got to.
    ASSERT_EQ(KLYVS_PlAY_Pause(port_, 0), 1);
    clock_.Advance(40ms);
    ASSERT_TRUE(ShownAndWaiting(held + 1));
    EXPECT_EQ(Player()->ShownFrame(), held + 1);
}

// The control bar steps a frame and later resumes with Pause(port, 0), not with Play.
TEST_F(FilePlayTest, ResumingAfterAFrameStepPlaysOn) {
    ASSERT_GT(Open(MakeRecording("fs.H264", Clip())), 0);
    ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
    ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
    EXPECT_EQ(Player()->ShownFrame(), 1);
    ASSERT_EQ(KLYVS_PlAY_Pause(port_, 0), 1);
    clock_.Advance(400ms);
    ASSERT_TRUE(ShownAndWaiting(11));
    EXPECT_EQ(Player()->ShownFrame(), 11);
}

TEST_F(FilePlayTest, EndOfFileIsAnnouncedExactlyOnce) {
    const std::uint32_t kBar = 0x7000 + 1, kMsg = 3337;
    auto& router = kv::PlayNoticeRouter::Instance();
    router.Take(kBar);
    RecordingSpec rec;
    rec.finalize = false;  // also: a file the program never finished
    ASSERT_GT(Open(MakeRecording("e.H264", Clip(kv::VideoCodec::H264, 45), rec)), 0);
    ASSERT_EQ(KLYVS_PlAY_SetFileEndMsg(port_, kBar, kMsg), 1);
    ASSERT_EQ(KLYVS_PlAY_Play(port_, 0), 1);
    clock_.Advance(std::chrono::hours(1));  // every frame is due at once
    kv::PlayNotice n;
    ASSERT_TRUE(router.WaitFor(kBar, kMsg, kWait, &n));
    EXPECT_EQ(n.lParam, port_);
    EXPECT_EQ(surface_->PresentCount(), 45u) << "every frame was shown";
    EXPECT_EQ(KLYVS_PlAY_GetPlayPos(port_), 100);
    EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port_), layout_.frameTimes.back());

    // Nothing at the end announces it again.
    ASSERT_TRUE(Player()->WaitParked(kWait));
    KLYVS_PlAY_Play(port_, 0);
    KLYVS_PlAY_Pause(port_, 1);
    KLYVS_PlAY_Pause(port_, 0);
    KLYVS_PlAY_Fast(port_);
    clock_.Advance(std::chrono::hours(1));
    ASSERT_TRUE(Player()->WaitParked(kWait));
    EXPECT_TRUE(router.Take(kBar).empty());

    // Played to the end again after a seek back, it ends again.
    ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, rec.startTime, 0), 1);
    clock_.Advance(std::chrono::hours(1));
    ASSERT_TRUE(router.WaitFor(kBar, kMsg, kWait));
    ASSERT_TRUE(Player()->WaitParked(kWait));
    EXPECT_TRUE(router.Take(kBar).empty());
}

TEST_F(FilePlayTest, ReceiverGetsTheNoticeAndMayCloseThePort) {
    const std::uint32_t kBar = 0x7000 + 2;
    std::atomic<int> calls{0};
    std::atomic<int> closedWith{0};
    kv::PlayNoticeRouter::Instance().SetReceiver(kBar, [&](const kv::PlayNotice& n) {
        closedWith = KLYVS_PlAY_Destory(static_cast<int>(n.lParam));
        ++calls;
    });
    const int port = Open(MakeRecording("r.H264", Clip(kv::VideoCodec::H264, 20)));
    ASSERT_GT(port, 0);
    KLYVS_PlAY_SetFileEndMsg(port, kBar, 1);
    KLYVS_PlAY_Play(port, 0);
    clock_.Advance(std::chrono::hours(1));
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (calls == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    kv::PlayNoticeRouter::Instance().SetReceiver(kBar, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(closedWith, 1);
    EXPECT_EQ(KLYVS_PlAY_Play(port, 0), 0) << "the port is gone";
    port_ = -1;
}

TEST_F(FilePlayTest, SnapshotIsA24BitBmpOfTheFullPicture) {
    const ClipSpec clip = Clip(kv::VideoCodec::H265, 30);
    ASSERT_GT(Open(MakeRecording("c.H264", clip)), 0);
    const std::string bmp = (dir_ / "snap.BMP").string();
    EXPECT_EQ(KLYVS_PLAY_CapPic(port_, bmp.c_str(), 0), 0) << "no picture yet";
    EXPECT_FALSE(std::filesystem::exists(bmp));
    ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, 1765000001, 0), 1);  // frame 25
    ASSERT_NE(KLYVS_PLAY_CapPic(port_, bmp.c_str(), 0), 0);
    const std::string b = kvtest::ReadFile(bmp);
    ASSERT_GE(b.size(), 54u);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, b.data() + at, 2);
        return v;
    };
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), b.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(static_cast<int>(u32(18)), clip.width) << "full size, not the window's";
    EXPECT_EQ(static_cast<int>(u32(22)), clip.height) << "positive: rows bottom-up";
    EXPECT_EQ(u16(28), 24);
    EXPECT_EQ(u32(30), 0u);
    const std::size_t row = (static_cast<std::size_t>(clip.width) * 3 + 3) / 4 * 4;
    EXPECT_EQ(b.size(), 54 + row * static_cast<std::size_t>(clip.height));
    // The square of frame 25, read back from the bottom-up rows.
    const int sx = kvtest::SquareX(clip, 25) + kvtest::kSquare / 2, sy = clip.height / 2;
    const std::size_t at =
        54 + row * static_cast<std::size_t>(clip.height - 1 - sy) + 3 * static_cast<std::size_t>(sx);
    const std::uint32_t pixel =
        0xFF000000u | (std::uint8_t(b[at + 2]) << 16) | (std::uint8_t(b[at + 1]) << 8) | std::uint8_t(b[at]);
    EXPECT_TRUE(kvtest::ColourNear(pixel, 0xFF000000u, kvtest::kTolerance));
}

TEST_F(FilePlayTest, DamagedFilePlaysWhatSurvived) {
    const std::string path = MakeRecording("d.H264", Clip(kv::VideoCodec::H264, 40));
    std::string bytes = kvtest::ReadFile(path);
    // Garbage in the middle of frame 15 (a P-frame) and a cut inside the last frame.
    bytes.replace(static_cast<std::size_t>(layout_.videoOffsets[15]) + 2, 40, std::string(40, '\x33'));
    bytes.resize(static_cast<std::size_t>(layout_.videoOffsets[39]) + 100);
    kvtest::WriteFile(path, bytes);
    ASSERT_GT(Open(path), 0);
    EXPECT_EQ(Player()->Timeline().Size(), 38u);
    // Frames after the damage decode again from the next key frame on.
    ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, 1765000001, 0), 1);
    auto f = Player()->CaptureFrame();
    ASSERT_TRUE(f);
    EXPECT_GT(kvtest::MatchRatio(*f, Clip(kv::VideoCodec::H264, 40), 25), 0.9);
}

// Devices that send the parameter sets of a key frame in a packet of their own: the two
// packets make one picture.
TEST_F(FilePlayTest, ParameterSetsInPacketsOfTheirOwn) {
    for (kv::VideoCodec codec : {kv::VideoCodec::H264, kv::VideoCodec::H265}) {
        SCOPED_TRACE(kv::VideoCodecName(codec));
        const ClipSpec clip = Clip(codec, 40);
        RecordingSpec rec;
        rec.splitParameterSets = true;
        ASSERT_GT(Open(MakeRecording("split.H264", clip, rec)), 0);
        EXPECT_EQ(Player()->Reader().VideoPacketCount(), 44u);
        EXPECT_EQ(Player()->Timeline().Size(), 40u);
        EXPECT_EQ(Player()->Timeline().KeyFrameCount(), 4u);
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, rec.startTime + 1, 0), 1);  // frame 25
        EXPECT_EQ(Player()->ShownFrame(), 25);
        auto f = Player()->CaptureFrame();
        ASSERT_TRUE(f);
        EXPECT_GT(kvtest::MatchRatio(*f, clip, 25), 0.9);
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, rec.startTime, 0), 1);
        f = Player()->CaptureFrame();
        ASSERT_TRUE(f);
        EXPECT_GT(kvtest::MatchRatio(*f, clip, 0), 0.9);
        KLYVS_PlAY_Destory(port_);
        port_ = -1;
    }
}

TEST_F(FilePlayTest, PositionIsAPercentOfTheTimeSpan) {
    ASSERT_GT(Open(MakeRecording("pos.H264", Clip(kv::VideoCodec::H264, 101))), 0);  // 0 .. 4000 ms
    EXPECT_EQ(KLYVS_PlAY_GetPlayPos(port_), 0);
    struct Case {
        int set;
        long frame;
        int get;
    };
    const Case cases[] = {{50, 50, 50}, {0, 0, 0},  {100, 100, 100},
                          {25, 25, 25}, {-3, 0, 0}, {140, 100, 100}};
    for (const Case& c : cases) {
        ASSERT_EQ(KLYVS_PlAY_SetPlayPos(port_, c.set), 1);
        EXPECT_EQ(Player()->ShownFrame(), c.frame) << c.set;
        EXPECT_EQ(KLYVS_PlAY_GetPlayPos(port_), c.get) << c.set;
    }
}

TEST_F(FilePlayTest, StopRewindsAndBlanksTheWindow) {
    ASSERT_GT(Open(MakeRecording("st.H264", Clip())), 0);
    KLYVS_PlAY_Play(port_, 0);
    clock_.Advance(400ms);
    ASSERT_TRUE(ShownAndWaiting(10));
    ASSERT_EQ(KLYVS_PlAY_Stop(port_), 1);
    EXPECT_FALSE(surface_->LastFrame());
    EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port_), 0);
    ASSERT_EQ(KLYVS_PlAY_Play(port_, 0), 1);
    ASSERT_TRUE(ShownAndWaiting(0));
    EXPECT_EQ(Player()->ShownFrame(), 0);
}

TEST_F(FilePlayTest, SoundPlaysAtNormalSpeedOnly) {
    const auto wav = dir_ / "out.wav";
    kvtest::ScopedEnv audio("KV_AUDIO_OUTPUT", "file:" + wav.string());
    RecordingSpec rec;
    rec.audio = true;
    ASSERT_GT(Open(MakeRecording("snd.H264", Clip(kv::VideoCodec::H264, 30), rec)), 0);
    ASSERT_EQ(KLYVS_PlAY_PlaySound(port_), 1);
    ASSERT_EQ(KLYVS_PlAY_SetVolume(port_, 10000), 1);
    KLYVS_PlAY_SetFileEndMsg(port_, 0x7003, 1);
    KLYVS_PlAY_Play(port_, 0);
    clock_.Advance(std::chrono::hours(1));
    ASSERT_TRUE(kv::PlayNoticeRouter::Instance().WaitFor(0x7003, 1, kWait));
    ASSERT_EQ(KLYVS_PlAY_StopSound(port_), 1);  // closes the WAV file
    // 30 packets of 320 A-law samples, written as 16-bit PCM after a 44-byte header.
    EXPECT_EQ(std::filesystem::file_size(wav), 44u + 30u * 320u * 2u);

    // Fast playing is silent.
    ASSERT_EQ(KLYVS_PlAY_PlaySound(port_), 1);
    KLYVS_PlAY_SetPlayByTime(port_, rec.startTime, 0);
    KLYVS_PlAY_Fast(port_);
    clock_.Advance(std::chrono::hours(1));
    ASSERT_TRUE(kv::PlayNoticeRouter::Instance().WaitFor(0x7003, 1, kWait));
    KLYVS_PlAY_StopSound(port_);
    EXPECT_EQ(std::filesystem::file_size(wav), 44u);
}

TEST_F(FilePlayTest, DrawingCallbackRunsForTheWindowsPictures) {
    ASSERT_GT(Open(MakeRecording("osd.H264", Clip())), 0);
    struct Seen {
        void* dc = nullptr;
        int w = 0, h = 0, calls = 0;
    } seen;
    auto cb = [](void* dc, int w, int h, void* user) {
        auto* s = static_cast<Seen*>(user);
        s->dc = dc;
        s->w = w;
        s->h = h;
        ++s->calls;
    };
    int painter = 0;
    EXPECT_FALSE(kv::playctrl::DrawOsd(window_, &painter, 176, 144));
    ASSERT_EQ(KLYVS_PlAY_RegisterDrawOSDFuncPtr(port_, cb, &seen), 1);
    EXPECT_TRUE(kv::playctrl::DrawOsd(window_, &painter, 176, 144));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.dc, &painter);
    EXPECT_EQ(seen.w, 176);
    EXPECT_EQ(seen.h, 144);
    EXPECT_FALSE(kv::playctrl::DrawOsd(window_ + 1000, &painter, 1, 1)) << "another window";
    ASSERT_EQ(KLYVS_PlAY_RegisterDrawOSDFuncPtr(port_, nullptr, nullptr), 1);
    EXPECT_FALSE(kv::playctrl::DrawOsd(window_, &painter, 176, 144));
}

TEST_F(FilePlayTest, PortsAndBadArguments) {
    EXPECT_EQ(KLYVS_PlAY_OpenFile(window_, nullptr), -1);
    EXPECT_EQ(KLYVS_PlAY_OpenFile(window_, (dir_ / "missing.H264").c_str()), -1);
    kvtest::WriteFile(dir_ / "text.H264", std::string(1000, 'a'));
    EXPECT_EQ(KLYVS_PlAY_OpenFile(window_, (dir_ / "text.H264").c_str()), -1);

    const std::string path = MakeRecording("ports.H264", Clip(kv::VideoCodec::H264, 20));
    const int a = KLYVS_PlAY_OpenFile(window_, path.c_str());
    const int b = KLYVS_PlAY_OpenFile(0, path.c_str());  // no window: plays unseen
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(b, 1765000000, 0), 1);
    const std::string bmp = (dir_ / "b.bmp").string();
    EXPECT_NE(KLYVS_PLAY_CapPic(b, bmp.c_str(), 0), 0) << "snapshots need no window";

    for (int bad : {0, -1, 123456}) {
        EXPECT_EQ(KLYVS_PlAY_Play(bad, 0), 0);
        EXPECT_EQ(KLYVS_PlAY_Pause(bad, 1), 0);
        EXPECT_EQ(KLYVS_PlAY_OneByOne(bad), 0);
        EXPECT_EQ(KLYVS_PlAY_GetPlayTime(bad), 0);
        EXPECT_EQ(KLYVS_PlAY_SetPlayByTime(bad, 1, 0), 0);
        EXPECT_EQ(KLYVS_PLAY_CapPic(bad, bmp.c_str(), 0), 0);
        EXPECT_EQ(KLYVS_PlAY_Destory(bad), 0);
        EXPECT_EQ(KLYVS_PlAY_SetFileEndMsg(bad, 1, 1), 0);
    }
    EXPECT_EQ(KLYVS_PlAY_InputData(a, 0, nullptr, 0), 0) << "a file port takes no stream data";
    EXPECT_EQ(KLYVS_PlAY_CloseStream(a), 0);

    ASSERT_EQ(KLYVS_PlAY_CloseFile(a), 1);
    EXPECT_EQ(KLYVS_PlAY_Play(a, 0), 0) << "closed";
    EXPECT_EQ(KLYVS_PlAY_Destory(a), 1);
    EXPECT_EQ(KLYVS_PlAY_Destory(a), 0);
    EXPECT_EQ(KLYVS_PlAY_Destory(b), 1);

    // Init and UnInit count users; the last one closes what is left.
    KLYVS_PlAY_Init();
    KLYVS_PlAY_Init();
    const int c = KLYVS_PlAY_OpenFile(window_, path.c_str());
    KLYVS_PlAY_UnInit();
    EXPECT_EQ(KLYVS_PlAY_OneByOne(c), 1);
    KLYVS_PlAY_UnInit();
    EXPECT_EQ(KLYVS_PlAY_OneByOne(c), 0);
    KLYVS_PlAY_UnInit();  // one too many does no harm
}

}  // namespace

namespace {

// A window out of sight costs no decoding: playing through groups, a seek into the middle of
// a group, a step and a seek back decode no unit while the window is hidden or paused, though
// the play time moves on. Shown again, the window decodes and draws the picture of the moment.
TEST_F(FilePlayTest, AHiddenOrPausedWindowDecodesNothing) {
    for (const ClipSpec& clip : {Clip(kv::VideoCodec::H264, 60), BClip(50)}) {
        SCOPED_TRACE(clip.bFrames);
        const std::string path = MakeRecording(clip.bFrames ? "hb.H264" : "hp.H264", clip);
        surface_->Show(false);
        ASSERT_GT(Open(path), 0);
        ASSERT_EQ(KLYVS_PlAY_Play(port_, 0), 1);
        ASSERT_TRUE(ShownAndWaiting(0));
        // Out of sight the play thread wakes every quarter second and passes over what came due.
        for (long k = 1; k <= 3; ++k) {
            clock_.Advance(kv::FilePlayer::kUnseenStep);
            ASSERT_TRUE(ShownAndWaiting(k * 250 / 40)) << Player()->ShownFrame();
        }
        EXPECT_EQ(Player()->ShownFrame(), 18);
        EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port_), layout_.frameTimes[18]);
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, static_cast<std::uint32_t>(layout_.frameTimes[37]), 0), 1);
        EXPECT_EQ(KLYVS_PlAY_GetPlayTime(port_), layout_.frameTimes[37]);
        ASSERT_EQ(KLYVS_PlAY_OneByOne(port_), 1);
        ASSERT_EQ(KLYVS_PlAY_SetPlayByTime(port_, static_cast<std::uint32_t>(layout_.frameTimes[3]), 0), 1);
        EXPECT_EQ(Player()->UnitsDecoded(), 0u) << "hidden";
        // Paused and shown: the one picture of the moment is decoded and drawn, nothing more.
        ASSERT_EQ(KLYVS_PlAY_Pause(port_, 1), 1);
        const std::uint64_t presents = surface_->PresentCount();
        surface_->Show(true);
        KLYVS_PlAY_Play(port_, 0);
        KLYVS_PlAY_Pause(port_, 1);
        ASSERT_TRUE(surface_->WaitForPresentCount(presents + 1, kWait));
        const std::uint64_t decoded = Player()->UnitsDecoded();
        EXPECT_GT(decoded, 0u);
        clock_.Advance(2s);
        ASSERT_TRUE(Player()->WaitParked(kWait));
        EXPECT_EQ(Player()->UnitsDecoded(), decoded) << "paused";
        KLYVS_PlAY_Destory(port_);
        port_ = -1;
    }
}

}  // namespace
