// The device list: ownership, lookups and the removal path with its callback barrier.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "FakeDevice.h"
#include "FakeHub.h"
#include "device/CDeviceList.h"
#include "device/CMyAutoLock.h"
#include "device/DeviceDatFile.h"
#include "support/TestUtil.h"
#include "wire/MediaPacket.h"

namespace {

using kvtest::DeviceJournal;
using kvtest::FakeDevice;

// Builds FakeDevice objects of the KLY family, each named by a tag and optionally writing to a
// shared journal, hands them to a CDeviceList, and checks what the list owns, finds, walks and
// removes. Removal is traced through the journal's event order and through callback guards: a
// removed device leaves the list, refuses new guards, and is logged out and destroyed only after
// every held guard is released. Eventually polls a predicate for up to ten seconds so cross-thread
// steps are awaited without fixed sleeps. The last test saves the list to a device.dat file and
// parses it back.
std::unique_ptr<CDevice> MakeDevice(int id, const std::string& tag,
                                    std::shared_ptr<DeviceJournal> journal = nullptr) {
    auto d = std::make_unique<FakeDevice>(DEVICE_TYPE_KLY, tag, std::move(journal));
    d->SetDeviceId(id);
    return d;
}

// Waits (bounded, without a fixed sleep) until the condition holds.
template <class Pred>
bool Eventually(Pred pred) {
    // The deadline is fixed once on entry, so the wait is bounded at ten seconds however often
    // pred is checked; steady_clock is not moved by wall-clock changes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(CMyLock, IsReentrantAndScoped) {
    CMyLock lock;
    {
        CMyAutoLock outer(lock);
        CMyAutoLock inner(lock);  // the list's operations may nest
    }
    std::atomic<bool> taken{false};
    // This thread can take the lock only if both nested holds above were released; a leaked hold
    // would hang the join.
    std::thread other([&] {
        CMyAutoLock l(lock);
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(CDeviceList, AddFindAndDuplicates) {
    CDeviceList list;
    std::unique_ptr<CDevice> none;
    // An empty pointer answers 0 and nothing is listed.
    EXPECT_EQ(list.AddDevice(none), 0);

    auto first = MakeDevice(5, "first");
    CDevice* firstPtr = first.get();
    EXPECT_EQ(list.AddDevice(first), 1);
    EXPECT_EQ(first, nullptr) << "the list took the device";

    auto second = MakeDevice(5, "second");
    // A second device with id 5 still answers 1 but is not taken: the count stays 1 and FindDevice
    // keeps returning the first one.
    EXPECT_EQ(list.AddDevice(second), 1);
    ASSERT_NE(second, nullptr) << "a duplicate stays with the caller";
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.FindDevice(5), firstPtr);
    EXPECT_EQ(list.FindDevice(6), nullptr);
}

TEST(CDeviceList, GetAtWalksEveryDeviceOnce) {
    CDeviceList list;
    for (int id : {30, 10, 20}) {
        auto d = MakeDevice(id, "d");
        list.AddDevice(d);
    }
    // GetAt is bounded on both sides: -1 and an index equal to the count both answer null.
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.GetAt(list.GetCount()), nullptr);
    std::vector<int> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        ids.push_back(list.GetAt(i)->GetDeviceId());
    // Sorting keeps the check independent of the order GetAt returns devices in.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{10, 20, 30}));
    // The held form finds the same devices and nothing out of range.
    EXPECT_FALSE(list.GetAtGuarded(-1));
    EXPECT_FALSE(list.GetAtGuarded(list.GetCount()));
    for (int i = 0; i < list.GetCount(); ++i)
        EXPECT_EQ(list.GetAtGuarded(i).get(), list.GetAt(i));
}

// A walk for code that only looks devices up: each listed device once, in id order, visited
// outside the list's lock, so a visit may wait for another thread that changes the list.
TEST(CDeviceList, ForEachDeviceVisitsTheListedDevicesOutsideTheListsLock) {
    CDeviceList list;
    for (int id : {30, 10, 20}) {
        auto d = MakeDevice(id, "d");
        list.AddDevice(d);
    }
    std::vector<int> visited;
    std::atomic<bool> removed{false};
    std::thread remover;
    // Ids are visited 10, 20, 30; while visiting 10, another thread removes 20 and this visit
    // waits for it, which could only finish if the walk did not hold the list's lock.
    list.ForEachDevice([&](CDevice& device) {
        visited.push_back(device.GetDeviceId());
        if (device.GetDeviceId() != 10) return;
        // Under the list's lock this removal would wait for the walk to end.
        remover = std::thread([&] { removed = list.RemoveDeviceById(20) == 1; });
        EXPECT_TRUE(Eventually([&] { return removed.load(); })) << "the removal waited for the list's lock";
    });
    // The remover captures the list and flag by reference, so it is joined here, after the walk
    // has returned.
    remover.join();
    EXPECT_EQ(visited, (std::vector<int>{10, 30})) << "a device removed during the walk is not visited";

    CDeviceList empty;
    int visits = 0;
    // A walk over an empty list calls the visitor zero times.
    empty.ForEachDevice([&](CDevice&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

TEST(CDeviceList, FindByDevNumIdIsExact) {
    CDeviceList list;
    auto a = MakeDevice(1, "a");
    a->SetDevNumId("ABC-001");
    CDevice* aPtr = a.get();
    list.AddDevice(a);
    auto b = MakeDevice(2, "b");
    b->SetDevNumId("ABC-0011");
    list.AddDevice(b);
    EXPECT_EQ(list.FindByDevNumId("ABC-001"), aPtr);
    // The lookup is exact: a different case, a shorter prefix or a null text all find nothing, and
    // "ABC-001" does not match "ABC-0011".
    EXPECT_EQ(list.FindByDevNumId("abc-001"), nullptr);
    EXPECT_EQ(list.FindByDevNumId("ABC-00"), nullptr);
    EXPECT_EQ(list.FindByDevNumId(nullptr), nullptr);
}

TEST(CDeviceList, RemoveShutsTheDeviceDownInOrderWithCallbacksGone) {
    auto journal = std::make_shared<DeviceJournal>();
    kvtest::FakeHub hub;
    CDeviceList list;
    auto d = MakeDevice(9, "cam", journal);
    hub.Attach(*d);
    CDevice* ptr = d.get();
    list.AddDevice(d);

    // A null device answers 0 without touching the list.
    EXPECT_EQ(list.RemoveDevice(nullptr), 0);
    EXPECT_EQ(list.RemoveDevice(ptr), 1);
    EXPECT_EQ(list.GetCount(), 0);
    // Removal stops talk, stops live play on channel 0, logs out with 1, then destroys the device,
    // in that order.
    EXPECT_EQ(journal->Events("cam"),
              (std::vector<std::string>{"StopTalk", "StopRealPlay(0)", "Logout(1)", "destroyed"}));
    // Zero messages at the hub means callbacks were closed before the shutdown steps ran.
    EXPECT_EQ(hub.MessageCount(), 0u) << "the message sent during StopTalk reached the hub";
}

TEST(CDeviceList, RemoveByAnUnlistedObjectWithAListedId) {
    auto journal = std::make_shared<DeviceJournal>();
    CDeviceList list;
    auto listed = MakeDevice(4, "listed", journal);
    list.AddDevice(listed);
    auto stranger = MakeDevice(4, "stranger", journal);
    // Removal goes by id: the unlisted stranger shares id 4, so the listed device is logged out
    // and destroyed while the stranger is not logged out.
    EXPECT_EQ(list.RemoveDevice(stranger.get()), 1);
    EXPECT_TRUE(journal->Destroyed("listed"));
    EXPECT_EQ(journal->Count("listed", "Logout(1)"), 1);
    EXPECT_EQ(journal->Count("stranger", "Logout(1)"), 0);
    EXPECT_EQ(list.RemoveDevice(stranger.get()), 0) << "nothing listed under 4 any more";
}

TEST(CDeviceList, RemoveAllLogsEveryDeviceOutOnce) {
    auto journal = std::make_shared<DeviceJournal>();
    CDeviceList list;
    for (int id = 0; id < 6; ++id) {
        auto d = MakeDevice(id, "d" + std::to_string(id), journal);
        list.AddDevice(d);
    }
    // RemoveAll answers 1 on a full list and again on the empty one, and each device is logged out
    // only once.
    EXPECT_EQ(list.RemoveAll(), 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.RemoveAll(), 1);
    for (int id = 0; id < 6; ++id) {
        EXPECT_EQ(journal->Count("d" + std::to_string(id), "Logout(1)"), 1) << id;
        EXPECT_TRUE(journal->Destroyed("d" + std::to_string(id))) << id;
    }
}

TEST(CDeviceList, DestructionShutsDownWhatIsStillListed) {
    auto journal = std::make_shared<DeviceJournal>();
    {
        // The list's destructor alone must log out and destroy what it still holds.
        CDeviceList list;
        auto d = MakeDevice(1, "left", journal);
        list.AddDevice(d);
    }
    EXPECT_EQ(journal->Count("left", "Logout(1)"), 1);
    EXPECT_TRUE(journal->Destroyed("left"));
}

TEST(CDeviceList, RemovalWaitsForACallbackInProgress) {
    auto journal = std::make_shared<DeviceJournal>();
    CDeviceList list;
    auto d = MakeDevice(3, "busy", journal);
    CDevice* ptr = d.get();
    list.AddDevice(d);

    // This guard stands in for a vendor thread inside a callback; while it lives, RemoveDevice on
    // the other thread cannot finish.
    CDevice::CallbackGuard inCallback = list.FindDeviceGuarded(3);
    ASSERT_TRUE(inCallback);
    std::thread remover([&] { list.RemoveDevice(ptr); });
    // The device has left the list and refuses new callbacks, but is not shut down yet.
    ASSERT_TRUE(Eventually([&] { return ptr->CallbacksClosing(); }));
    EXPECT_EQ(list.FindDevice(3), nullptr);
    EXPECT_FALSE(list.FindDeviceGuarded(3));
    EXPECT_FALSE(CDevice::GuardCallback(ptr->GetCallbackToken()));
    EXPECT_EQ(journal->Count("busy", "Logout(1)"), 0);
    EXPECT_FALSE(journal->Destroyed("busy"));

    // Dropping the last guard lets the blocked removal go on to logout and destruction.
    inCallback = CDevice::CallbackGuard();  // the vendor thread returns
    remover.join();
    EXPECT_EQ(journal->Count("busy", "Logout(1)"), 1);
    EXPECT_TRUE(journal->Destroyed("busy"));
}

TEST(CDeviceList, HubDataCallbackFeedsTheListedDevicesRing) {
    CDeviceList list;
    // The hub is given the list so its static data callback can look devices up by id.
    kvtest::FakeHub hub(&list);
    auto d = MakeDevice(8, "cam");
    CDevice* ptr = d.get();
    hub.Attach(*d);
    list.AddDevice(d);
    std::vector<std::uint8_t> packet(50, 0);
    // The packet starts with the video magic and byte 10 marks a key frame, so the channel's
    // pre-record ring keeps all 50 bytes.
    std::copy(kv::MediaPacketLayout::kVideoMagic.begin(), kv::MediaPacketLayout::kVideoMagic.end(),
              packet.begin());
    packet[10] = 7;  // key frame
    ptr->EmitData(2, 0xE0, 0x19, packet.data(), 50);
    std::vector<std::uint8_t> out(1024);
    EXPECT_EQ(ptr->GetPreRecordData(2, out), 50u);
    // Id 99 is not listed, so the hub's callback finds no device and counts one miss.
    kvtest::FakeHub::DataCallback(99, 0, 0, 0, packet.data(), 50, &hub);
    EXPECT_EQ(hub.Misses(), 1u);
}

}  // namespace

namespace {

// Two devices built with true as the fourth constructor argument store an entry, and the third
// does not, so two entries are parsed back; the first entry carries the id of the list's first
// device, each saved password is all zeros though the devices hold one, and the file is readable
// and writable by its owner only.
TEST(DeviceDatSave, WritesEveryStoringDeviceInListOrderPrivately) {
    kvtest::TempDir dir;
    const std::string path = (dir / "device.dat").string();
    CDeviceList list;
    for (int id : {2, 1}) {
        auto d = std::make_unique<FakeDevice>(DEVICE_TYPE_KLY, "kly", nullptr, true);
        d->SetDeviceId(id);
        d->Stored().SetPassword("hunter2");
        d->Stored().SetName(id == 1 ? "one" : "two");
        std::unique_ptr<CDevice> owned = std::move(d);
        list.AddDevice(owned);
    }
    auto other = MakeDevice(3, "hik");  // a family without an entry
    list.AddDevice(other);
    ASSERT_TRUE(kv::DeviceDatFile::Save(list, path));

    const std::string bytes = kvtest::ReadFile(path);
    const auto parsed =
        kv::DeviceDatFile::Parse({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_FALSE(parsed.truncated);
    EXPECT_EQ(parsed.entries[0].record.deviceId, list.GetAt(0)->GetDeviceId());
    for (const auto& e : parsed.entries)
        for (char c : e.record.password)
            EXPECT_EQ(c, 0);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A save into a folder that does not exist answers false and leaves the earlier file's bytes
    // as they were.
    EXPECT_FALSE(kv::DeviceDatFile::Save(list, (dir / "no-such-folder" / "device.dat").string()));
    EXPECT_EQ(kvtest::ReadFile(path), bytes) << "a failed save elsewhere leaves the file";
}

}  // namespace
