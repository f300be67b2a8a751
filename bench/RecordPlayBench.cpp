// Figures of the recording reader and the play library on this machine, on recordings of camera
// bit rate (1080p H.264 at 4 Mbit/s with noise, "veryfast", a key frame every 50 frames, with
// A-law sound):
//  1. opening a large file (default 1 GiB) through the play library, cold (dropped from the page
//     cache) and warm: the packet walk and the timeline probe together, then the first picture;
//     and open plus a seek to the middle of the file, cold, to its picture, at a key frame's
//     second and mid-group, each run followed by FFmpeg's cold open and seek to the same second
//     of an MP4 of the same video units (bench/FfmpegSeek.h; min and median of each and of the
//     ratio). For figures another machine reproduces run it on two cores:
//     taskset -c 0,1 build/bin/bench_record_play --reps 5;
//  2. seeks to times in the middle of groups, and frame steps back, at 1080p (from the middle
//     of a group, and from the end of one: every step of the previous group);
//  3. AVI conversion throughput (remux, MB/s).
// Every figure line ends with the machine's load average (other work skews the figures).
// With --steps N only the 100 steps back from the end of a group run (and 5 steps forward
// after them), N times at each pace,
// followed by the min and median over the runs of each figure.
// --keep N sets the kept pictures' budget of those steps to N MiB (64 by default); --back N takes
// N steps back instead of 100 before the steps forward.
// Usage: bench_record_play [--mb N] [--gop N] [--dir PATH] [--reps N] [--steps N] [--keep N] [--back N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FfmpegSeek.h"
#include "LoadAverage.h"
#include "TestClips.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoStream.h"
#include "playlib/ClipConverter.h"
#include "playlib/FilePlayer.h"
#include "playlib/KLYPlayCtrl.h"
#include "playlib/KLYPlayCtrlExt.h"
#include "playlib/PlayTimeline.h"
#include "record/RecordFileReader.h"
#include "record/RecordFileWriter.h"
#include "record/support/RecordingFixture.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr std::uint32_t kStart = 1765000000;

double Ms(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A file of about `mb` megabytes: the clip over and over at 25 fps, with a camera's A-law sound.
// The number of video units written.
std::uint64_t WriteLargeFile(const std::string& path, int mb, const std::vector<kvtest::AccessUnit>& units) {
    kv::RecordFileWriter w;
    _stRecordFileHeader h;
    h.startTime = kStart;
    w.Open(path, h);
    const std::vector<std::uint8_t> sound(320, 0xD5);
    std::uint32_t t = kStart;
    std::uint64_t i = 0;
    for (; w.DataBytes() < static_cast<std::uint64_t>(mb) << 20; ++i) {
        const auto& u = units[i % units.size()];
        t = static_cast<std::uint32_t>(kStart + i / 25);
        auto v = kvtest::VideoPacket(std::vector<std::uint8_t>(u.bytes.begin(), u.bytes.end()), t, u.key);
        w.AppendPacket(v.data(), v.size(), t);
        auto a = kvtest::AudioPacket(sound, t);
        w.AppendPacket(a.data(), a.size(), t);
    }
    w.Finalize(t);
    return i;
}

bool DropFromCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::fdatasync(fd);
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

using kvbench::LoadAverage;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "min M ms, median D ms" of a series.
std::string MinMedian(std::vector<double> v, const char* unit = " ms") {
    if (v.empty()) return "none";
    char text[96];
    std::snprintf(text, sizeof text, "min %.1f%s, median %.1f%s", *std::min_element(v.begin(), v.end()), unit,
                  Median(v), unit);
    return text;
}

struct Stat {
    double mean = 0, worst = 0;
    int n = 0, worstAt = 0;  // worstAt: the 1-based number of the slowest
    void Add(double ms) {
        mean = (mean * n + ms) / (n + 1);
        if (n == 0 || ms > worst) {
            worst = ms;
            worstAt = n + 1;
        }
        ++n;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int mb = 1024, gop = 50, reps = 3, stepRuns = 0, back = 0;
    std::size_t keepBytes = kv::FilePlayer::kKeptPictureBytes;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mb")) mb = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--gop")) gop = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--dir")) base = argv[i + 1];
        if (!std::strcmp(argv[i], "--reps")) reps = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--steps")) stepRuns = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--back")) back = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--keep"))
            keepBytes = static_cast<std::size_t>(std::max(0, std::atoi(argv[i + 1]))) << 20;
    }
    const bool onlySteps = stepRuns > 0;
    const auto dir = base / ("bench_record_play_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    kvtest::ClipSpec clip;
    clip.width = 1920;
    clip.height = 1080;
    clip.frames = 2 * gop;
    clip.gop = gop;
    clip.noise = 16;
    clip.preset = "veryfast";
    clip.kbps = 4096;
    const auto units = kvtest::MakeClip(clip);
    std::size_t clipBytes = 0;
    for (const auto& u : units)
        clipBytes += u.bytes.size();
    std::printf("clip: 1080p H.264, %zu frames, %.0f kbit/s at 25 fps, GOP %d\n", units.size(),
                clipBytes * 8.0 * 25 / units.size() / 1000, gop);

    auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{960, 540});
    const kv::SurfaceId window = kv::SurfaceRegistry::Instance().Register(surface);

    // 1. Opening.
    if (!onlySteps) {
        const std::string big = (dir / "big.H264").string();
        const std::uint64_t bigUnits = WriteLargeFile(big, mb, units);
        for (const char* mode : {"cold", "warm", "warm"}) {
            const bool cold = !std::strcmp(mode, "cold");
            if (cold && !DropFromCache(big)) std::printf("(could not drop the file from the page cache)\n");
            const auto t0 = Steady::now();
            const int port = KLYVS_PlAY_OpenFile(window, big.c_str());
            const auto t1 = Steady::now();
            const auto presents = surface->PresentCount();
            KLYVS_PlAY_OneByOne(port);
            const auto t2 = Steady::now();
            auto player = kv::playctrl::FindFilePlayer(port);
            const bool loadedAtOnce = player && player->Loaded();
            if (player) player->WaitLoaded();
            const auto t3 = Steady::now();
            const std::size_t packets = player ? player->Reader().Packets().size() : 0;
            std::printf(
                "open %d MiB %s: %.1f ms, first picture %.1f ms later%s; the rest walked and probed %s%.0f "
                "ms "
                "after opening (%zu packets); %s\n",
                mb, mode, Ms(t0, t1), Ms(t1, t2), surface->PresentCount() > presents ? "" : " (none shown)",
                loadedAtOnce ? "at once, " : "", Ms(t0, t3), packets, LoadAverage().c_str());
            player.reset();
            KLYVS_PlAY_Destory(port);
        }
        {
            // Open and seek at once, cold: what an operator waits for after choosing a time. Beside
            // it, in turn, FFmpeg's cold open and seek to the same second of an MP4 holding the
            // same video units: at a key frame's second and in the middle of a group.
            const std::string mp4 = (dir / "big.mp4").string();
            const bool haveMp4 = kvbench::WriteMp4(mp4, units, bigUnits);
            if (!haveMp4) std::printf("(no MP4 for FFmpeg: the ffmpeg program is missing or failed)\n");
            const std::uint32_t keySecond = static_cast<std::uint32_t>(bigUnits / 25 / 2) / (gop / 25) * (gop / 25);
            for (const std::uint32_t second : {keySecond, keySecond + 1}) {
                std::vector<double> ours, theirs, ratios;
                for (int r = 0; r < reps; ++r) {
                    if (!DropFromCache(big)) std::printf("(could not drop the file from the page cache)\n");
                    const auto presents = surface->PresentCount();
                    const auto t0 = Steady::now();
                    const int port = KLYVS_PlAY_OpenFile(window, big.c_str());
                    const int ok = KLYVS_PlAY_SetPlayByTime(port, kStart + second, 0);
                    const auto t1 = Steady::now();
                    auto player = kv::playctrl::FindFilePlayer(port);
                    const bool before = player && !player->Loaded();
                    if (player) player->WaitLoaded();
                    const double walked = Ms(t0, Steady::now());
                    ours.push_back(Ms(t0, t1));
                    player.reset();
                    KLYVS_PlAY_Destory(port);
                    double ff = -1;
                    if (haveMp4 && DropFromCache(mp4)) ff = kvbench::FfmpegOpenAndSeek(mp4, second);
                    if (ff > 0) {
                        theirs.push_back(ff);
                        ratios.push_back(ours.back() / ff);
                    }
                    std::printf("open %d MiB cold and seek to second %u (%s): %.1f ms to the picture%s%s; "
                                "whole walk %.0f ms; FFmpeg (MP4) %.1f ms; %s\n",
                                mb, second, second == keySecond ? "a key frame" : "mid-group", Ms(t0, t1),
                                ok && surface->PresentCount() > presents ? "" : " (none shown)",
                                before ? " (before the walk ended)" : "", walked, ff, LoadAverage().c_str());
                }
                std::printf("open and seek cold to %s over %d runs: ours %s; FFmpeg %s; ratio %s\n",
                            second == keySecond ? "a key frame" : "mid-group", reps, MinMedian(ours).c_str(),
                            MinMedian(theirs).c_str(), MinMedian(ratios, "").c_str());
            }
            std::filesystem::remove(mp4);
        }
        {
            // The reader alone, warm: the walk and the timeline probe apart.
            const auto t0 = Steady::now();
            auto reader = kv::RecordFileReader::Open(big);
            const auto t1 = Steady::now();
            const auto timeline = kv::PlayTimeline::Build(*reader);
            const auto t2 = Steady::now();
            std::printf(
                "  of which warm: walk %.1f ms (%.0f MB/s, %.0f MB read), probe %.1f ms; stored index %s\n",
                Ms(t0, t1), mb / (Ms(t0, t1) / 1000.0), reader->BytesRead() / 1048576.0, Ms(t1, t2),
                reader->StoredIndexAgrees() ? "agrees" : "not trusted");
        }
    }

    // 2. Seeks into the middle of groups and steps back, 1080p.
    const std::string rec = (dir / "clip.H264").string();
    WriteLargeFile(rec, 64, units);
    const int port = KLYVS_PlAY_OpenFile(window, rec.c_str());
    if (!onlySteps) {
        Stat seek;
        const int seconds = static_cast<int>(64.0 * 1048576 / (clipBytes / units.size()) / 25) - 1;
        for (int s = 0; s < 20; ++s) {
            // Half a group after a key frame.
            const std::uint32_t t =
                kStart + static_cast<std::uint32_t>((s * 7) % std::max(seconds, 1)) * 2 + 1;
            const auto t0 = Steady::now();
            KLYVS_PlAY_SetPlayByTime(port, t, 0);
            seek.Add(Ms(t0, Steady::now()));
        }
        std::printf(
            "seek to the middle of a group (1080p, GOP %d): mean %.1f ms, worst %.1f ms over %d; %s\n", gop,
            seek.mean, seek.worst, seek.n, LoadAverage().c_str());
        // Steps back from the middle of a group, with the kept pictures and without.
        for (const bool keep : {true, false}) {
            Stat back;
            auto player = kv::playctrl::FindFilePlayer(port);
            player->KeepPictures(keep ? kv::FilePlayer::kKeptPictureBytes : 0);
            KLYVS_PlAY_SetPlayByTime(port, kStart + 9, 0);
            for (int i = 0; i < 60; ++i) {
                const auto t0 = Steady::now();
                if (!KLYVS_PlAY_OneByOneBack(port)) break;
                back.Add(Ms(t0, Steady::now()));
            }
            std::printf("frame step back (1080p), %s: mean %.1f ms, worst %.1f ms (step %d) over %d steps; %s\n",
                        keep ? "pictures kept (64 MiB)" : "none kept", back.mean, back.worst, back.worstAt,
                        back.n, LoadAverage().c_str());
        }
    }
    // Per pace: the max, mean and median of each run, and its count of steps of 100 ms or more.
    std::vector<double> runFigures[2][4];
    for (int run = 0; run < std::max(stepRuns, 1); ++run)
        for (const int paceMs : {0, 100}) {
            // From the last picture of a group back across it and the group before: 100 steps at a
            // group of 50. Back to back, and at an operator's pace (ten steps a second).
            auto player = kv::playctrl::FindFilePlayer(port);
            player->KeepPictures(keepBytes);
            const auto& frames = player->Timeline().Frames();
            const std::size_t key = player->Timeline().NextRap(frames.size() / 2);
            if (key == kv::PlayTimeline::npos || key == 0) break;
            player->ShowFrame(key - 1);
            // The yardstick of the run: one group decoded alone on one thread, as an ahead
            // decoder does, right now (the machine's load changes the figures).
            const auto g0 = Steady::now();
            {
                kv::VideoStream::Options o;
                o.threading = kv::VideoStream::Threading::CallerThread;
                kv::VideoStream alone(0, o);
                for (std::size_t u = 0; u < static_cast<std::size_t>(gop) && u < units.size(); ++u) {
                    alone.Feed(units[u].bytes, units[u].key, static_cast<std::int64_t>(u));
                    alone.DecodeNow();
                }
            }
            const double groupMs = Ms(g0, Steady::now());
            std::vector<double> steps;
            for (int i = 0; i < (back > 0 ? back : 2 * gop) && player->ShownFrame() > 0; ++i) {
                const auto t0 = Steady::now();
                if (!KLYVS_PlAY_OneByOneBack(port)) break;
                steps.push_back(Ms(t0, Steady::now()));
                std::printf("  step %d to %ld: %.1f ms\n", i, player->ShownFrame(), steps.back());
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(paceMs));
            }
            if (steps.empty()) break;
            // Steps forward right after the steps back (once 297 ms for the first of them): the
            // ahead decoders stop, and the picture after the shown one is decoded or kept.
            std::vector<double> forward;
            for (int i = 0; i < 5; ++i) {
                const auto t0 = Steady::now();
                if (!KLYVS_PlAY_OneByOne(port)) break;
                forward.push_back(Ms(t0, Steady::now()));
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(paceMs));
            }
            if (!forward.empty())
                std::printf("  then %zu steps forward: first %.1f ms, worst %.1f ms\n", forward.size(),
                            forward.front(), *std::max_element(forward.begin(), forward.end()));
            double sum = 0;
            for (const double ms : steps)
                sum += ms;
            const auto over100 =
                std::count_if(steps.begin(), steps.end(), [](double ms) { return ms >= 100; });
            std::sort(steps.begin(), steps.end());
            std::printf(
                "frame step back (1080p, %zu MiB kept) from the end of a group, %zu steps %s: max %.1f ms, "
                "mean %.1f ms, "
                "median %.1f ms, %lld of them 100 ms or more (a group decoded alone: %.0f ms); %s\n",
                keepBytes >> 20, steps.size(), paceMs ? "ten a second" : "back to back", steps.back(),
                sum / static_cast<double>(steps.size()), steps[steps.size() / 2],
                static_cast<long long>(over100), groupMs, LoadAverage().c_str());
            const double figures[4] = {steps.back(), sum / static_cast<double>(steps.size()),
                                       steps[steps.size() / 2], static_cast<double>(over100)};
            for (int k = 0; k < 4; ++k)
                runFigures[paceMs ? 1 : 0][k].push_back(figures[k]);
        }
    if (stepRuns > 1) {
        for (int pace = 0; pace < 2; ++pace) {
            std::printf("over %d runs %s (min / median / max):", stepRuns, pace ? "ten a second" : "back to back");
            const char* names[4] = {"max", "mean", "median", "100 ms or more"};
            for (int k = 0; k < 4; ++k) {
                auto v = runFigures[pace][k];
                if (v.empty()) continue;
                std::sort(v.begin(), v.end());
                std::printf(" %s %.1f / %.1f / %.1f%s", names[k], v.front(), v[v.size() / 2], v.back(),
                            k < 3 ? " ms," : "");
            }
            std::printf("; %s\n", LoadAverage().c_str());
        }
    }
    KLYVS_PlAY_Destory(port);
    kv::SurfaceRegistry::Instance().Unregister(window);

    // 3. Conversion.
    if (!onlySteps) {
        const auto t0 = Steady::now();
        std::string error;
        const bool ok =
            kv::ClipConverter::Convert({rec, (dir / "clip.avi").string(), 0, 100}, nullptr, &error);
        const auto t1 = Steady::now();
        if (ok)
            std::printf("AVI conversion of 64 MiB: %.1f ms (%.0f MB/s)\n", Ms(t0, t1),
                        64 / (Ms(t0, t1) / 1000.0));
        else
            std::printf("AVI conversion failed: %s\n", error.c_str());
    }

    std::filesystem::remove_all(dir);
    return 0;
}
