// The GUI's command path to devices and the group file's background saver: one device's
// commands in order, other devices beside a stalled one, results on the GUI thread, commands
// for deleted devices dropped and answered, shut-downs that cancel and never hang, and a burst
// of save asks folded into one running and one pending save.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/CDeviceList.h"
#include "hub/DeviceCommandQueue.h"
#include "hub/GroupFileSaver.h"
#include "platform/GuiDispatcher.h"
#include "support/TestGate.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kWaitBound = 20s;

using kvtest::Gate;

// Its stream start stands still at a gate while the test holds the device "stalled".
class GatedDevice : public CDevice {
public:
    explicit GatedDevice(int id) { SetDeviceId(id); }
    int StartRealPlay(int ch, kv::SurfaceId, int, int) override {
        if (stalled) gate.Wait();
        return ch;
    }
    std::atomic<bool> stalled{false};
    Gate gate;
};

class DeviceCommandQueueTest : public ::testing::Test {
protected:
    DeviceCommandQueueTest() {
        for (int id : {1, 2, 3}) {
            auto d = std::make_unique<GatedDevice>(id);
            devices[id] = d.get();
            std::unique_ptr<CDevice> owned = std::move(d);
            list.AddDevice(owned);
        }
    }
    ~DeviceCommandQueueTest() override {
        for (auto& [id, d] : devices)
            if (list.FindDevice(id)) d->gate.Open();
        queue.Shutdown(kWaitBound);
    }
    // Posts a stream start of the channel; its result lands in `done` (on the GUI thread).
    void Start(int id, int channel) {
        queue.Post(
            id, [channel](CDevice& d) { return d.StartRealPlay(channel, 0, 0, 0); },
            [this, id](kv::CommandOutcome outcome, int result) {
                std::lock_guard<std::mutex> l(doneMutex);
                onGui = onGui && kv::OnGuiThread();
                done.push_back(std::to_string(id) + ":" + Word(outcome) + ":" + std::to_string(result));
            });
    }
    static std::string Word(kv::CommandOutcome o) {
        return o == kv::CommandOutcome::kDone       ? "done"
               : o == kv::CommandOutcome::kNoDevice ? "gone"
                                                    : "cancelled";
    }
    // Runs the GUI's event loop until the condition holds (bounded).
    template <class Pred>
    bool Pump(Pred pred) {
        const auto end = std::chrono::steady_clock::now() + kWaitBound;
        for (;;) {
            {
                std::lock_guard<std::mutex> l(doneMutex);
                if (pred()) return true;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            if (app)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            else
                std::this_thread::sleep_for(1ms);
        }
    }
    std::vector<std::string> Of(int id) const {
        std::vector<std::string> out;
        for (const auto& s : done)
            if (s.rfind(std::to_string(id) + ":", 0) == 0) out.push_back(s);
        return out;
    }

    int argc = 1;
    char arg0[8] = "test";
    char* argv[2] = {arg0, nullptr};
#if defined(__SANITIZE_THREAD__)
    // The uninstrumented Qt event queue hides its hand-over from ThreadSanitizer: without an
    // application the dispatcher runs results on the worker, which the test's lock covers.
    std::unique_ptr<QCoreApplication> app;
#else
    std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(argc, argv);
#endif
    CDeviceList list;
    std::map<int, GatedDevice*> devices;
    kv::DeviceCommandQueue queue{[this](int id) { return list.FindDeviceGuarded(id); }, 2};
    mutable std::mutex doneMutex;
    std::vector<std::string> done;
    bool onGui = true;
};

TEST_F(DeviceCommandQueueTest, OneDevicesCommandsKeepTheirOrderWhileOtherDevicesPassAStalledOne) {
    devices[1]->stalled = true;
    for (int c = 0; c < 4; ++c)
        Start(1, c);
    ASSERT_TRUE(devices[1]->gate.AwaitWaiter());
    for (int c = 0; c < 4; ++c) {
        Start(2, c);
        Start(3, c);
    }
    // Two workers: one stands in the stalled device, the other serves both other devices.
    ASSERT_TRUE(Pump([&] { return Of(2).size() == 4 && Of(3).size() == 4; }));
    EXPECT_TRUE(Of(1).empty());
    EXPECT_EQ(Of(2), (std::vector<std::string>{"2:done:0", "2:done:1", "2:done:2", "2:done:3"}));
    EXPECT_EQ(Of(3), (std::vector<std::string>{"3:done:0", "3:done:1", "3:done:2", "3:done:3"}));
    // The stalled command and the three behind it.
    EXPECT_TRUE(Pump([&] { return queue.Unfinished() == 4u; }));

    devices[1]->gate.Open();
    ASSERT_TRUE(Pump([&] { return Of(1).size() == 4; }));
    EXPECT_EQ(Of(1), (std::vector<std::string>{"1:done:0", "1:done:1", "1:done:2", "1:done:3"}));
    EXPECT_TRUE(onGui) << "results come back on the GUI thread";
    EXPECT_TRUE(Pump([&] { return queue.Unfinished() == 0u; }));
}

TEST_F(DeviceCommandQueueTest, ACommandForADeletedDeviceIsDroppedAndItsCallerTold) {
    // Deleted while an earlier command of it stands still: the later one finds it gone.
    devices[2]->stalled = true;
    Start(2, 7);
    ASSERT_TRUE(devices[2]->gate.AwaitWaiter());
    Start(2, 8);
    GatedDevice* stalled = devices[2];
    std::thread remover([&] { list.RemoveDeviceById(2); });
    // Out of the list (the removal then waits for the running command to let go of it).
    ASSERT_TRUE(Pump([&] { return list.FindDevice(2) == nullptr; }));
    stalled->gate.Open();
    remover.join();
    Start(99, 1);  // never listed
    ASSERT_TRUE(Pump([&] { return done.size() == 3; }));
    EXPECT_EQ(Of(2), (std::vector<std::string>{"2:done:7", "2:gone:0"}));
    EXPECT_EQ(Of(99), (std::vector<std::string>{"99:gone:0"}));
    EXPECT_FALSE(queue.Hold(2));
    EXPECT_TRUE(queue.Hold(1));
}

TEST_F(DeviceCommandQueueTest, ShutDownCancelsWaitingCommandsAndDoesNotWaitForAStalledDevice) {
    devices[1]->stalled = true;
    Start(1, 0);
    ASSERT_TRUE(devices[1]->gate.AwaitWaiter());
    Start(1, 1);
    Start(1, 2);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.Shutdown(50ms)) << "the stalled command still runs";
    EXPECT_LT(std::chrono::steady_clock::now() - begun, kWaitBound);
    Start(2, 3);  // after the shut-down
    ASSERT_TRUE(Pump([&] { return done.size() == 3; }));
    EXPECT_EQ(done, (std::vector<std::string>{"1:cancelled:0", "1:cancelled:0", "2:cancelled:0"}));
    // The stalled command ends when its device answers, and its caller hears of it.
    devices[1]->gate.Open();
    ASSERT_TRUE(Pump([&] { return done.size() == 4; }));
    EXPECT_EQ(done.back(), "1:done:0");
    EXPECT_TRUE(queue.Shutdown(kWaitBound));
}

TEST(GroupFileSaverTest, ABurstOfAsksCostsTheRunningSaveAndOneMoreAndTheShutDownWritesTheLast) {
    Gate gate;
    std::atomic<int> started{0};
    kv::GroupFileSaver saver([&] {
        if (started.fetch_add(1) == 0) gate.Wait();
    });
    saver.Request();
    ASSERT_TRUE(gate.AwaitWaiter());
    const auto begun = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        saver.Request();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s) << "an ask never waits for the save";
    gate.Open();
    // The shut-down writes the save still asked for, then ends.
    EXPECT_TRUE(saver.Flush(kWaitBound));
    EXPECT_EQ(saver.SavesDone(), 2);
    EXPECT_EQ(started.load(), 2);
    saver.Request();
    EXPECT_EQ(saver.SavesDone(), 2) << "nothing is saved after the shut-down";
}

TEST(GroupFileSaverTest, AShutDownDoesNotHangOnASaveThatStandsStill) {
    Gate gate;
    kv::GroupFileSaver saver([&] { gate.Wait(); });
    saver.Request();
    ASSERT_TRUE(gate.AwaitWaiter());
    EXPECT_FALSE(saver.Flush(50ms));
    gate.Open();
    EXPECT_TRUE(saver.Flush(kWaitBound));
}

}  // namespace
