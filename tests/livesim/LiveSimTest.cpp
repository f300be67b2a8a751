// The live-video families against the device simulator, through their library stand-ins: live
// video of two devices drawn and delivered by channel, alarms reaching the device that raised
// them, a lost connection reported and repaired (by the family's own reopening or by the next
// login), the LAN search and the network change of each found camera, and a device removed
// while its frames arrive. Where a family behaves otherwise, its parameter says so and the
// scenario checks what the family does instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>

#include "FakeHub.h"
#include "LiveFamily.h"
#include "VendorSimTest.h"
#include "VendorTestKit.h"
#include "device/CDeviceList.h"
#include "media/HeadlessSurface.h"
#include "platform/Text.h"
#include "sdk/sim/SimServer.h"
#include "support/TestUtil.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"

using namespace std::chrono_literals;
using kvtest::FakeHub;
using kvtest::WaitFor;

namespace livesim {
namespace {

// Each test gets a new world holding the family's two devices and a new rig. a and b are members
// so that TearDown can destroy them before the rig whose libraries they use.
class LiveSimTest : public kvtest::VendorSimTest, public ::testing::WithParamInterface<LiveFamily> {
protected:
    const LiveFamily& F() const { return GetParam(); }

    // Shadows the base WorldDevice to add the family's serial, a model and a web port. For lc-a
    // (tail 0x0A) that gives serial lc-a-ID and web port 8010.
    kv::sim::DeviceConfig WorldDevice(const std::string& name, std::uint8_t macTail) const {
        auto d = kvtest::VendorSimTest::WorldDevice(name, F().type, 4, macTail);
        d.serial = name + F().serialSuffix;
        d.model = "NVR-" + name;
        d.webPort = static_cast<std::uint16_t>(8000 + macTail);
        return d;
    }
    void SetUp() override {
        kv::sim::WorldConfig world;
        world.devices = {WorldDevice(F().deviceA, F().macTailA), WorldDevice(F().deviceB, F().macTailB)};
        StartWorld(world);
        // When the world cannot start the test is skipped or failed and no rig is made. TearDown
        // tolerates the null rig and server.
        if (IsSkipped() || HasFatalFailure()) return;
        rig = F().makeRig(*server, Session());
    }
    // The order matters: devices go first, then the rig whose SDK or network client they
    // reference, and the server stops last.
    void TearDown() override {
        a.reset();
        b.reset();
        rig.reset();
        if (server) server->Stop();
    }
    // The world's device of that name as device `id`, its callbacks going to the hub.
    std::unique_ptr<CDevice> Device(const std::string& name, int id) {
        const auto ep = server->Endpoint(name);
        // EXPECT is used because gtest's ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(ep);
        auto d = rig->NewDevice(*ep, id);
        // Attaching sends the device's callbacks to the hub, where VideoPackets and MessagesOf
        // look them up by device id.
        hub.Attach(*d);
        return d;
    }
    std::size_t VideoPackets(std::uint32_t id, int ch) const { return kvtest::VideoPacketCount(hub, id, ch); }
    std::vector<FakeHub::Message> MessagesOf(std::uint32_t id, std::uint16_t code = 0) const {
        return kvtest::MessagesOf(hub, id, code);
    }
    // Returns -1 when the text does not decode as alarm info, so a comparison with any ALARM_KIND
    // value fails.
    static int AlarmKind(const FakeHub::Message& m) {
        const auto info = kv::DecodeAlarmInfo(
            std::span(reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()));
        return info ? static_cast<int>(info->kind) : -1;
    }
    // The devices that hold one of the library's logins, or the channels that hold one of its
    // streams: what the library holds open for `channels` playing channels of one device.
    int HeldFor(int channels) const { return F().heldPerChannel ? channels : 1; }
    // The logins one device with `channels` playing channels holds on its camera.
    int LoginsFor(int channels) const { return HeldFor(channels) + (F().alarmLogin ? 1 : 0); }

    // The rig is made in SetUp after the world has started, because it needs the server's search
    // port.
    std::unique_ptr<LiveRig> rig;
    FakeHub hub;
    std::unique_ptr<CDevice> a, b;
};

TEST_P(LiveSimTest, LiveVideoIsDrawnDeliveredByChannelAndOutlivesAnotherDevicesLogout) {
    a = Device(F().deviceA, 1);
    b = Device(F().deviceB, 2);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(b->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(1, window, 1, 0), 1);
    ASSERT_EQ(b->StartRealPlay(0, 0, 1, 1), 1);  // started last: library-wide callbacks are b's
    // Thirty packets on a's channel 1 and ten on b's channel 0 show both streams flowing. Only
    // then is the absence of packets on a's channel 0 meaningful.
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 1) >= 30 && VideoPackets(2, 0) >= 10; }));
    EXPECT_EQ(VideoPackets(1, 0), 0u) << "packets carry the channel they come from";
    EXPECT_TRUE(surface->WaitForPresentCount(1, 10s)) << "the library draws into the window";

    // The simulator's answer must equal LoginsFor(1): 1 for I8, and 2 for LangChi because of its
    // alarm login.
    ASSERT_EQ(server->RaiseAlarm(F().deviceA, 1, kv::sim::AlarmKind::Motion), LoginsFor(1));
    ASSERT_TRUE(WaitFor([&] { return !MessagesOf(1, MSG_DEVICE_ALARM).empty(); }));
    const auto m = MessagesOf(1, MSG_DEVICE_ALARM).front();
    const auto info =
        kv::DecodeAlarmInfo(std::span(reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, ALARM_KIND_MOTION);
    EXPECT_EQ(info->deviceId, 1u);
    EXPECT_TRUE(MessagesOf(2, MSG_DEVICE_ALARM).empty()) << "the alarm of a is not reported for b";

    // The count is read before b stops and logs out. Comparing it afterwards shows that the logout
    // left the library started.
    const int starts = rig->LibraryStarts();
    EXPECT_GE(starts, 1);
    EXPECT_EQ(b->StopRealPlay(0), 1);
    EXPECT_EQ(b->Logout(1), 1);
    EXPECT_EQ(rig->LibraryStarts(), starts) << "one device's logout does not release the library";
    const std::size_t before = VideoPackets(1, 1);
    EXPECT_TRUE(WaitFor([&] { return VideoPackets(1, 1) >= before + 20; }));

    EXPECT_EQ(a->StopRealPlay(1), 1);
    EXPECT_EQ(a->Logout(1), 1);
    // With both devices logged out nothing is held. The channel-1 packets captured for a are then
    // decoded from out.h264.
    EXPECT_EQ(rig->Held(), 0);
    ASSERT_NO_FATAL_FAILURE(kvtest::ExpectVideoDecodes(hub, 1, 1, dir / "out.h264"));
}

TEST_P(LiveSimTest, AnAlarmReachesTheDeviceOfTheCameraThatRaisedIt) {
    a = Device(F().deviceA, 1);
    b = Device(F().deviceB, 2);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(b->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(0, 0, 1, 0), 1);
    ASSERT_EQ(b->StartRealPlay(0, 0, 1, 0), 1);  // opened last
    // Each camera raises a different alarm kind, so the kinds show which device received which
    // alarm.
    ASSERT_EQ(server->RaiseAlarm(F().deviceA, 0, kv::sim::AlarmKind::Sensor), LoginsFor(1));
    ASSERT_TRUE(WaitFor([&] { return !MessagesOf(1, MSG_DEVICE_ALARM).empty(); }));
    ASSERT_EQ(server->RaiseAlarm(F().deviceB, 0, kv::sim::AlarmKind::VideoLoss), LoginsFor(1));
    ASSERT_TRUE(WaitFor([&] { return !MessagesOf(2, MSG_DEVICE_ALARM).empty(); }));
    const auto ofA = MessagesOf(1, MSG_DEVICE_ALARM);
    const auto ofB = MessagesOf(2, MSG_DEVICE_ALARM);
    // Exactly one alarm each: b's alarm must not reach a's device, nor a's reach b's.
    ASSERT_EQ(ofA.size(), 1u);
    ASSERT_EQ(ofB.size(), 1u);
    EXPECT_EQ(AlarmKind(ofA[0]), ALARM_KIND_SENSOR);
    EXPECT_EQ(AlarmKind(ofB[0]), ALARM_KIND_VIDEO_LOSS);
}

TEST_P(LiveSimTest, ALostConnectionIsReportedAndRepaired) {
    a = Device(F().deviceA, 1);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(1, window, 1, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 1) >= 5; }));

    // DropConnections cuts the device's links to the simulator. The recorded messages must then
    // match lossMessages in count, order and code.
    ASSERT_TRUE(server->DropConnections(F().deviceA));
    const auto& expected = F().lossMessages;
    ASSERT_TRUE(WaitFor([&] { return MessagesOf(1).size() >= expected.size(); }));
    const auto messages = MessagesOf(1);
    // The wait only asks for at least as many messages. The exact size catches extra ones that
    // arrived within it.
    ASSERT_EQ(messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(messages[i].code, expected[i].first) << "message " << i;
        if (!expected[i].second.empty()) {
            EXPECT_EQ(messages[i].text.c_str(), expected[i].second) << "message " << i;
        }
    }
    // I8 gives its login back on the loss, so Held falls to 0 before the test logs in again.
    // LangChi skips this block and reopens by itself.
    if (F().repair == Repair::NextLogin) {
        ASSERT_TRUE(WaitFor([&] { return a->IsLoggedIn() == 0; }));
        EXPECT_EQ(rig->Held(), 0) << "the dead login was given back";
        // What the automatic login does for a device that is not logged in.
        ASSERT_EQ(a->Login(), 1);
        ASSERT_EQ(a->StartRealPlay(1, window, 1, 0), 1);
    }
    // Ten new packets after the repair show video flowing again. Held must then be HeldFor(1): one
    // login for I8, one stream for LangChi.
    const std::size_t before = VideoPackets(1, 1);
    EXPECT_TRUE(WaitFor([&] { return VideoPackets(1, 1) >= before + 10; }));
    EXPECT_EQ(rig->Held(), HeldFor(1)) << "what the dead connection held was given back";
}

TEST_P(LiveSimTest, ALostConnectionEndsWithEveryPlayingChannelPlayingAgain) {
    a = Device(F().deviceA, 1);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(0, window, 1, 0), 1);
    ASSERT_EQ(a->StartRealPlay(2, 0, 1, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 0) >= 5 && VideoPackets(1, 2) >= 5; }));

    ASSERT_TRUE(server->DropConnections(F().deviceA));
    // The channels named by MSG_VIDEO_OPENED must form exactly {"0", "2"}. A set is used because
    // repeated reports of a channel collapse into one.
    if (F().repair == Repair::ReopensItself) {
        auto reopened = [&] {
            std::set<std::string> channels;
            for (const auto& m : MessagesOf(1, MSG_VIDEO_OPENED))
                channels.insert(m.text.c_str());
            return channels;
        };
        ASSERT_TRUE(WaitFor([&] { return reopened().size() == 2; }));
        EXPECT_EQ(reopened(), (std::set<std::string>{"0", "2"}));
        EXPECT_EQ(MessagesOf(1, MSG_DEVICE_RECONNECTED).size(), 2u);
    } else {
        // I8 plays both channels again by hand after the new login, just as the automatic login
        // would.
        ASSERT_TRUE(WaitFor([&] { return a->IsLoggedIn() == 0; }));
        ASSERT_EQ(a->Login(), 1);
        ASSERT_EQ(a->StartRealPlay(0, window, 1, 0), 1);
        ASSERT_EQ(a->StartRealPlay(2, 0, 1, 0), 1);
    }
    const std::size_t before0 = VideoPackets(1, 0);
    const std::size_t before2 = VideoPackets(1, 2);
    EXPECT_TRUE(
        WaitFor([&] { return VideoPackets(1, 0) >= before0 + 10 && VideoPackets(1, 2) >= before2 + 10; }));
    // Two playing channels: LangChi holds two streams, I8 still one login.
    EXPECT_EQ(rig->Held(), HeldFor(2));
}

TEST_P(LiveSimTest, LanSearchFindsTheFamilysCamerasAndEachMovesToANewAddress) {
    // The callback may run on a thread other than the test's, so the records are guarded by a
    // mutex. The struct's address travels as the user pointer.
    struct Found {
        std::mutex m;
        std::vector<_stNetDeviceAddr> records;
    } found;
    CAVLibrary& library = rig->Library();
    library.SetSearchCallback(
        [](const _stNetDeviceAddr* r, void* u) {
            auto* f = static_cast<Found*>(u);
            std::lock_guard l(f->m);
            f->records.push_back(*r);
        },
        &found);
    ASSERT_EQ(library.Search(), 1);
    // I8 reports each camera once, so 2 records; LangChi reports over two rounds, so 4.
    const std::size_t expected = 2u * static_cast<std::size_t>(F().searchRounds);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard l(found.m);
        return found.records.size() >= expected;  // each round reports both cameras
    }));
    // The callback is cleared before copying so that no later report writes into found, which
    // lives in this stack frame.
    library.SetSearchCallback(nullptr, nullptr);
    std::vector<_stNetDeviceAddr> records;
    {
        std::lock_guard l(found.m);
        records = found.records;
    }
    struct Camera {
        std::string name;
        std::string mac;
        std::string newAddress;
    };
    // For tail 0x0A the text is 00:1a:2b:3c:4d:0a: 17 characters plus the null, which fits the
    // 20-byte buffer.
    const auto mac = [](std::uint8_t tail) {
        char text[20];
        std::snprintf(text, sizeof text, "00:1a:2b:3c:4d:%02x", tail);
        return std::string(text);
    };
    const std::vector<Camera> cameras = {
        {F().deviceA, mac(F().macTailA), "127.0.0.78"},
        {F().deviceB, mac(F().macTailB), "127.0.0.79"},
    };
    std::vector<_stNetDeviceAddr> changes;
    for (const auto& camera : cameras) {
        const auto ep = server->Endpoint(camera.name);
        const _stNetDeviceAddr* rec = nullptr;
        // Records are matched by control port because every camera reports 127.0.0.1. When rounds
        // repeat a camera, the last matching record is the one kept.
        for (const auto& r : records)
            if (r.controlPort == ep->controlPort) rec = &r;
        ASSERT_TRUE(rec) << camera.name;
        EXPECT_EQ(rec->vendorType, F().type);
        EXPECT_STREQ(rec->ip.data(), "127.0.0.1");
        EXPECT_EQ(rec->channelCount, 4u);
        if (F().recordHasMac) {
            EXPECT_STREQ(rec->mac.data(), camera.mac.c_str());
        }
        if (F().recordHasMediaPort) {
            EXPECT_EQ(rec->mediaPort, ep->mediaPort);
        }
        if (F().recordHasIdentifier) {
            EXPECT_EQ(std::string(rec->identifier.data()), camera.name + F().serialSuffix);
        }
        // Each change is the found record with only its address replaced, so MAC, name and ports
        // go back exactly as reported.
        changes.push_back(*rec);
        kv::CopyToField(changes.back().ip.data(), changes.back().ip.size(), camera.newAddress);
    }

    if (F().changeNeedsAccount) {
        EXPECT_EQ(rig->ChangeNetwork(changes[0]), 0) << "the built-in account is not this camera's";
        EXPECT_EQ(server->Endpoint(cameras[0].name)->address, "127.0.0.1");
        rig->SetChangeAccount("admin", "1234");
    }
    if (F().changeCutsMac) {
        // Both cameras fit the cut MAC text: without the name it was found under, the change
        // cannot tell them apart and is refused.
        _stNetDeviceAddr nameless = changes[1];
        nameless.name.fill('\0');
        EXPECT_EQ(rig->ChangeNetwork(nameless), 0);
        // Both cameras are checked, so the refused change moved neither of them.
        for (const auto& camera : cameras)
            EXPECT_EQ(server->Endpoint(camera.name)->address, "127.0.0.1") << camera.name;
    }
    // Each camera moves to an address of its own and keeps its port; no other camera moves.
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        EXPECT_EQ(rig->ChangeNetwork(changes[i]), 1) << cameras[i].name;
        const auto moved = server->Endpoint(cameras[i].name);
        EXPECT_EQ(moved->address, cameras[i].newAddress);
        EXPECT_EQ(moved->controlPort, changes[i].controlPort);
    }
    // Checked again after both changes, so the second change is shown not to have undone or moved
    // the first camera.
    for (const auto& camera : cameras)
        EXPECT_EQ(server->Endpoint(camera.name)->address, camera.newAddress) << camera.name;
    // I8's rig counts no accepted changes, so only LangChi's count is checked.
    if (const auto n = rig->ChangesAccepted()) {
        EXPECT_EQ(*n, 2);
    }
}

TEST_P(LiveSimTest, RemovingAPlayingDeviceWhileFramesArriveGivesEverythingBack) {
    CDeviceList list;
    // The test keeps only the raw pointer d for later calls; made is handed to the list.
    std::unique_ptr<CDevice> made = Device(F().deviceA, 1);
    CDevice* d = made.get();
    ASSERT_EQ(list.AddDevice(made), 1);
    ASSERT_EQ(d->Login(), 1);
    ASSERT_EQ(d->StartRealPlay(0, window, 1, 0), 1);
    // Channel 2 plays without a window, so frames keep arriving on two channels while the removal
    // runs.
    ASSERT_EQ(d->StartRealPlay(2, 0, 1, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 0) >= 5 && VideoPackets(1, 2) >= 5; }));

    // Frames keep arriving while the list takes the device out, stops channel 0 and deletes it.
    ASSERT_EQ(list.RemoveDevice(d), 1);
    // The count is taken right after removal. Any packet delivered later for the removed device
    // would make it grow.
    const std::size_t after = hub.Packets().size();
    EXPECT_EQ(rig->Held(), 0) << "the logout gave the login and every stream back";
    EXPECT_EQ(hub.Packets().size(), after) << "nothing reaches a removed device";
}

// One instance per family, named after it, as in
// Families/LiveSimTest.ALostConnectionIsReportedAndRepaired/LangChi.
INSTANTIATE_TEST_SUITE_P(Families, LiveSimTest, ::testing::ValuesIn(LiveFamilies()),
                         [](const ::testing::TestParamInfo<LiveFamily>& info) { return info.param.name; });

}  // namespace
}  // namespace livesim
