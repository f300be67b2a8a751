// Figures of the recording reader and the play library on this machine:
//  1. opening a large recording file: the packet walk and the key-frame probe (MB/s);
//  2. seek latency to pictures in the middle of a GOP, and the cost of a frame step back;
//  3. AVI conversion throughput (remux, MB/s).
// Usage: bench_record_play [--mb N] [--gop N]
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "TestClips.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "player/playctrl/ClipConverter.h"
#include "player/playctrl/KLYPlayCtrl.h"
#include "player/playctrl/PlayTimeline.h"
#include "record/RecordFileReader.h"
#include "record/RecordFileWriter.h"
#include "record/support/RecordingFixture.h"

namespace {

using Steady = std::chrono::steady_clock;

double Ms(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A file of about `mb` megabytes: the clip over and over, with the A-law sound of a camera.
void WriteLargeFile(const std::string& path, int mb, const std::vector<kvtest::AccessUnit>& units) {
    kv::RecordFileWriter w;
    _stRecordFileHeader h;
    h.startTime = 1765000000;
    w.Open(path, h);
    const std::vector<std::uint8_t> sound(320, 0xD5);
    for (std::uint64_t i = 0; w.DataBytes() < static_cast<std::uint64_t>(mb) << 20; ++i) {
        const auto& u = units[i % units.size()];
        const auto t = static_cast<std::uint32_t>(h.startTime + i / 25);
        auto v = kvtest::VideoPacket(std::vector<std::uint8_t>(u.bytes.begin(), u.bytes.end()), t, u.key);
        w.AppendPacket(v.data(), v.size(), t);
        auto a = kvtest::AudioPacket(sound, t);
        w.AppendPacket(a.data(), a.size(), t);
    }
    w.Finalize(h.startTime + 3600);
}

}  // namespace

int main(int argc, char** argv) {
    int mb = 256, gop = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mb")) mb = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--gop")) gop = std::atoi(argv[i + 1]);
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("bench_record_play_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    kvtest::ClipSpec clip;
    clip.width = 704;
    clip.height = 576;
    clip.frames = 250;
    clip.gop = gop;
    const auto units = kvtest::MakeClip(clip);

    // 1. Opening.
    const std::string big = (dir / "big.H264").string();
    WriteLargeFile(big, mb, units);
    auto t0 = Steady::now();
    auto reader = kv::RecordFileReader::Open(big);
    auto t1 = Steady::now();
    const auto timeline = kv::PlayTimeline::Build(*reader);
    auto t2 = Steady::now();
    std::printf("open %d MB, %zu packets: walk %.1f ms (%.0f MB/s), key-frame probe %.1f ms\n", mb,
                reader->Packets().size(), Ms(t0, t1), mb / (Ms(t0, t1) / 1000.0), Ms(t1, t2));
    reader.reset();

    // 2. Seeking and stepping back in a real clip (704x576, H.264).
    const std::string rec = (dir / "clip.H264").string();
    kvtest::WriteRecording(rec, units, {});
    auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{704, 576});
    const kv::SurfaceId window = kv::SurfaceRegistry::Instance().Register(surface);
    const int port = KLYVS_PlAY_OpenFile(window, rec.c_str());
    double worst = 0, sum = 0;
    int seeks = 0;
    for (int s = 0; s < 10; ++s) {
        t0 = Steady::now();
        KLYVS_PlAY_SetPlayByTime(port, 1765000000 + static_cast<std::uint32_t>(s % 10), 0);
        const double ms = Ms(t0, Steady::now());
        worst = std::max(worst, ms);
        sum += ms;
        ++seeks;
    }
    std::printf("seek to a second's first picture (GOP %d): mean %.1f ms, worst %.1f ms\n", gop, sum / seeks,
                worst);
    KLYVS_PlAY_SetPlayByTime(port, 1765000009, 0);
    t0 = Steady::now();
    int backs = 0;
    while (backs < 60 && KLYVS_PlAY_OneByOneBack(port))
        ++backs;
    std::printf("frame step back: %.1f ms per step over %d steps\n", Ms(t0, Steady::now()) / backs, backs);
    KLYVS_PlAY_Destory(port);
    kv::SurfaceRegistry::Instance().Unregister(window);

    // 3. Conversion.
    t0 = Steady::now();
    std::string error;
    const bool ok = kv::ClipConverter::Convert({big, (dir / "big.avi").string(), 0, 100}, nullptr, &error);
    t1 = Steady::now();
    if (ok)
        std::printf("AVI conversion of %d MB: %.1f ms (%.0f MB/s)\n", mb, Ms(t0, t1),
                    mb / (Ms(t0, t1) / 1000.0));
    else
        std::printf("AVI conversion failed: %s\n", error.c_str());
    t0 = Steady::now();
    kv::ClipConverter::Convert({rec, (dir / "clip.avi").string(), 0, 100}, nullptr, &error);
    std::printf("AVI conversion of the 250-frame clip: %.1f ms\n", Ms(t0, Steady::now()));

    std::filesystem::remove_all(dir);
    return 0;
}
