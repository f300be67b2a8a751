// Vendor threads deliver stream data to many devices while devices are added and removed. A
// device must never be used after it is freed, and each removed device is logged out once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <unistd.h>

#include "FakeDevice.h"
#include "FakeHub.h"
#include "device/CDeviceList.h"
#include "device/DeviceDatFile.h"
#include "support/TestUtil.h"
#include "wire/MediaPacket.h"

namespace {

// What every device ever made went through, kept beyond the devices' lives.
struct Ledger {
    std::mutex mutex;
    std::set<int> alive;
    std::map<int, int> logouts;
    std::atomic<int> usedAfterFree{0};
    std::atomic<std::uint64_t> frames{0};

    bool Alive(int id) {
        std::lock_guard l(mutex);
        return alive.count(id) > 0;
    }
};

// A stand-in vendor SDK: sessions map to device tokens; its stream threads pick a session, let
// go of the SDK lock and only then call back, as a real SDK's threads do.
class SimSdk {
public:
    int Open(CDevice::CallbackToken token) {
        std::lock_guard l(mutex_);
        sessions_[++next_] = token;
        return next_;
    }
    void Close(int session) {
        std::lock_guard l(mutex_);
        sessions_.erase(session);
    }
    bool Pick(std::mt19937& rng, CDevice::CallbackToken& token) {
        std::lock_guard l(mutex_);
        if (sessions_.empty()) return false;
        auto it = sessions_.begin();
        std::advance(it, static_cast<long>(rng() % sessions_.size()));
        token = it->second;
        return true;
    }

private:
    std::mutex mutex_;
    std::map<int, CDevice::CallbackToken> sessions_;
    int next_ = 0;
};

class StressDevice : public CDevice {
public:
    StressDevice(int id, SimSdk& sdk, Ledger& ledger) : sdk_(sdk), ledger_(ledger) {
        SetDeviceType(DEVICE_TYPE_XIONGMAI);
        SetDeviceId(id);
        Stored().SetChannelCount(4);
        std::lock_guard l(ledger_.mutex);
        ledger_.alive.insert(id);
    }
    ~StressDevice() override {
        QuiesceCallbacks();
        std::lock_guard l(ledger_.mutex);
        ledger_.alive.erase(GetDeviceId());
    }
    int Login() override {
        session_ = sdk_.Open(GetCallbackToken());
        SetLoggedIn(1);
        return 1;
    }
    int Logout(int flag) override {
        sdk_.Close(session_);
        SetLoggedIn(0);
        std::lock_guard l(ledger_.mutex);
        if (flag == 1) ++ledger_.logouts[GetDeviceId()];
        return 1;
    }

    // The family's stream callback: user value = the device's token.
    static void OnFrame(CDevice::CallbackToken token, std::uint8_t channel, std::uint32_t serial) {
        CDevice::CallbackGuard guard = CDevice::GuardCallback(token);
        if (!guard) return;
        auto* self = static_cast<StressDevice*>(guard.get());
        if (!self->ledger_.Alive(self->GetDeviceId())) ++self->ledger_.usedAfterFree;
        std::uint8_t payload[64];
        for (std::size_t i = 0; i < sizeof payload; ++i)
            payload[i] = static_cast<std::uint8_t>(serial + i);
        auto& buffer = self->buffers_.at(channel);
        const std::size_t n = kv::BuildVideoPacket(
            _stFrameHeader::Video(channel, serial % 10 == 0 ? 7 : 1, sizeof payload, serial, 0), serial,
            payload, buffer);
        std::this_thread::yield();  // widen the window in which removal may begin
        self->EmitData(channel, kv::kDataKindVideo, kv::kDataKind2, buffer.data(),
                       static_cast<std::uint32_t>(n));
        ++self->ledger_.frames;
    }

private:
    SimSdk& sdk_;
    Ledger& ledger_;
    int session_ = 0;
    // One packet buffer per channel: the SDK's stream threads of different channels overlap.
    std::array<std::array<std::uint8_t, 128>, 4> buffers_{};
};

TEST(DeviceStress, RemovalNeverFreesADeviceUnderAVendorThread) {
    Ledger ledger;
    SimSdk sdk;
    CDeviceList list;
    kvtest::FakeHub hub(&list, false);

    std::atomic<bool> stop{false};
    std::vector<std::thread> vendors;
    for (int t = 0; t < 4; ++t) {
        vendors.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t) + 1);
            std::uint32_t serial = 0;
            while (!stop) {
                CDevice::CallbackToken token;
                if (!sdk.Pick(rng, token)) {
                    std::this_thread::yield();
                    continue;
                }
                // One stream thread per channel, as the SDKs run them.
                StressDevice::OnFrame(token, static_cast<std::uint8_t>(t), ++serial);
            }
        });
    }

    std::mt19937 rng(99);
    std::atomic<int> nextId{1};
    std::atomic<int> removed{0};
    std::thread remover([&] {
        std::mt19937 r(7);
        while (!stop) {
            // Two threads remove at random: they remove by id, since a pointer one of them
            // holds may already have been freed by the other.
            if (list.GetCount() > 8) {
                removed +=
                    list.RemoveDeviceById(1 + static_cast<int>(r() % static_cast<unsigned>(nextId.load())));
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (int round = 0; round < 1000; ++round) {
        auto device = std::make_unique<StressDevice>(nextId++, sdk, ledger);
        hub.Attach(*device);
        device->Login();
        std::unique_ptr<CDevice> owned = std::move(device);
        list.AddDevice(owned);
        if (round % 3 == 0 && list.GetCount() > 0)
            removed +=
                list.RemoveDeviceById(1 + static_cast<int>(rng() % static_cast<unsigned>(nextId.load())));
    }
    // Let the vendor threads keep going over the survivors for a while.
    const std::uint64_t target = ledger.frames + 2000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ledger.frames < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GE(ledger.frames, target) << "the vendor threads stalled";
    stop = true;
    remover.join();
    list.RemoveAll();
    for (auto& v : vendors)
        v.join();

    EXPECT_EQ(ledger.usedAfterFree, 0);
    EXPECT_TRUE(ledger.alive.empty());
    EXPECT_GT(removed.load(), 0);
    ASSERT_EQ(ledger.logouts.size(), static_cast<std::size_t>(nextId - 1));
    for (const auto& [id, count] : ledger.logouts)
        EXPECT_EQ(count, 1) << "device " << id;
    EXPECT_GT(hub.PacketCount(), 0u);
}

// The hub saves "device.dat" on its own thread while other threads add and remove devices: a
// device taken out of the list during the walk must not be freed while its entry is written.
TEST(DeviceStress, SavingTheDeviceFileWhileDevicesAreRemoved) {
    // A memory file system keeps each save's fsync short, so that many walks meet the churn.
    const bool shm = ::access("/dev/shm", W_OK) == 0;
    kvtest::ScopedEnv tmp("TMPDIR", shm ? std::optional<std::string>("/dev/shm") : std::nullopt);
    kvtest::TempDir dir;
    const std::string path = (dir / "device.dat").string();
    CDeviceList list;
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::atomic<int> failedSaves{0};
    std::thread saver([&] {
        while (!stop) {
            if (kv::DeviceDatFile::Save(list, path))
                ++saves;
            else
                ++failedSaves;
        }
    });
    // Churn until many saves have walked the changing list.
    std::mt19937 rng(5);
    std::vector<int> listed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int id = 1; id <= 3000 || (saves < 3000 && std::chrono::steady_clock::now() < deadline); ++id) {
        auto device = std::make_unique<kvtest::FakeDevice>(DEVICE_TYPE_KLY, "kly", nullptr, true);
        device->SetDeviceId(id);
        device->Stored().SetName("stress");
        std::unique_ptr<CDevice> owned = std::move(device);
        list.AddDevice(owned);
        listed.push_back(id);
        if (listed.size() > 6) {
            const std::size_t pick = rng() % listed.size();
            EXPECT_EQ(list.RemoveDeviceById(listed[pick]), 1);
            listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(pick));
        }
    }
    stop = true;
    saver.join();
    list.RemoveAll();
    // On a slow machine fewer saves meet the churn; the sanitizers judge each one that does.
    EXPECT_GT(saves.load(), 0);
    EXPECT_EQ(failedSaves.load(), 0);
    const std::string bytes = kvtest::ReadFile(path);
    EXPECT_EQ(bytes.size() % kv::DeviceDatEntry::kSize, 0u);
}

}  // namespace
