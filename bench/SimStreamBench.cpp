// How much live media the device simulator and its client carry over loopback: N channels
// played as fast as the pacing allows (speed factor 1000), for a fixed wall time. Prints
// access units and megabytes per second delivered to the client callbacks, and the
// pushes the client had to drop.
//
//   bench_sim_stream [CLIP] [CHANNELS] [SECONDS]
#include "sdk/sim/SimClient.h"
#include "sdk/sim/SimServer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
    using namespace kv::sim;
    std::filesystem::path clip = argc > 1 ? argv[1] : "bin/clips/d1.h264";
    int channels = argc > 2 ? std::atoi(argv[2]) : 32;
    double seconds = argc > 3 ? std::atof(argv[3]) : 3.0;
    if (!std::filesystem::exists(clip) || channels < 1 || channels > 64) {
        std::fprintf(stderr, "usage: bench_sim_stream [CLIP] [CHANNELS 1-64] [SECONDS]\n");
        return 2;
    }
    DeviceConfig d;
    d.name = "bench";
    d.family = 1;
    d.password = "x";
    d.channels = static_cast<uint16_t>(channels);
    d.mainStreams.assign(d.channels, StreamConfig{clip.filename().string(), 25});
    d.subStreams = d.mainStreams;
    WorldConfig w;
    w.devices = {d};
    SimServerOptions o;
    o.speed = 1000;
    o.freePorts = true;
    o.clipDir = clip.parent_path();
    SimServer server(w, o);
    std::string err;
    if (!server.Start(&err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::atomic<uint64_t> units{0}, bytes{0};
    SimClient c;
    SimClient::Handlers h;
    h.onStream = [&](const StreamData& sd) {
        ++units;
        bytes += sd.data.size();
    };
    c.SetHandlers(h);
    auto ep = server.Endpoint("bench");
    if (c.Connect(ep->address, ep->controlPort) != Status::Ok ||
        c.Login(1, "admin", "x", nullptr) != Status::Ok)
        return 1;
    for (int ch = 0; ch < channels; ++ch)
        c.StartStream(static_cast<uint8_t>(ch), StreamKind::Main, false, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double el = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    uint64_t u = units.load(), b = bytes.load();
    c.Close();
    server.Stop();
    std::printf("channels %d: %.0f access units/s, %.1f MB/s delivered, %llu pushes dropped\n", channels,
                u / el, b / el / 1e6, static_cast<unsigned long long>(c.DroppedPushes()));
    std::printf("real-time need at 25 fps: %d access units/s\n", channels * 25);
    return 0;
}
