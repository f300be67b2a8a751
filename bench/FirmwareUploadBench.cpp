// Time of a firmware upgrade through the upgrade object, the device command path and the maker's
// library against the in-process simulator, with the device's answer to each request delayed.
//   bench_firmware_upload [MiB] [latency ms ...]    (default: 16 MiB at 0, 2 and 20 ms)
// Each piece waits for its answer before the next one goes out, so the time is about
// pieces x (latency + round trip); the event loop's longest gap is printed beside it.
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/kly/CKlyDevice.h"
#include "device/kly/CKlyLibrary.h"
#include "device/kly/KlyFamily.h"
#include "deviceconfig/FirmwareUpgrade.h"
#include "hub/DeviceCommandQueue.h"
#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "sdk/sim/SimServer.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // strtoul gives 0 for a non-numeric argument, which writes an empty file.
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    std::vector<int> latencies;
    // Every argument after the size is one latency in milliseconds, and each gets its own run.
    for (int i = 2; i < argc; ++i)
        latencies.push_back(std::atoi(argv[i]));
    if (latencies.empty()) latencies = {0, 2, 20};
    kv::RegisterKlyFamily();

    const auto file = std::filesystem::temp_directory_path() / "kv-bench-firmware.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        // Each 1 MiB block holds the low byte of i*131, and the same block is written mib times.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131);
        for (std::size_t i = 0; i < mib; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

    kv::sim::WorldConfig world;
    kv::sim::DeviceConfig dvr;
    dvr.name = "dvr";
    // One single-channel device on loopback; its default user and password are reused for the
    // login below.
    dvr.family = 1;
    dvr.channels = 1;
    dvr.address = "127.0.0.1";
    world.devices.push_back(dvr);
    kv::sim::SimServerOptions opt;
    opt.freePorts = true;
    kv::sim::SimServer server(world, opt);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    KlyKitOptions options;
    // The 10 s reply timeout is well above every default latency.
    options.timeouts.reply = 10s;
    options.audioOutput = "null";
    options.audioInput = "null";
    KlyDecodeKit kit(options);
    CKlyLibrary lib(kit);
    lib.Init();
    const auto ep = server.Endpoint("dvr");
    auto device = std::make_shared<CKlyDevice>(kit);
    device->SetDeviceId(1);
    device->Stored().SetChannelCount(1);
    device->Stored().SetAddress(ep->address.c_str());
    device->Stored().SetAddress2(ep->address.c_str());
    device->Stored().SetControlPort(ep->controlPort);
    device->Stored().SetMediaPort(ep->mediaPort);
    device->Stored().SetUserName(dvr.user.c_str());
    device->Stored().SetPassword(dvr.password.c_str());
    if (device->Login() != 1) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    // The guard lookup returns an empty guard for any id, because the device is handed straight to
    // PostOwned by the upgrade's post function.
    kv::DeviceCommandQueue queue([](int) { return CDevice::CallbackGuard{}; }, 1);
    // The upgrade sends its work and its completion through the queue, always on this one shared
    // device.
    kv::FirmwareUpgrade upgrade(
        [&](auto work, auto done) { queue.PostOwned(device, std::move(work), std::move(done)); });
    upgrade.SetSettleTime(0ms);

    // The piece count is rounded up: 16 MiB = 16777216 bytes gives (16777216 + 999) / 1000 = 16778
    // pieces.
    std::printf("%zu MiB, %zu pieces of 1000 bytes\n", mib, (mib * (1u << 20) + 999) / 1000);
    for (const int latency : latencies) {
        server.SetFirmwareLatency("dvr", std::chrono::milliseconds(latency));
        bool ended = false, ok = false;
        Clock::time_point uploaded{};
        auto c1 = QObject::connect(&upgrade, &kv::FirmwareUpgrade::Progress, [&](int, int max) {
            // Only the first Progress report with max 300 is recorded; the printed time runs from
            // Start to that moment, not to Ended.
            if (max == 300 && uploaded == Clock::time_point{}) uploaded = Clock::now();
        });
        auto c2 = QObject::connect(&upgrade, &kv::FirmwareUpgrade::Ended, [&](bool r, const QString&) {
            ended = true;
            ok = r;
        });
        QTimer tick;
        // A 5 ms tick; the largest gap between two ticks shows the longest time the event loop was
        // held up during the upgrade.
        tick.setInterval(5);
        auto last = Clock::now();
        auto longest = Clock::duration::zero();
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        const auto start = Clock::now();
        upgrade.Start(QString::fromStdString(file.string()));
        // Events are pumped, up to 50 ms per wait, until the Ended handler sets the flag.
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        tick.stop();
        QObject::disconnect(c1);
        // Both handlers capture this iteration's locals by reference, so they are disconnected
        // before those locals go out of scope.
        QObject::disconnect(c2);
        const double seconds = std::chrono::duration<double>(uploaded - start).count();
        std::printf(
            "latency %2d ms: %s in %.2f s (%.2f MB/s), event loop's longest gap %lld ms\n", latency,
            ok ? "uploaded" : "FAILED", seconds, mib * 1.048576 / seconds,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    }
    // The queue is shut down before logout, library cleanup and simulator stop, so no queued work
    // runs against a logged-out device.
    queue.Shutdown(5s);
    device->Logout(1);
    lib.Cleanup();
    server.Stop();
    std::filesystem::remove(file);
    return 0;
}
