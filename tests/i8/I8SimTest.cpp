// The I8 family against the device simulator: login, live video, alarms, a lost connection
// and its repair, and the LAN search, through the stand-in library.
#include <gtest/gtest.h>

#include <memory>

#include "FakeHub.h"
#include "VendorSimTest.h"
#include "VendorTestKit.h"
#include "device/CDeviceList.h"
#include "device/i8/CI8Device.h"
#include "device/i8/CI8Library.h"
#include "media/HeadlessSurface.h"
#include "platform/Text.h"
#include "sdk/i8netsdk/I8NetSdk.h"
#include "sdk/sim/SimServer.h"
#include "support/TestUtil.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

using namespace std::chrono_literals;
using kvtest::FakeHub;
using kvtest::WaitFor;

namespace {

// Each simulated device gets a serial and a model derived from its name. The last MAC byte,
// macTail, lets the search test tell the two devices apart ("...:01").
kv::sim::DeviceConfig I8Device(const std::string& name, std::uint8_t macTail) {
    auto d = kvtest::VendorSimTest::WorldDevice(name, 3, 4, macTail);
    d.serial = name + "-SN";
    d.model = "NVR-" + name;
    return d;
}

class I8SimTest : public kvtest::VendorSimTest {
protected:
    void SetUp() override {
        kv::sim::WorldConfig world;
        world.devices = {I8Device("i8-a", 0x01), I8Device("i8-b", 0x02)};
        StartWorld(world);
        // When the world could not start, the test is skipped or has failed, and no library is
        // built.
        if (IsSkipped() || HasFatalFailure()) return;

        kv::i8::I8NetSdk::Options so;
        so.session = Session();
        // Discovery is pointed at the simulator's search port, not at the real LAN.
        so.search = kv::sim::SimEndpoint{"127.0.0.1", server->SearchPort()};
        sdk = std::make_unique<kv::i8::I8NetSdk>(so);
        library = std::make_unique<CI8Library>(*sdk);
        library->Init();
    }
    void TearDown() override {
        // The devices and the library were built on *sdk, so they are destroyed before it, and the
        // server is stopped last.
        a.reset();
        b.reset();
        library.reset();
        sdk.reset();
        if (server) server->Stop();
    }
    std::unique_ptr<CI8Device> Device(const std::string& name, int id) {
        const auto ep = server->Endpoint(name);
        EXPECT_TRUE(ep);
        auto d = std::make_unique<CI8Device>(*sdk);
        d->SetDeviceId(id);
        d->SetAddress(ep->address.c_str());
        d->SetControlPort(ep->controlPort);
        d->SetMediaPort(ep->mediaPort);
        d->SetUserName("admin");
        d->SetPassword("1234");
        // Only two channels are used, so a connection loss reports channels 0 and 1 before the
        // device message.
        d->SetChannelCount(2);
        hub.Attach(*d);
        return d;
    }
    std::size_t VideoPackets(std::uint32_t id, int ch) const { return kvtest::VideoPacketCount(hub, id, ch); }
    std::vector<FakeHub::Message> MessagesOf(std::uint32_t id) const { return kvtest::MessagesOf(hub, id); }

    std::unique_ptr<kv::i8::I8NetSdk> sdk;
    std::unique_ptr<CI8Library> library;
    FakeHub hub;
    std::unique_ptr<CI8Device> a, b;
};

TEST_F(I8SimTest, LiveVideoIsDrawnAndDeliveredAndAlarmsReachTheirDevice) {
    a = Device("i8-a", 1);
    b = Device("i8-b", 2);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(b->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(0, window, 0, 0), 1);
    // Device b plays channel 1 as a sub stream with window 0. Alarm routing must still find device
    // a by its login.
    ASSERT_EQ(b->StartRealPlay(1, 0, 0, 1), 1);  // started last: the library-wide callbacks are b's

    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 0) >= 30 && VideoPackets(2, 1) >= 10; }));
    // Only a's play has a window, so any present on the surface comes from a.
    EXPECT_TRUE(surface->WaitForPresentCount(1, 10s)) << "the library draws into the window";

    ASSERT_EQ(server->RaiseAlarm("i8-a", 0, kv::sim::AlarmKind::Motion), 1);
    ASSERT_TRUE(WaitFor([&] { return !MessagesOf(1).empty(); }));
    const auto m = MessagesOf(1).front();
    EXPECT_EQ(m.code, MSG_DEVICE_ALARM);
    const auto info =
        kv::DecodeAlarmInfo(std::span(reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, ALARM_KIND_MOTION);
    EXPECT_EQ(info->deviceId, 1u);
    EXPECT_TRUE(MessagesOf(2).empty()) << "the alarm of a is not reported for b";

    EXPECT_EQ(a->StopRealPlay(0), 1);
    EXPECT_EQ(b->StopRealPlay(1), 1);
    EXPECT_EQ(a->Logout(1), 1);
    EXPECT_EQ(b->Logout(1), 1);
    // After both logouts, the library holds no sessions.
    EXPECT_EQ(sdk->Sessions(), 0);

    ASSERT_NO_FATAL_FAILURE(kvtest::ExpectVideoDecodes(hub, 1, 0, dir / "out.h264"));
}

TEST_F(I8SimTest, ALostConnectionIsReportedGivenBackAndRepairedByTheNextLogin) {
    a = Device("i8-a", 1);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(0, window, 0, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 0) >= 5; }));

    ASSERT_TRUE(server->DropConnections("i8-a"));
    // Two channel messages plus one device message make three.
    ASSERT_TRUE(WaitFor([&] { return MessagesOf(1).size() >= 3; }));
    const auto messages = MessagesOf(1);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].code, MSG_VIDEO_DISCONNECTED);
    EXPECT_EQ(messages[0].text.c_str(), std::string("0"));
    EXPECT_EQ(messages[1].code, MSG_VIDEO_DISCONNECTED);
    EXPECT_EQ(messages[1].text.c_str(), std::string("1"));
    EXPECT_EQ(messages[2].code, MSG_DEVICE_DISCONNECTED);
    // The logged-in flag may clear after the messages arrive, so the test waits for it.
    ASSERT_TRUE(WaitFor([&] { return a->IsLoggedIn() == 0; }));
    EXPECT_EQ(sdk->Sessions(), 0) << "the dead login was given back";

    // What the automatic login does for a device that is not logged in.
    const std::size_t before = VideoPackets(1, 0);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(0, window, 0, 0), 1);
    // The count starts from the packets already seen, so only frames from the new login satisfy
    // the wait.
    EXPECT_TRUE(WaitFor([&] { return VideoPackets(1, 0) >= before + 10; }));
    EXPECT_EQ(sdk->Sessions(), 1);
}

TEST_F(I8SimTest, LanSearchFindsTheFamilysCamerasAndTheirChangeNeedsTheirAccount) {
    struct Found {
        // The search callback can run on another thread, so the records are guarded by a mutex.
        std::mutex m;
        std::vector<_stNetDeviceAddr> records;
    } found;
    library->SetSearchCallback(
        [](const _stNetDeviceAddr* r, void* u) {
            auto* f = static_cast<Found*>(u);
            std::lock_guard l(f->m);
            f->records.push_back(*r);
        },
        &found);
    ASSERT_EQ(library->Search(), 1);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard l(found.m);
        return found.records.size() >= 2;
    }));
    // The callback is removed before the records are read, so no further pushes happen while the
    // test reads them.
    library->SetSearchCallback(nullptr, nullptr);
    std::lock_guard l(found.m);
    const auto ep = server->Endpoint("i8-a");
    const _stNetDeviceAddr* rec = nullptr;
    for (const auto& r : found.records)
        if (r.controlPort == ep->controlPort) rec = &r;
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->vendorType, 3u);
    EXPECT_STREQ(rec->ip.data(), "127.0.0.1");
    EXPECT_STREQ(rec->mac.data(), "00:1a:2b:3c:4d:01");
    EXPECT_EQ(rec->mediaPort, ep->mediaPort);
    EXPECT_EQ(rec->channelCount, 4u);

    _stNetDeviceAddr change = *rec;
    kv::CopyToField(change.ip.data(), change.ip.size(), "127.0.0.77");
    // The library's own account does not match this camera's admin/1234, so the simulated device
    // refuses the change and keeps its address.
    EXPECT_EQ(library->ModifyIPC(&change), 0) << "the built-in account is not this camera's";
    EXPECT_EQ(server->Endpoint("i8-a")->address, "127.0.0.1");
    library->SetModifyCredentials("admin", "1234");
    EXPECT_EQ(library->ModifyIPC(&change), 1);
    EXPECT_EQ(server->Endpoint("i8-a")->address, "127.0.0.77");
    // Only the address changes; the port stays the same.
    EXPECT_EQ(server->Endpoint("i8-a")->controlPort, ep->controlPort);
}

TEST_F(I8SimTest, RemovingAPlayingDeviceWhileFramesArrive) {
    CDeviceList list;
    std::unique_ptr<CDevice> made = Device("i8-a", 1);
    CDevice* d = made.get();
    // The list takes ownership of the device, while d still points to it for the calls below.
    ASSERT_EQ(list.AddDevice(made), 1);
    ASSERT_EQ(d->Login(), 1);
    ASSERT_EQ(d->StartRealPlay(0, window, 0, 0), 1);
    ASSERT_EQ(d->StartRealPlay(1, 0, 0, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 0) >= 5 && VideoPackets(1, 1) >= 5; }));

    // Removal logs the device out while frames are still arriving. The packet count read right
    // afterwards must not grow.
    ASSERT_EQ(list.RemoveDevice(d), 1);
    const std::size_t after = hub.Packets().size();
    EXPECT_EQ(sdk->Sessions(), 0) << "the logout gave the login and its plays back";
    EXPECT_EQ(hub.Packets().size(), after) << "nothing reaches a removed device";
}

}  // namespace
