// The area open and close workers and the delete worker: what they open and close, that a close
// or a delete stops a running open worker first, and that a delete never deadlocks with them
// or with a thread waiting for the device-event lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "TreeTestHost.h"
#include "devicetree/DeviceTreeCommands.h"
#include "devicetree/TreeWorkers.h"

namespace {

using kvtest::Eventually;
using kvtest::TreeTestHost;

// A device whose StartRealPlay waits at a gate the test opens channel by channel.
class GatedDevice : public kvtest::ScriptedDevice {
public:
    GatedDevice() : ScriptedDevice(2) {}
    int StartRealPlay(int ch, kv::SurfaceId w, int flag, int stream) override {
        std::unique_lock<std::mutex> l(m);
        ++waiting;
        ++entered;
        cv.notify_all();
        cv.wait(l, [this] { return open > 0; });
        --open;
        --waiting;
        l.unlock();
        return ScriptedDevice::StartRealPlay(ch, w, flag, stream);
    }
    void Let(int n) {
        std::lock_guard<std::mutex> l(m);
        open += n;
        cv.notify_all();
    }
    bool Waiting() {
        std::lock_guard<std::mutex> l(m);
        return waiting > 0;
    }
    int Entered() {
        std::lock_guard<std::mutex> l(m);
        return entered;
    }
    std::mutex m;
    std::condition_variable cv;
    int open = 0;
    int waiting = 0;
    int entered = 0;
};

// A stalled device: StopRealPlay waits until the test lets it answer.
class StalledDevice : public kvtest::ScriptedDevice {
public:
    StalledDevice() : ScriptedDevice(2) {}
    int StopRealPlay(int ch) override {
        std::unique_lock<std::mutex> l(m);
        stopping = true;
        cv.notify_all();
        cv.wait(l, [this] { return answer; });
        l.unlock();
        return ScriptedDevice::StopRealPlay(ch);
    }
    void Answer() {
        std::lock_guard<std::mutex> l(m);
        answer = true;
        cv.notify_all();
    }
    bool Stopping() {
        std::lock_guard<std::mutex> l(m);
        return stopping;
    }
    std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    bool answer = false;
};

_stTreeNodeInfo* Area(_stTreeNodeInfo* parent, const char* name) {
    return parent->AppendChild(std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, name));
}

TEST(TreeWorkersTest, OpenWorkerOpensLoggedInDevicesUntilTheWindowsRunOut) {
    TreeTestHost host;
    _stTreeNodeInfo* area = Area(host.tree.root.get(), "area");
    auto* filler = host.AddDevice(host.tree.root.get(), 2, 1, 50);
    // 124 windows in use, 4 free: the first device's four channels open, the second's do not.
    for (int w = 0; w < 124; ++w)
        host.windowSlots.Assign(w + 4, filler, 0);
    auto* first = host.AddDevice(area, 2, 4, 7);
    auto* offline = host.AddDevice(Area(area, "inner"), 2, 2, 8);
    offline->SetLoggedIn(0);
    auto* second = host.AddDevice(area, 2, 4, 9);
    first->SetSoftVersion("040");  // old device: main stream whatever was asked
    second->SetSoftVersion("048");
    kv::TreeWorkers workers(host);
    ASSERT_TRUE(workers.StartOpen(kv::CollectAreaDevices(host.tree, area), 1));
    ASSERT_TRUE(Eventually([&] { return !workers.OpenRunning(); }));
    EXPECT_EQ(first->Plays().size(), 4u);
    EXPECT_EQ(first->Stored().GetChannelStream(3), 0);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(host.windowSlots.Get(ch).device, first) << ch;
    EXPECT_TRUE(offline->Plays().empty());
    EXPECT_TRUE(second->Plays().empty());
    EXPECT_EQ(host.trySaves.load(), 1);
    EXPECT_EQ(workers.LastStream(), 1);

    // The close worker stops what windows show and empties them.
    ASSERT_TRUE(workers.StartClose(kv::CollectAreaDevices(host.tree, area)));
    ASSERT_TRUE(Eventually([&] { return !workers.CloseRunning(); }));
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(host.windowSlots.Get(ch).device, nullptr);
        EXPECT_EQ(first->Stored().IsChannelPlaying(ch), 0);
    }
    EXPECT_EQ(host.trySaves.load(), 2);
}

TEST(TreeWorkersTest, CloseStopsARunningOpenWorkerAtItsNextChannelAndASecondStartIsIgnored) {
    TreeTestHost host;
    _stTreeNodeInfo* area = Area(host.tree.root.get(), "area");
    GatedDevice* dev = host.Place(std::make_unique<GatedDevice>(), area, 4, 7, "gated");

    kv::TreeWorkers workers(host);
    ASSERT_TRUE(workers.StartOpen(kv::CollectAreaDevices(host.tree, area), 0));
    ASSERT_TRUE(Eventually([&] { return dev->Waiting(); }));
    dev->Let(1);                                                   // channel 0 opens
    ASSERT_TRUE(Eventually([&] { return dev->Entered() == 2; }));  // inside channel 1
    EXPECT_FALSE(workers.StartOpen(kv::CollectAreaDevices(host.tree, area), 0));
    ASSERT_TRUE(workers.StartClose(kv::CollectAreaDevices(host.tree, area)));
    dev->Let(1);  // channel 1 finishes; the worker then stops instead of going on
    ASSERT_TRUE(Eventually([&] { return !workers.OpenRunning() && !workers.CloseRunning(); }));
    EXPECT_EQ(dev->Plays().size(), 2u);
    EXPECT_EQ(host.windowSlots.Get(0).device, nullptr);  // the close emptied what was opened
    EXPECT_EQ(host.windowSlots.Get(1).device, nullptr);
}

TEST(TreeWorkersTest, DeleteStopsAreaWorkersBeforeDevicesGoAndNeverDeadlocks) {
    TreeTestHost host;
    _stTreeNodeInfo* area = Area(host.tree.root.get(), "area");
    GatedDevice* dev = host.Place(std::make_unique<GatedDevice>(), area, 2, 7, "gated");
    auto* plain = host.AddDevice(area, 2, 1, 8);

    kv::TreeWorkers workers(host);
    ASSERT_TRUE(workers.StartOpen(kv::CollectAreaDevices(host.tree, area), 0));
    ASSERT_TRUE(Eventually([&] { return dev->Waiting(); }));
    // Another thread works under the device-event lock meanwhile, as the event thread does.
    std::atomic<bool> stop{false};
    std::thread events([&] {
        while (!stop.load()) {
            std::lock_guard<std::mutex> l(host.eventLock);
            (void)plain->GetStatus();
        }
    });
    std::atomic<bool> done{false};
    // Deleting a single device (not only an area) waits for the area worker too.
    workers.StartDelete(kv::FindDeviceNode(host, dev), [&] { done = true; });
    EXPECT_FALSE(workers.StartClose(kv::CollectAreaDevices(host.tree, area)));  // none while deleting
    dev->Let(1);
    ASSERT_TRUE(Eventually([&] { return done.load(); }));
    stop = true;
    events.join();
    EXPECT_EQ(host.devices.FindDevice(7), nullptr);
    EXPECT_EQ(host.devices.FindDevice(8), plain);
    EXPECT_EQ(host.windowSlots.FindChannelWindow(dev, 0), -1);
    EXPECT_FALSE(workers.OpenRunning());
    ASSERT_TRUE(Eventually([&] { return workers.DeletesRunning() == 0; }));
    const auto notes = host.Notes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "pause and wait"), notes.end());

    // Then the area with what is left; the tree keeps only the root.
    workers.StartDelete(area);
    EXPECT_TRUE(workers.WaitWorkers());
    EXPECT_EQ(host.devices.GetCount(), 0);
    EXPECT_EQ(host.tree.root->ChildCount(), 0);
}

// A thread that holds a device (as the view's record-mark timer and the control socket's state do)
// and then waits for the device-event lock: the delete must not hold that lock while it waits
// for the device's callbacks to end, or the two wait for each other for ever.
TEST(TreeWorkersTest, DeleteLetsAHolderOfTheDeviceTakeTheEventLockBeforeWaitingForIt) {
    TreeTestHost host;
    _stTreeNodeInfo* area = Area(host.tree.root.get(), "area");
    auto* dev = host.AddDevice(area, 2, 1, 7);
    kv::TreeWorkers workers(host);

    std::atomic<bool> held{false}, gotLock{false};
    std::thread holder([&] {
        CDevice::CallbackGuard guard = host.devices.FindDeviceGuarded(7);
        ASSERT_TRUE(guard);
        held = true;
        // Once the delete waits for the device's callbacks, the holder wants the lock; it gives up
        // (and lets go of the device) after a bounded time so that a failure cannot hang.
        ASSERT_TRUE(Eventually([&] { return guard->CallbacksClosing(); }));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            if (host.eventLock.try_lock()) {
                gotLock = true;
                (void)guard->GetStatus();
                host.eventLock.unlock();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ASSERT_TRUE(Eventually([&] { return held.load(); }));
    std::atomic<bool> done{false};
    workers.StartDelete(kv::FindDeviceNode(host, dev), [&] { done = true; });
    holder.join();
    EXPECT_TRUE(gotLock.load()) << "the delete held the device-event lock while waiting for the device";
    ASSERT_TRUE(Eventually([&] { return done.load(); }));
    EXPECT_EQ(host.devices.FindDevice(7), nullptr);
    EXPECT_TRUE(workers.WaitWorkers());
}

// While the delete waits for a stalled device to stop its channels, the device-event lock (the
// GUI's and the event thread's) is free: the device left the tree and the list under it.
TEST(TreeWorkersTest, DeletingAStalledDeviceLeavesTheEventLockFreeWhileItsChannelsStop) {
    TreeTestHost host;
    _stTreeNodeInfo* area = Area(host.tree.root.get(), "area");
    StalledDevice* dev = host.Place(std::make_unique<StalledDevice>(), area, 2, 7, "stalled");
    host.windowSlots.Assign(3, dev, 1);
    kv::TreeWorkers workers(host);
    std::atomic<bool> done{false};
    workers.StartDelete(kv::FindDeviceNode(host, dev), [&] { done = true; });
    ASSERT_TRUE(Eventually([&] { return dev->Stopping(); }));

    const auto took = kvtest::TimeToTake(host.eventLock, std::chrono::seconds(3));
    EXPECT_LT(took.count(), 200) << "the device-event lock was held while a device stopped its channels";
    EXPECT_EQ(host.devices.FindDevice(7), nullptr);
    EXPECT_EQ(host.windowSlots.Get(3).device, nullptr);
    dev->Answer();
    ASSERT_TRUE(Eventually([&] { return done.load(); }));
    EXPECT_TRUE(workers.WaitWorkers());
}

// The version and the number that the event thread sets (under the device-event lock) are read
// meanwhile by an area open (the old-device stream rule) and by a search of the list by number.
TEST(TreeWorkersTest, OpeningAndFindingDevicesWhileTheEventThreadSetsTheirVersionAndNumber) {
    TreeTestHost host;
    _stTreeNodeInfo* area = Area(host.tree.root.get(), "area");
    std::vector<kvtest::ScriptedDevice*> devices;
    for (int i = 0; i < 4; ++i)
        devices.push_back(host.AddDevice(area, 2, 4, 10 + i));
    std::atomic<bool> stop{false};
    std::thread events([&] {
        for (int round = 0; !stop.load(); ++round) {
            std::lock_guard<std::mutex> l(host.eventLock);
            for (kvtest::ScriptedDevice* d : devices) {
                d->SetSoftVersion(round % 2 ? "V1.047" : "V1.048");
                d->SetDevNumId(round % 2 ? "NUM-A" : "NUM-B");
            }
        }
    });
    kv::TreeWorkers workers(host);
    ASSERT_TRUE(workers.StartOpen(kv::CollectAreaDevices(host.tree, area), 1));
    for (int i = 0; i < 200; ++i)
        (void)host.devices.FindByDevNumIdGuarded(i % 2 ? "NUM-A" : "NUM-C");
    ASSERT_TRUE(Eventually([&] { return !workers.OpenRunning(); }));
    EXPECT_TRUE(workers.WaitWorkers());
    stop = true;
    events.join();
    for (kvtest::ScriptedDevice* d : devices)
        EXPECT_FALSE(d->Plays().empty());
}

}  // namespace
