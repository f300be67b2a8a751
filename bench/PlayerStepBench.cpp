// Figures of Player's synchronised play on this machine: 16 recordings of D1 (704x576 H.264 at
// 25 fps, camera-like noise, "veryfast") played together at 1x into 352x288 cells, as the
// 16-window grid shows them:
//  1. pictures shown per second per window, and the process's CPU time per shown picture as a
//     ratio to FFmpeg decoding the same 16 streams alone (measured in the same run);
//  2. the time from a seek of all 16 (a time-line click) to every window showing the new moment;
//  3. the CPU of 16 windows that are hidden, and of 16 that are paused.
// Usage: bench_player_step [--seconds N] [--dir PATH]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "LoadAverage.h"
#include "TestClips.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "platform/RunTogether.h"
#include "playlib/KLYPlayCtrl.h"
#include "record/support/RecordingFixture.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr std::uint32_t kStart = 1765000000;
constexpr int kWindows = 16;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// FFmpeg alone: every unit of the clip decoded once per window, one thread per decoder.
double FfmpegCpuPerPicture(const std::vector<kvtest::AccessUnit>& units) {
    const double cpu0 = CpuSeconds();
    std::size_t pictures = 0;
    for (int w = 0; w < kWindows; ++w) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        for (const auto& u : units) {
            pkt->data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(u.bytes.data()));
            pkt->size = static_cast<int>(u.bytes.size());
            if (avcodec_send_packet(ctx, pkt) < 0) continue;
            while (avcodec_receive_frame(ctx, frame) == 0)
                ++pictures;
        }
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0)
            ++pictures;
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
    return (CpuSeconds() - cpu0) / static_cast<double>(std::max<std::size_t>(1, pictures));
}

struct Window {
    std::shared_ptr<kv::HeadlessSurface> surface;
    kv::SurfaceId id = 0;
    int port = -1;
};

std::uint64_t Presents(const std::vector<Window>& ws) {
    std::uint64_t n = 0;
    for (const auto& w : ws)
        n += w.surface->PresentCount();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    std::string dir = std::filesystem::temp_directory_path() / "bench_player_step";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(12, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    }
    std::filesystem::create_directories(dir);
    kvtest::ClipSpec clip;
    clip.width = 704;
    clip.height = 576;
    clip.frames = seconds * 25;
    clip.fps = 25;
    clip.gop = 50;
    clip.noise = 6;
    clip.preset = "veryfast";
    clip.kbps = 1536;
    std::printf("%u cores, %s\n", std::thread::hardware_concurrency(), kvbench::LoadAverage().c_str());
    std::printf("encoding %d s of D1...\n", seconds);
    const auto& units = kvtest::CachedClip(clip);
    kvtest::RecordingSpec rec;
    rec.startTime = kStart;
    std::vector<std::string> paths;
    for (int w = 0; w < kWindows; ++w) {
        paths.push_back(dir + "/ch" + std::to_string(w + 1) + ".H264");
        kvtest::WriteRecording(paths.back(), units, rec);
    }

    const double ffmpeg = FfmpegCpuPerPicture(units);
    std::printf("FFmpeg decoding alone: %.3f ms CPU per picture\n", ffmpeg * 1e3);

    KLYVS_PlAY_Init();
    std::vector<Window> ws(kWindows);
    for (int w = 0; w < kWindows; ++w) {
        ws[static_cast<std::size_t>(w)].surface =
            std::make_shared<kv::HeadlessSurface>(kv::FrameSize{352, 288});
        ws[static_cast<std::size_t>(w)].id =
            kv::SurfaceRegistry::Instance().Register(ws[static_cast<std::size_t>(w)].surface);
        ws[static_cast<std::size_t>(w)].port = KLYVS_PlAY_OpenFile(
            ws[static_cast<std::size_t>(w)].id, paths[static_cast<std::size_t>(w)].c_str());
    }
    // As Player's time line does: the 16 ports seek side by side.
    auto seekAll = [&](std::int64_t t) {
        kv::RunTogether(ws.size(), [&](std::size_t k) {
            KLYVS_PlAY_SetPlayByTime(ws[k].port, static_cast<std::uint32_t>(t), 0);
        });
    };
    auto allAt = [&](std::int64_t t, std::chrono::seconds limit) {
        const auto until = Steady::now() + limit;
        while (Steady::now() < until) {
            bool all = true;
            for (auto& w : ws)
                all = all && KLYVS_PlAY_GetPlayTime(w.port) >= t;
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    for (auto& w : ws)
        KLYVS_PlAY_Play(w.port, w.id);
    seekAll(kStart + 1);
    allAt(kStart + 1, std::chrono::seconds(20));

    // 1. In step at 1x.
    const int measure = std::min(10, seconds - 2 - 1);
    const std::uint64_t p0 = Presents(ws);
    const double cpu0 = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(measure));
    const double cpu = CpuSeconds() - cpu0;
    const std::uint64_t shown = Presents(ws) - p0;
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (auto& w : ws) {
        lo = std::min(lo, KLYVS_PlAY_GetPlayTime(w.port));
        hi = std::max(hi, KLYVS_PlAY_GetPlayTime(w.port));
    }
    std::printf("16 windows at 1x: %.1f pictures/s per window (25 recorded), spread of play times %lld s\n",
                static_cast<double>(shown) / measure / kWindows, static_cast<long long>(hi - lo));
    std::printf("  CPU %.3f ms per shown picture = %.2f x FFmpeg decoding alone (%.0f%% of one core)\n",
                cpu / static_cast<double>(std::max<std::uint64_t>(1, shown)) * 1e3,
                cpu / static_cast<double>(std::max<std::uint64_t>(1, shown)) / ffmpeg, cpu / measure * 100);

    // 2. Seek latency: all 16 to a new moment, as a time-line click does.
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const std::int64_t t = kStart + 2 + (i * 7) % (seconds - 4);
        std::vector<std::uint64_t> before;
        for (auto& w : ws)
            before.push_back(w.surface->PresentCount());
        const auto t0 = Steady::now();
        seekAll(t);
        const double called = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
        // Every window has shown a picture of the new moment.
        bool ok = allAt(t, std::chrono::seconds(10));
        for (std::size_t k = 0; ok && k < ws.size(); ++k)
            ok = ws[k].surface->WaitForPresentCount(before[k] + 1, std::chrono::seconds(10));
        if (ok) ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
        // Where the time goes: a port's seek call decodes from the key frame before the second up
        // to it on the caller's thread (unless the port kept those pictures from playing them);
        // the 16 calls run side by side on the cores.
        std::printf("  seek to +%lld s (%lld frames after its key frame): calls %.0f ms, all shown %.0f ms\n",
                    static_cast<long long>(t - kStart), static_cast<long long>((t - kStart) * 25 % clip.gop),
                    called, ok ? ms.back() : -1.0);
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        std::printf(
            "seek of all 16 to all 16 showing the moment: median %.0f ms, worst %.0f ms (%zu seeks, %s)\n",
            ms[ms.size() / 2], ms.back(), ms.size(), kvbench::LoadAverage().c_str());

    // 2b. The seek work alone: the 16 windows paused (no play thread competes for the cores),
    // the calls side by side as Player makes them, then one after another, taken in turns so
    // that both see the same load.
    for (auto& w : ws)
        KLYVS_PlAY_Pause(w.port, 1);
    std::vector<double> together, inTurn;
    for (int i = 0; i < 10; ++i) {
        const std::int64_t t = kStart + 2 + (i * 7) % (seconds - 4);
        const auto t0 = Steady::now();
        if (i % 2 == 0) {
            seekAll(t);
        } else {
            for (auto& w : ws)
                KLYVS_PlAY_SetPlayByTime(w.port, static_cast<std::uint32_t>(t), 0);
        }
        (i % 2 == 0 ? together : inTurn)
            .push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    }
    std::sort(together.begin(), together.end());
    std::sort(inTurn.begin(), inTurn.end());
    std::printf("paused windows, seek of all 16 (every window shows the moment when its call returns):\n"
                "  side by side: median %.0f ms, worst %.0f ms; one after another: median %.0f ms, worst %.0f ms (%s)\n",
                together[together.size() / 2], together.back(), inTurn[inTurn.size() / 2], inTurn.back(),
                kvbench::LoadAverage().c_str());
    for (auto& w : ws)
        KLYVS_PlAY_Pause(w.port, 0);

    // 3. Hidden, then paused windows.
    for (auto& w : ws)
        w.surface->Show(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double c0 = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("16 hidden windows: %.0f%% of one core\n", (CpuSeconds() - c0) / 3 * 100);
    // Shown again, every window draws its moment first; then all pause.
    std::vector<std::uint64_t> drawn;
    for (auto& w : ws) {
        drawn.push_back(w.surface->PresentCount());
        w.surface->Show(true);
    }
    for (std::size_t k = 0; k < ws.size(); ++k)
        ws[k].surface->WaitForPresentCount(drawn[k] + 1, std::chrono::seconds(20));
    for (auto& w : ws)
        KLYVS_PlAY_Pause(w.port, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    c0 = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("16 paused windows: %.0f%% of one core\n", (CpuSeconds() - c0) / 3 * 100);

    for (auto& w : ws) {
        KLYVS_PlAY_CloseFile(w.port);
        KLYVS_PlAY_Destory(w.port);
        kv::SurfaceRegistry::Instance().Unregister(w.id);
    }
    KLYVS_PlAY_UnInit();
    std::filesystem::remove_all(dir);
    return 0;
}
