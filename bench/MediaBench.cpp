// Figures of the video engine on this machine, on camera-like clips (test pattern with noise that
// changes every frame, x264/x265 "veryfast", no B pictures, a key frame every 50 frames; CIF at
// 1, D1 at 2, 720p at 3 and 1080p at 4 Mbit/s):
//  1. the CPU converters on the same decoded frames: libswscale and libyuv, for every cell of a
//     1, 4, 16 and 64 window grid on a 1920x1080 screen (converted at the smaller of the
//     picture and the cell, as the engine does);
//  2. engine CPU per frame (probe, keep, decode, convert, present) against FFmpeg decoding
//     alone, for the same cases (goal: <= 1.15 where the cell is smaller than the picture,
//     <= 1.5 where it is as large or larger);
//  3. live streams at 25 fps on the decoding pool: the most streams kept without a drop, beside
//     what eight parallel single-thread FFmpeg decoders sustain in the same run (goal: >= 0.85
//     of it), and CPU per decoding stream, with and without hidden streams.
// Figures are CPU time (thread or process), taken at least --min-cpu seconds per measurement;
// other work on the machine still moves them, ratios taken in the same run less so.
// Usage: bench_media [--quick] [--seconds N] [--min-cpu S] [--only cif|d1|720p|1080p] [--streams-only]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FfmpegAlone.h"
#include "TestClips.h"
#include "media/DecodePool.h"
#include "media/FrameScaler.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoDecoder.h"
#include "media/VideoStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Clock = std::chrono::steady_clock;
using kv::FrameScaler;
using kv::FrameSize;
using kv::VideoCodec;

using kvbench::ThreadCpuSeconds;

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}

double LoadAverage() {
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

struct Res {
    const char* name;
    int w, h, kbps;
};
const Res kPictures[] = {
    {"CIF", 352, 288, 1024}, {"D1", 704, 576, 2048}, {"720p", 1280, 720, 3072}, {"1080p", 1920, 1080, 4096}};
// The cells of a 1, 4, 16 and 64 window grid on a 1920x1080 screen.
const FrameSize kCells[] = {{1920, 1080}, {960, 540}, {480, 270}, {240, 135}};

double minCpu = 2.0;

std::vector<kvtest::AccessUnit> Clip(VideoCodec codec, const Res& r, int frames) {
    kvtest::ClipSpec spec;
    spec.codec = codec;
    spec.width = r.w;
    spec.height = r.h;
    spec.frames = frames;
    spec.gop = 50;
    spec.noise = 16;
    spec.preset = "veryfast";
    spec.kbps = r.kbps;
    return kvtest::MakeClip(spec);
}

// FFmpeg alone on this thread (bench/FfmpegAlone.h).
double PlainDecode(VideoCodec codec, const std::vector<kvtest::AccessUnit>& clip, double cpu,
                   const std::atomic<bool>* stop = nullptr, std::uint64_t* frames = nullptr) {
    std::vector<std::string_view> units;
    for (const auto& au : clip)
        units.push_back(au.bytes);
    return kvbench::FfmpegAlone(codec == VideoCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264, units, cpu,
                                stop, frames);
}

// The engine on the caller's thread: probe, keep, decode, convert to the surface, present.
double EngineCpuPerFrame(const std::vector<kvtest::AccessUnit>& clip, FrameSize surfaceSize,
                         FrameScaler::Converter converter) {
    kv::SurfaceRegistry registry;
    auto surface = std::make_shared<kv::HeadlessSurface>(surfaceSize, true);
    const kv::SurfaceId id = registry.Register(surface);
    kv::VideoStream::Options o;
    o.threading = kv::VideoStream::Threading::CallerThread;
    o.converter = converter;
    kv::VideoStream stream(id, o, registry);
    const double t0 = ThreadCpuSeconds();
    std::int64_t pts = 0;
    while (ThreadCpuSeconds() - t0 < minCpu)
        for (const auto& au : clip)
            stream.Feed(au.bytes, au.key, pts++);
    const double t = ThreadCpuSeconds() - t0;
    return t / static_cast<double>(std::max<std::uint64_t>(surface->PresentCount(), 1));
}

// Conversion alone on decoded pictures of the clip.
double ConvertCpuPerFrame(const std::vector<kv::PicturePtr>& pictures, FrameSize target,
                          FrameScaler::Converter converter) {
    FrameScaler scaler;
    scaler.SetConverter(converter);
    kv::VideoFrame out;
    std::uint64_t n = 0;
    const double t0 = ThreadCpuSeconds();
    while (ThreadCpuSeconds() - t0 < minCpu / 2)
        for (const auto& p : pictures) {
            scaler.ToRgb32(*p, {}, target, out);
            ++n;
        }
    return (ThreadCpuSeconds() - t0) / static_cast<double>(n);
}

// The size the engine converts to: the smaller of the picture and the cell, per side.
FrameSize Target(const Res& r, FrameSize cell) {
    return {std::min(r.w, cell.width), std::min(r.h, cell.height)};
}

struct Sustain {
    bool kept = false;
    double cpuPerStream = 0;  // share of one core, per visible (decoding) stream
    std::uint64_t presented = 0, skipped = 0;
};

// `visible` streams draw into visible surfaces of `cell` size, `hidden` more run on hidden
// ones, all on the shared pool; one feeder delivers a unit to every stream each 40 ms for
// `seconds`. Each stream starts at another frame of the clip.
Sustain RunStreams(const std::vector<kvtest::AccessUnit>& clip, int visible, int hidden, FrameSize cell,
                   double seconds) {
    kv::SurfaceRegistry registry;
    std::vector<std::shared_ptr<kv::HeadlessSurface>> surfaces;
    std::vector<std::unique_ptr<kv::VideoStream>> streams;
    for (int i = 0; i < visible + hidden; ++i) {
        surfaces.push_back(std::make_shared<kv::HeadlessSurface>(cell, i < visible));
        streams.push_back(std::make_unique<kv::VideoStream>(registry.Register(surfaces.back()),
                                                            kv::VideoStream::Options{}, registry));
    }
    const int ticks = static_cast<int>(seconds * 25);
    const double cpu0 = ProcessCpuSeconds();
    const auto start = Clock::now();
    for (int t = 0; t < ticks; ++t) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * t));
        for (std::size_t s = 0; s < streams.size(); ++s) {
            const auto& unit = clip[(t + s * 7) % clip.size()];
            streams[s]->Feed(unit.bytes, unit.key, t);
        }
    }
    for (auto& s : streams)
        s->WaitIdle(std::chrono::seconds(30));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ProcessCpuSeconds() - cpu0;
    Sustain r;
    std::uint64_t visibleFed = 0;
    for (int i = 0; i < visible; ++i) {
        const auto st = streams[i]->GetStats();
        visibleFed += st.unitsIn - st.unitsUnusable;
        r.presented += surfaces[i]->PresentCount();
        r.skipped += st.unitsSkipped;
    }
    r.cpuPerStream = cpu / wall / std::max(visible, 1);
    // Kept up: nothing dropped undecoded and (almost) every picture shown, not coalesced.
    r.kept = r.skipped == 0 && r.presented >= visibleFed * 98 / 100;
    return r;
}

// What eight single-thread FFmpeg decoders running side by side sustain, in 25 fps streams.
double FfmpegCapacity(VideoCodec codec, const std::vector<kvtest::AccessUnit>& clip, double seconds) {
    std::atomic<bool> stop{false};
    std::vector<std::uint64_t> frames(8, 0);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { PlainDecode(codec, clip, 0, &stop, &frames[i]); });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads)
        t.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::uint64_t total = 0;
    for (auto f : frames)
        total += f;
    return static_cast<double>(total) / wall / 25.0;
}

const char* ConverterName(FrameScaler::Converter c) {
    return c == FrameScaler::Converter::Libyuv ? "libyuv" : "swscale";
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    double seconds = 4;
    std::string only;
    bool streamsOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) quick = true;
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        if (!std::strcmp(argv[i], "--min-cpu") && i + 1 < argc) minCpu = std::atof(argv[++i]);
        if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
        if (!std::strcmp(argv[i], "--streams-only")) streamsOnly = true;
    }
    if (quick) {
        seconds = 2;
        minCpu = 0.5;
    }
    std::printf("bench_media: %u cores, decoding pool of %d threads, load average %.2f at start\n",
                std::thread::hardware_concurrency(), kv::DecodePool::Shared().Threads(), LoadAverage());
    std::printf("(CPU time, at least %.1f s per measurement; ratios are taken in the same run)\n", minCpu);

    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
        if (streamsOnly) break;
        for (const Res& r : kPictures) {
            std::string name = r.name;
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            if (!only.empty() && only != name) continue;
            const auto clip = Clip(codec, r, quick ? 50 : 100);
            std::size_t bytes = 0;
            for (const auto& au : clip)
                bytes += au.bytes.size();
            std::printf("\n%s %s %dx%d: %zu frames, %.0f kbit/s at 25 fps\n", kv::VideoCodecName(codec),
                        r.name, r.w, r.h, clip.size(), bytes * 8.0 * 25 / clip.size() / 1000);

            // 1. The converters on the same decoded frames.
            std::vector<kv::PicturePtr> pictures;
            {
                kv::VideoDecoder dec(codec);
                for (std::size_t i = 0; i < clip.size() && pictures.size() < 25; ++i)
                    dec.Decode(reinterpret_cast<const std::uint8_t*>(clip[i].bytes.data()),
                               clip[i].bytes.size(), static_cast<std::int64_t>(i), pictures);
            }
            double plain = 1e9;  // FFmpeg decoding alone, the best figure of the run so far
            std::printf("  %-10s %-10s %10s %10s %8s | %10s %10s %8s %6s %s\n", "cell", "converted",
                        "swscale", "libyuv", "faster", "ffmpeg ms", "engine ms", "ratio", "goal", "");
            for (FrameSize cell : kCells) {
                const FrameSize target = Target(r, cell);
                const double sws = ConvertCpuPerFrame(pictures, target, FrameScaler::Converter::Swscale);
                const double yuv = ConvertCpuPerFrame(pictures, target, FrameScaler::Converter::Libyuv);
                // 2. The engine with the converter it picks, against FFmpeg alone.
                // FFmpeg alone and the engine in turn, twice, the better of each: the machine's
                // other work moves both the same way within a few seconds.
                double engine = 1e9;
                for (int round = 0; round < 2; ++round) {
                    plain = std::min(plain, PlainDecode(codec, clip, minCpu));
                    engine = std::min(engine, EngineCpuPerFrame(clip, cell, FrameScaler::Converter::Auto));
                }
                const bool smaller = cell.width < r.w && cell.height < r.h;
                const double goal = smaller ? 1.15 : 1.5;
                const double ratio = engine / plain;
                char c1[24], c2[24];
                std::snprintf(c1, sizeof c1, "%dx%d", cell.width, cell.height);
                std::snprintf(c2, sizeof c2, "%dx%d", target.width, target.height);
                std::printf("  %-10s %-10s %10.3f %10.3f %8s | %10.3f %10.3f %8.3f %6.2f %s\n", c1, c2,
                            sws * 1e3, yuv * 1e3,
                            ConverterName(yuv < sws ? FrameScaler::Converter::Libyuv
                                                    : FrameScaler::Converter::Swscale),
                            plain * 1e3, engine * 1e3, ratio, goal, ratio <= goal ? "met" : "MISSED");
                std::fflush(stdout);
            }
        }
    }

    // 3. Live streams on the decoding pool against FFmpeg's own capacity.
    std::printf("\n3. Live 25 fps streams on the decoding pool (%d threads), %.0f s per run\n",
                kv::DecodePool::Shared().Threads(), seconds);
    std::printf("   kept = no unit dropped undecoded and >= 98%% of pictures presented\n");
    for (const Res& r : {kPictures[0], kPictures[1]}) {
        std::string name = r.name;
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (!only.empty() && only != name) continue;
        const auto clip = Clip(VideoCodec::H264, r, 100);
        const FrameSize cell = r.w > 400 ? FrameSize{480, 270} : FrameSize{240, 135};
        // FFmpeg's capacity is measured right before each run of the engine: the load of the
        // machine moves both, so each run is judged against its own.
        std::printf(
            "   H.264 %s in %dx%d cells (capacity: 8 parallel FFmpeg decoders, just before each run)\n",
            r.name, cell.width, cell.height);
        double capacity = FfmpegCapacity(VideoCodec::H264, clip, 1.0);
        int maxKept = 0;
        double best = 0, cpuAtMax = 0;
        for (double f = quick ? 0.6 : 0.5; f <= 1.3; f += quick ? 0.2 : 0.1) {
            const int n = std::max(1, static_cast<int>(capacity * f));
            capacity = FfmpegCapacity(VideoCodec::H264, clip, 1.0);
            const Sustain s = RunStreams(clip, n, 0, cell, seconds);
            std::printf(
                "   %4d visible: %-4s capacity %4.0f, CPU/stream %5.1f%%, presented %llu, skipped %llu\n", n,
                s.kept ? "kept" : "NO", capacity, s.cpuPerStream * 100,
                static_cast<unsigned long long>(s.presented), static_cast<unsigned long long>(s.skipped));
            std::fflush(stdout);
            if (!s.kept) break;
            maxKept = n;
            best = std::max(best, n / std::max(capacity, 1.0));
            cpuAtMax = s.cpuPerStream;
        }
        std::printf(
            "   kept up to %d streams (CPU/stream %.1f%%): %.2f of FFmpeg's capacity (goal 0.85): %s\n",
            maxKept, cpuAtMax * 100, best, best >= 0.85 ? "met" : "MISSED");
        // Hidden streams cost nothing: the same visible load with three times as many hidden.
        const int visible = std::max(1, maxKept / 2);
        const Sustain with = RunStreams(clip, visible, 3 * visible, cell, seconds);
        const Sustain without = RunStreams(clip, visible, 0, cell, seconds);
        std::printf(
            "   %d visible + %d hidden: CPU per decoding stream %.1f%% (without the hidden: %.1f%%), %s\n",
            visible, 3 * visible, with.cpuPerStream * 100, without.cpuPerStream * 100,
            with.kept ? "kept" : "NOT kept");
    }
    std::printf("\nload average %.2f at end (other work on the machine moves the figures)\n", LoadAverage());
    return 0;
}
