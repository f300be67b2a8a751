// The per-packet path of the device core: what every stream packet costs on a vendor thread
// (guarded list lookup and a copy into the pre-record ring), and a recording's pre-record read.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "device/CDeviceList.h"
#include "wire/MediaPacket.h"

namespace {

class BenchDevice : public CDevice {
public:
    explicit BenchDevice(int id) {
        SetDeviceType(DEVICE_TYPE_XIONGMAI);
        SetDeviceId(id);
        Stored().SetChannelCount(16);
    }
};

std::vector<std::uint8_t> Packet(std::size_t payload, bool key) {
    std::vector<std::uint8_t> data(payload, 0x5A);
    std::vector<std::uint8_t> out(payload + 38);
    kv::BuildVideoPacket(_stFrameHeader::Video(0, key ? 7 : 1, static_cast<std::uint32_t>(payload), 0, 0), 0,
                         data, out);
    return out;
}

// One packet through the hub's data path: find the device under its guard, keep the packet.
void BM_DataPathPerPacket(benchmark::State& state) {
    CDeviceList list;
    for (int id = 0; id < 64; ++id) {
        std::unique_ptr<CDevice> d = std::make_unique<BenchDevice>(id);
        list.AddDevice(d);
    }
    const auto packet = Packet(static_cast<std::size_t>(state.range(0)), false);
    int id = 0;
    for (auto _ : state) {
        CDevice::CallbackGuard device = list.FindDeviceGuarded(id);
        device->PutPreRecordPacket(id % 16, packet.data(), static_cast<std::uint32_t>(packet.size()));
        id = (id + 1) % 64;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
    list.RemoveAll();
}
BENCHMARK(BM_DataPathPerPacket)->Arg(1024)->Arg(30 * 1024)->Arg(200 * 1024);

// A recording's start: the pre-record packets of one channel of a 16-channel device.
void BM_GetPreRecordData(benchmark::State& state) {
    BenchDevice device(1);
    for (int i = 0; i < 2000; ++i) {
        const auto p = Packet(4000, i % 25 == 0);
        device.PutPreRecordPacket(i % 16, p.data(), static_cast<std::uint32_t>(p.size()));
    }
    std::vector<std::uint8_t> out(2 * 1024 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(device.GetPreRecordData(3, out));
}
BENCHMARK(BM_GetPreRecordData);

}  // namespace

BENCHMARK_MAIN();
