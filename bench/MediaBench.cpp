// Figures of the video engine on this machine:
//  1. CPU time per frame of our decode + scale + present path against FFmpeg decoding alone
//     (goal: ratio <= 1.15);
//  2. how many 25 fps streams at 352x288 and 704x576 the engine keeps up with when 16 and 64
//     (and more) headless surfaces are visible, without dropping frames, and the CPU per stream.
// Usage: bench_media [--quick] [--seconds N]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestClips.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Clock = std::chrono::steady_clock;
using kv::FrameSize;
using kv::VideoCodec;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}

double LoadAverage() {
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

// FFmpeg alone: send every access unit, receive every picture, nothing else.
double PlainDecodeCpuPerFrame(VideoCodec codec, const std::vector<kvtest::AccessUnit>& clip) {
    const AVCodec* dec =
        avcodec_find_decoder(codec == VideoCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    const double t0 = ThreadCpuSeconds();
    for (const auto& au : clip) {
        av_new_packet(pkt, static_cast<int>(au.bytes.size()));
        std::memcpy(pkt->data, au.bytes.data(), au.bytes.size());
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0)
            ++frames;
    }
    const double t = ThreadCpuSeconds() - t0;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return t / std::max(frames, 1);
}

// Our path on the caller's thread: probe, keep, decode, scale to the surface, present.
double EngineCpuPerFrame(const std::vector<kvtest::AccessUnit>& clip, FrameSize surfaceSize) {
    kv::SurfaceRegistry registry;
    auto surface = std::make_shared<kv::HeadlessSurface>(surfaceSize, true);
    const kv::SurfaceId id = registry.Register(surface);
    kv::VideoStream::Options o;
    o.threading = kv::VideoStream::Threading::CallerThread;
    kv::VideoStream stream(id, o, registry);
    const double t0 = ThreadCpuSeconds();
    for (const auto& au : clip)
        stream.Feed(au.bytes, au.key, au.pts);
    const double t = ThreadCpuSeconds() - t0;
    return t / std::max<std::uint64_t>(surface->PresentCount(), 1);
}

struct Sustain {
    bool kept = false;
    double cpuPerStream = 0;  // share of one core
    std::uint64_t fed = 0, presented = 0, skipped = 0;
    double wallSeconds = 0;
};

// `visible` streams draw into visible surfaces of `cell` size, `hidden` more run on hidden
// ones; one feeder delivers a unit to every stream each 40 ms for `seconds`. Each stream
// starts at another key frame of the clip (which must hold several GOPs of `gop` frames).
Sustain RunStreams(const std::vector<kvtest::AccessUnit>& clip, int gop, int visible, int hidden,
                   FrameSize cell, double seconds) {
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
            const std::size_t start = (s % (clip.size() / gop)) * gop;
            const auto& unit = clip[(t + start) % clip.size()];
            streams[s]->Feed(unit.bytes, unit.key, t);
        }
    }
    for (auto& s : streams)
        s->WaitIdle(std::chrono::seconds(30));
    Sustain r;
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ProcessCpuSeconds() - cpu0;
    std::uint64_t visibleFed = 0;
    for (int i = 0; i < visible; ++i) {
        const auto st = streams[i]->GetStats();
        visibleFed += st.unitsIn - st.unitsUnusable;
        r.presented += surfaces[i]->PresentCount();
        r.skipped += st.unitsSkipped;
    }
    for (auto& s : streams)
        r.fed += s->GetStats().unitsIn;
    r.cpuPerStream = cpu / r.wallSeconds / (visible + hidden);
    // Kept up: nothing dropped undecoded and (almost) every picture shown, not coalesced.
    r.kept = r.skipped == 0 && r.presented >= visibleFed * 98 / 100;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    double seconds = 4;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) quick = true;
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    }
    if (quick) seconds = 2;
    std::printf("bench_media: %u cores, load average %.2f at start\n", std::thread::hardware_concurrency(),
                LoadAverage());

    struct Res {
        const char* name;
        int w, h;
    };
    const Res sizes[] = {{"CIF 352x288", 352, 288}, {"D1 704x576", 704, 576}};

    std::printf("\n1. CPU per frame: our decode+scale+present vs FFmpeg decode alone (goal ratio <= 1.15)\n");
    std::printf("%-6s %-12s %-16s %12s %12s %8s\n", "codec", "picture", "surface", "ffmpeg ms", "engine ms",
                "ratio");
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
        for (const Res& r : sizes) {
            kvtest::ClipSpec spec;
            spec.codec = codec;
            spec.width = r.w;
            spec.height = r.h;
            spec.frames = quick ? 50 : 150;
            spec.gop = 50;
            spec.noise = 16;
            spec.preset = "veryfast";             // CABAC and deblocking, as cameras encode
            spec.kbps = r.w >= 704 ? 2048 : 512;  // usual main and sub stream settings
            const auto clip = kvtest::MakeClip(spec);
            std::size_t bytes = 0;
            for (const auto& au : clip)
                bytes += au.bytes.size();
            std::printf("%-6s %-12s clip: %zu frames, %.0f kbit/s at 25 fps\n", kv::VideoCodecName(codec),
                        r.name, clip.size(), bytes * 8.0 * 25 / clip.size() / 1000);
            const FrameSize targets[] = {{r.w, r.h}, {r.w / 2, r.h / 2}, {1920 / 8, 1080 / 8}};
            for (FrameSize target : targets) {
                double plain = 1e9, ours = 1e9;
                for (int rep = 0; rep < (quick ? 2 : 4); ++rep) {
                    plain = std::min(plain, PlainDecodeCpuPerFrame(codec, clip));
                    ours = std::min(ours, EngineCpuPerFrame(clip, target));
                }
                char surf[32];
                std::snprintf(surf, sizeof surf, "%dx%d", target.width, target.height);
                std::printf("%-6s %-12s %-16s %12.3f %12.3f %8.3f\n", kv::VideoCodecName(codec), r.name, surf,
                            plain * 1e3, ours * 1e3, ours / plain);
            }
        }
    }

    std::printf("\n2. Live streams at 25 fps, H.264, each visible stream on its own headless surface\n");
    std::printf("   (kept = no unit dropped undecoded and >= 98%% of frames presented; %.0f s per run)\n",
                seconds);
    std::printf("%-12s %8s %8s %10s %6s %14s %10s %10s\n", "picture", "visible", "hidden", "cell", "kept",
                "CPU/stream %", "presented", "skipped");
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        kvtest::ClipSpec spec;
        spec.width = sizes[i].w;
        spec.height = sizes[i].h;
        spec.frames = 100;
        spec.gop = 25;
        spec.noise = 16;
        spec.preset = "veryfast";
        spec.kbps = spec.width >= 704 ? 2048 : 512;
        const auto clip = kvtest::MakeClip(spec);
        struct Run {
            int visible, hidden;
            FrameSize cell;
        };
        const Run runs[] = {{16, 0, {480, 270}}, {64, 0, {240, 135}}, {64, 192, {240, 135}}};
        auto print = [&](const Run& run, const Sustain& s) {
            std::printf("%-12s %8d %8d %4dx%-5d %6s %14.1f %10llu %10llu\n", sizes[i].name, run.visible,
                        run.hidden, run.cell.width, run.cell.height, s.kept ? "yes" : "NO",
                        s.cpuPerStream * 100, static_cast<unsigned long long>(s.presented),
                        static_cast<unsigned long long>(s.skipped));
            std::fflush(stdout);
        };
        for (const Run& run : runs)
            print(run, RunStreams(clip, spec.gop, run.visible, run.hidden, run.cell, seconds));
        // The most visible streams this machine keeps up with right now: step up to the first miss.
        int maxKept = 0;
        if (!quick) {
            for (int n : {8, 16, 24, 32, 48, 64, 96, 128, 192, 256}) {
                const Run run{n, 0, n <= 16 ? FrameSize{480, 270} : FrameSize{240, 135}};
                const Sustain s = RunStreams(clip, spec.gop, run.visible, 0, run.cell, seconds);
                print(run, s);
                if (!s.kept) break;
                maxKept = n;
            }
        }
        std::printf("   %s: sustained up to %d visible streams in this run\n", sizes[i].name, maxKept);
    }
    std::printf("\nload average %.2f at end (other work on the machine skews the figures)\n", LoadAverage());
    return 0;
}
