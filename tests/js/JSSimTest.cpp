// The JS family against the device simulator: login, live video, alarms, a lost connection
// and its reopening (also after an operator's disconnect and reconnect), and the LAN search.
#include <gtest/gtest.h>

#include <memory>

#include "FakeHub.h"
#include "VendorSimTest.h"
#include "VendorTestKit.h"
#include "device/CDeviceList.h"
#include "device/js/CJSDevice.h"
#include "device/js/CJSLibrary.h"
#include "device/js/JSSearchRecord.h"
#include "media/HeadlessSurface.h"
#include "sdk/jsdec/JSDec.h"
#include "sdk/jsnetprotocol/JSNetProtocol.h"
#include "sdk/sim/SimServer.h"
#include "support/TestUtil.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

using namespace std::chrono_literals;
using kvtest::FakeHub;
using kvtest::WaitFor;

namespace {

// Builds one simulator camera. The LAN-search test later expects vendor type 11, one channel, a
// MAC ending in macTail and a record name equal to this serial.
kv::sim::DeviceConfig JSCamera(const std::string& name, std::uint8_t macTail) {
    auto d = kvtest::VendorSimTest::WorldDevice(name, 11, 1, macTail);
    d.serial = name + "-SN";
    return d;
}

// Collects the LAN search's notifications. Post has the shape of the library's notify callback and
// gets this Inbox back as its window pointer.
struct Inbox {
    // Guards posts, because the search fills it while the test polls and reads it.
    std::mutex m;
    std::vector<std::pair<std::uint32_t, std::string>> posts;
    static void Post(void* window, std::uint32_t message, const char* text, std::uint32_t length) {
        auto* in = static_cast<Inbox*>(window);
        std::lock_guard l(in->m);
        // Copies exactly length bytes, so the text need not be NUL-terminated.
        in->posts.emplace_back(message, std::string(text, length));
    }
};

// Each test runs against a simulated world of two cameras, js-a and js-b, reached through the JS
// network protocol, decoder and library built in SetUp.
class JSSimTest : public kvtest::VendorSimTest {
protected:
    void SetUp() override {
        kv::sim::WorldConfig world;
        world.devices = {JSCamera("js-a", 0x21), JSCamera("js-b", 0x22)};
        StartWorld(world);
        // StartWorld can skip the test or fail fatally, and the steps below would then use a
        // server that is not running.
        if (IsSkipped() || HasFatalFailure()) return;

        kv::js::JSNetProtocol::Options no;
        no.session = Session();
        // Points the LAN search at the simulator's search port instead of the real network.
        no.search = kv::sim::SimEndpoint{"127.0.0.1", server->SearchPort()};
        net = std::make_unique<kv::js::JSNetProtocol>(no);
        library = std::make_unique<CJSLibrary>(*net, dec);
        // Library initialisation must report 1 before any test builds devices on it.
        ASSERT_EQ(library->Init(), 1);
    }
    // Tears down in reverse order of construction: the device first, then the library, the
    // protocol and finally the simulator.
    void TearDown() override {
        a.reset();
        if (library) library->Cleanup();
        library.reset();
        net.reset();
        if (server) server->Stop();
    }
    // Makes a device for one simulated camera with the simulator's address and control port, the
    // credentials admin/1234 and one channel. It attaches the device to the hub so Codes and
    // VideoPackets can see its output.
    std::unique_ptr<CJSDevice> Device(const std::string& name, int id) {
        const auto ep = server->Endpoint(name);
        EXPECT_TRUE(ep);
        CJSDevice::Timing t;
        t.reopen = {20ms, 80ms, 0.1};
        auto d = std::make_unique<CJSDevice>(*net, dec, t);
        d->SetDeviceId(id);
        d->Stored().SetAddress(ep->address.c_str());
        d->Stored().SetControlPort(ep->controlPort);
        d->Stored().SetUserName("admin");
        d->Stored().SetPassword("1234");
        d->Stored().SetChannelCount(1);
        hub.Attach(*d);
        return d;
    }
    std::size_t VideoPackets(std::uint32_t id) const { return kvtest::VideoPacketCount(hub, id); }
    // Lists the message codes the hub received for one device id, in arrival order.
    std::vector<std::uint16_t> Codes(std::uint32_t id) const {
        std::vector<std::uint16_t> out;
        for (const auto& m : hub.Messages())
            if (m.deviceId == id) out.push_back(m.code);
        return out;
    }
    // Drops js-a's connections and requires exactly four new codes in the order shown, then fresh
    // video and a single open session. Example: with 3 codes already there, codes[3..7) must be
    // the four listed, and any extra code that arrived fails the comparison.
    void LoseAndExpectRepair() {
        const std::size_t messages = Codes(1).size();
        ASSERT_TRUE(server->DropConnections("js-a"));
        ASSERT_TRUE(WaitFor([&] { return Codes(1).size() >= messages + 4; }));
        const auto codes = Codes(1);
        EXPECT_EQ(std::vector<std::uint16_t>(codes.begin() + static_cast<long>(messages), codes.end()),
                  (std::vector<std::uint16_t>{MSG_DEVICE_DISCONNECTED, MSG_VIDEO_DISCONNECTED,
                                              MSG_DEVICE_RECONNECTED, MSG_VIDEO_OPENED}));
        // Ten packets beyond the count at reconnection show the reopened stream is really
        // delivering.
        const std::size_t before = VideoPackets(1);
        EXPECT_TRUE(WaitFor([&] { return VideoPackets(1) >= before + 10; }));
        EXPECT_EQ(net->Sessions(), 1) << "the dead session was given back";
    }

    kv::js::JSDec dec;
    std::unique_ptr<kv::js::JSNetProtocol> net;
    std::unique_ptr<CJSLibrary> library;
    FakeHub hub;
    std::unique_ptr<CJSDevice> a;
};

TEST_F(JSSimTest, LiveVideoAndAlarms) {
    a = Device("js-a", 1);
    ASSERT_EQ(a->Login(), 1);
    // Channel 0 goes into the base fixture's window. Thirty hub packets and one presented frame
    // show the stream reaches both the hub and the surface.
    ASSERT_EQ(a->StartRealPlay(0, window, 0, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1) >= 30; }));
    EXPECT_TRUE(surface->WaitForPresentCount(1, 10s));

    ASSERT_EQ(server->RaiseAlarm("js-a", 0, kv::sim::AlarmKind::Sensor), 1);
    ASSERT_TRUE(WaitFor([&] { return !Codes(1).empty(); }));
    // Only device 1 is attached, so the first hub message is the alarm.
    const auto m = hub.Messages().front();
    EXPECT_EQ(m.code, MSG_DEVICE_ALARM);
    // The alarm travels as binary in the message text and is decoded back into its fields here.
    const auto info =
        kv::DecodeAlarmInfo(std::span(reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, ALARM_KIND_SENSOR);

    EXPECT_EQ(a->StopRealPlay(0), 1);
    EXPECT_EQ(a->Logout(1), 1);
    // Writes the captured stream to out.h264 and checks that it decodes.
    ASSERT_NO_FATAL_FAILURE(kvtest::ExpectVideoDecodes(hub, 1, 0, dir / "out.h264"));

    // A wrong password is found out when the session opens.
    auto wrong = Device("js-b", 2);
    wrong->Stored().SetPassword("nope");
    EXPECT_EQ(wrong->Login(), 1);
    EXPECT_EQ(wrong->StartRealPlay(0, window, 0, 0), 0);
}

TEST_F(JSSimTest, AnAlarmReachesTheDeviceOfTheCameraThatRaisedIt) {
    a = Device("js-a", 1);
    auto b = Device("js-b", 2);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(b->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(0, 0, 0, 1), 1);
    ASSERT_EQ(b->StartRealPlay(0, 0, 0, 1), 1);  // opened last
    ASSERT_EQ(server->RaiseAlarm("js-a", 0, kv::sim::AlarmKind::Motion), 1);
    ASSERT_TRUE(WaitFor([&] { return !Codes(1).empty(); }));
    ASSERT_EQ(server->RaiseAlarm("js-b", 0, kv::sim::AlarmKind::VideoLoss), 1);
    ASSERT_TRUE(WaitFor([&] { return !Codes(2).empty(); }));
    // Each device must hold exactly one message, its own alarm, with a matching decoded device id.
    // An alarm from js-a credited to js-b, the last one opened, fails here.
    for (const auto& [id, kind] : {std::pair{1u, ALARM_KIND_MOTION}, std::pair{2u, ALARM_KIND_VIDEO_LOSS}}) {
        std::vector<FakeHub::Message> alarms;
        for (const auto& m : hub.Messages())
            if (m.deviceId == id) alarms.push_back(m);
        ASSERT_EQ(alarms.size(), 1u) << id;
        EXPECT_EQ(alarms[0].code, MSG_DEVICE_ALARM);
        const auto info = kv::DecodeAlarmInfo(
            std::span(reinterpret_cast<const std::uint8_t*>(alarms[0].text.data()), alarms[0].text.size()));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->kind, kind) << id;
        EXPECT_EQ(info->deviceId, id);
    }
    // Only b is stopped here; a is released in TearDown.
    EXPECT_EQ(b->StopRealPlay(0), 1);
}

TEST_F(JSSimTest, LossesAreRepairedAlsoAfterTheOperatorReconnected) {
    a = Device("js-a", 1);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(0, window, 0, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1) >= 5; }));
    LoseAndExpectRepair();

    // The operator disconnects and connects the device again.
    EXPECT_EQ(a->StopRealPlay(0), 1);
    EXPECT_EQ(a->Logout(1), 1);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(0, window, 0, 0), 1);
    // The second loss must be repaired the same way after the stop, the logout and the fresh
    // login.
    LoseAndExpectRepair();
}

TEST_F(JSSimTest, LanSearchPostsTextRecordsToTheNotifyWindow) {
    Inbox inbox;
    // Registers Inbox::Post with the inbox as its window pointer.
    library->SetNotifyWindow({&Inbox::Post, &inbox});
    ASSERT_EQ(library->Search(), 1);
    // Waits for two posts, the number of simulated cameras.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard l(inbox.m);
        return inbox.posts.size() >= 2;
    }));
    library->Cleanup();  // stops the search before the inbox goes away
    std::lock_guard l(inbox.m);
    const auto ep = server->Endpoint("js-b");
    bool seen = false;
    for (const auto& [message, text] : inbox.posts) {
        EXPECT_EQ(message, CJSLibrary::kSearchMessage);
        const auto rec = kv::ParseJSSearchRecord(text);
        ASSERT_TRUE(rec) << text;
        EXPECT_EQ(rec->vendorType, 11u);
        // Records are told apart by control port, and only js-b's record has its fields checked.
        if (rec->controlPort == ep->controlPort) {
            seen = true;
            EXPECT_STREQ(rec->mac.data(), "00:1a:2b:3c:4d:22");
            EXPECT_STREQ(rec->name.data(), "js-b-SN");  // the device ID
            EXPECT_EQ(rec->channelCount, 1u);
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(JSSimTest, RemovingADeviceWhileItReopensEndsTheReopening) {
    CDeviceList list;
    std::unique_ptr<CDevice> made = Device("js-a", 1);
    CDevice* d = made.get();
    // The list takes the device; d is kept so the test can drive it and later remove it.
    ASSERT_EQ(list.AddDevice(made), 1);
    ASSERT_EQ(d->Login(), 1);
    ASSERT_EQ(d->StartRealPlay(0, window, 0, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1) >= 5; }));

    // The camera refuses every new session, so the device keeps trying until it is removed.
    ASSERT_TRUE(server->SetRefuseLogins("js-a", true));
    ASSERT_TRUE(server->DropConnections("js-a"));
    // Waits for the two loss codes. No reconnect code can follow while the camera refuses logins.
    ASSERT_TRUE(WaitFor([&] { return Codes(1).size() >= 2; }));
    // Removal happens while the device is still retrying.
    ASSERT_EQ(list.RemoveDevice(d), 1);
    const auto codes = Codes(1);
    // Exactly the two loss codes and no open session show that removal stopped the reopening and
    // gave its session back.
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{MSG_DEVICE_DISCONNECTED, MSG_VIDEO_DISCONNECTED}));
    EXPECT_EQ(net->Sessions(), 0);
}

}  // namespace
