// The LangChi family against the device simulator: login, live video of a channel, alarms, a
// lost stream and its reopening, the LAN search and the network change of a found camera.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "FakeHub.h"
#include "VendorSimTest.h"
#include "VendorTestKit.h"
#include "device/CDeviceList.h"
#include "device/langchi/CLangChiDevice.h"
#include "device/langchi/CLangChiLibrary.h"
#include "media/HeadlessSurface.h"
#include "platform/Text.h"
#include "sdk/camsearch/CamSearch.h"
#include "sdk/netclient/NetClient.h"
#include "sdk/sim/SimServer.h"
#include "support/TestUtil.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

using namespace std::chrono_literals;
using kvtest::FakeHub;
using kvtest::WaitFor;

namespace {

// Each simulated camera gets an identifier of its name plus "-ID", a model of "LC-" plus its name
// and a web port of 8000 plus the MAC tail, so 0x0A gives 8010 and 0x0B gives 8011. The LAN search
// test checks the identifier, a vendor type of 2 and four channels in the found records.
kv::sim::DeviceConfig LangChiDevice(const std::string& name, std::uint8_t macTail) {
    auto d = kvtest::VendorSimTest::WorldDevice(name, 2, 4, macTail);
    d.serial = name + "-ID";
    d.model = "LC-" + name;
    d.webPort = static_cast<std::uint16_t>(8000 + macTail);
    return d;
}

class LangChiSimTest : public kvtest::VendorSimTest {
protected:
    // StartWorld may skip or fail the test, and then there is no server to ask for ports, so setup
    // stops early. The network client takes the simulator's session. The search client takes the
    // same timeouts and the simulator's search port on the loopback address. The library is built
    // over both and must report 1 from Init.
    void SetUp() override {
        kv::sim::WorldConfig world;
        world.devices = {LangChiDevice("lc-a", 0x0A), LangChiDevice("lc-b", 0x0B)};
        StartWorld(world);
        if (IsSkipped() || HasFatalFailure()) return;

        kv::lc::NetClient::Options no;
        no.session = Session();
        net = std::make_unique<kv::lc::NetClient>(no);
        kv::lc::CamSearch::Options so;
        so.timeouts = no.session.timeouts;
        so.search = kv::sim::SimEndpoint{"127.0.0.1", server->SearchPort()};
        search = std::make_unique<kv::lc::CamSearch>(so);
        library = std::make_unique<CLangChiLibrary>(*net, *search);
        ASSERT_EQ(library->Init(), 1);
    }
    void TearDown() override {
        // Devices are built over the network client, and the library over both clients, so they go
        // first; the simulator stops last, after nothing can talk to it.
        a.reset();
        b.reset();
        if (library) library->Cleanup();
        library.reset();
        search.reset();
        net.reset();
        if (server) server->Stop();
    }
    // Builds a device for the named simulator camera, with both addresses and the control port
    // from its endpoint, fixed credentials and four channels. It is attached to the hub, which
    // records the messages and packets it sends under the given id.
    std::unique_ptr<CLangChiDevice> Device(const std::string& name, int id) {
        const auto ep = server->Endpoint(name);
        EXPECT_TRUE(ep);
        CLangChiDevice::Timing t;
        t.connectWait = 5s;  // a bound only: the simulator answers at once
        // A short retry period keeps the reopening after a dropped connection within the tests'
        // waits.
        t.retryPeriod = 20ms;
        auto d = std::make_unique<CLangChiDevice>(*net, t);
        d->SetDeviceId(id);
        d->SetName(name.c_str());
        d->SetAddress(ep->address.c_str());
        d->SetAddress2(ep->address.c_str());
        d->SetControlPort(ep->controlPort);
        d->SetUserName("admin");
        d->SetPassword("1234");
        d->SetChannelCount(4);
        hub.Attach(*d);
        return d;
    }
    // The hub is read by device id, and packets also by the channel they carry; MessagesOf with
    // the default code of 0 is how the lost-stream test reads messages of all codes.
    std::size_t VideoPackets(std::uint32_t id, int ch) const { return kvtest::VideoPacketCount(hub, id, ch); }
    std::vector<FakeHub::Message> MessagesOf(std::uint32_t id, std::uint16_t code = 0) const {
        return kvtest::MessagesOf(hub, id, code);
    }

    std::unique_ptr<kv::lc::NetClient> net;
    std::unique_ptr<kv::lc::CamSearch> search;
    std::unique_ptr<CLangChiLibrary> library;
    FakeHub hub;
    std::unique_ptr<CLangChiDevice> a, b;
};

TEST_F(LangChiSimTest, LiveVideoOfAChannelKeepsRunningWhenAnotherDeviceLogsOut) {
    a = Device("lc-a", 1);
    b = Device("lc-b", 2);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(b->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(1, window, 1, 0), 1);
    ASSERT_EQ(b->StartRealPlay(0, 0, 1, 1), 1);
    // Device 1 plays channel 1 and device 2 plays channel 0, so each count can only grow from the
    // right device's right channel.
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 1) >= 10 && VideoPackets(2, 0) >= 5; }));
    EXPECT_EQ(VideoPackets(1, 0), 0u) << "packets carry the channel they come from";
    EXPECT_TRUE(surface->WaitForPresentCount(1, 10s));

    EXPECT_EQ(b->StopRealPlay(0), 1);
    EXPECT_EQ(b->Logout(1), 1);
    EXPECT_EQ(net->StartCount(), 1) << "one device's logout does not release the library";
    const std::size_t before = VideoPackets(1, 1);
    EXPECT_TRUE(WaitFor([&] { return VideoPackets(1, 1) >= before + 20; }));

    // The alarm message carries the encoded alarm record as its text; it is decoded back to check
    // that the motion kind came through from the simulator.
    ASSERT_GE(server->RaiseAlarm("lc-a", 1, kv::sim::AlarmKind::Motion), 1);
    ASSERT_TRUE(WaitFor([&] { return !MessagesOf(1, MSG_DEVICE_ALARM).empty(); }));
    const auto m = MessagesOf(1, MSG_DEVICE_ALARM).front();
    const auto info =
        kv::DecodeAlarmInfo(std::span(reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, ALARM_KIND_MOTION);

    EXPECT_EQ(a->StopRealPlay(1), 1);
    EXPECT_EQ(a->Logout(1), 1);
    // After stop and logout, the channel-1 packets recorded by the hub must still form a decodable
    // H.264 stream, written into the test directory.
    ASSERT_NO_FATAL_FAILURE(kvtest::ExpectVideoDecodes(hub, 1, 1, dir / "out.h264"));
}

TEST_F(LangChiSimTest, ALostStreamIsReportedAndReopened) {
    a = Device("lc-a", 1);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(1, window, 1, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 1) >= 5; }));

    // Dropping the simulator's connections must yield exactly four messages, in this order: the
    // device drop, the drop of channel 1's video, the reconnection and the reopening of channel 1.
    // The video messages carry the channel number as text.
    ASSERT_TRUE(server->DropConnections("lc-a"));
    ASSERT_TRUE(WaitFor([&] { return MessagesOf(1).size() >= 4; }));
    const auto m = MessagesOf(1);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].code, MSG_DEVICE_DISCONNECTED);
    EXPECT_EQ(m[1].code, MSG_VIDEO_DISCONNECTED);
    EXPECT_EQ(m[1].text.c_str(), std::string("1"));
    EXPECT_EQ(m[2].code, MSG_DEVICE_RECONNECTED);
    EXPECT_EQ(m[3].code, MSG_VIDEO_OPENED);
    EXPECT_EQ(m[3].text.c_str(), std::string("1"));
    const std::size_t before = VideoPackets(1, 1);
    EXPECT_TRUE(WaitFor([&] { return VideoPackets(1, 1) >= before + 10; }));
    EXPECT_EQ(net->Streams(), 1) << "the dead stream was given back";
}

TEST_F(LangChiSimTest, ALostConnectionReopensEveryPlayingChannel) {
    a = Device("lc-a", 1);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(0, window, 1, 0), 1);
    ASSERT_EQ(a->StartRealPlay(2, 0, 1, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 0) >= 5 && VideoPackets(1, 2) >= 5; }));

    ASSERT_TRUE(server->DropConnections("lc-a"));
    // Collects the channels named by video-opened messages; a set makes each channel count once.
    auto reopened = [&] {
        std::set<std::string> channels;
        for (const auto& m : MessagesOf(1, MSG_VIDEO_OPENED))
            channels.insert(m.text.c_str());
        return channels;
    };
    ASSERT_TRUE(WaitFor([&] { return reopened().size() == 2; }));
    EXPECT_EQ(reopened(), (std::set<std::string>{"0", "2"}));
    // With two channels playing, the test expects two reconnection messages; afterwards both
    // channels must grow again and two streams be held.
    EXPECT_EQ(MessagesOf(1, MSG_DEVICE_RECONNECTED).size(), 2u);
    const std::size_t before0 = VideoPackets(1, 0);
    const std::size_t before2 = VideoPackets(1, 2);
    EXPECT_TRUE(
        WaitFor([&] { return VideoPackets(1, 0) >= before0 + 10 && VideoPackets(1, 2) >= before2 + 10; }));
    EXPECT_EQ(net->Streams(), 2);
}

TEST_F(LangChiSimTest, AnAlarmReachesTheDeviceOfTheCameraThatRaisedIt) {
    a = Device("lc-a", 1);
    b = Device("lc-b", 2);
    ASSERT_EQ(a->Login(), 1);
    ASSERT_EQ(b->Login(), 1);
    // Both devices play channel 0 and device 2 opens last, so an alarm of device 1 sent to the
    // most recently opened stream would land on the wrong device.
    ASSERT_EQ(a->StartRealPlay(0, 0, 1, 0), 1);
    ASSERT_EQ(b->StartRealPlay(0, 0, 1, 0), 1);  // opened last
    ASSERT_GE(server->RaiseAlarm("lc-a", 0, kv::sim::AlarmKind::Sensor), 1);
    ASSERT_TRUE(WaitFor([&] { return !MessagesOf(1, MSG_DEVICE_ALARM).empty(); }));
    ASSERT_GE(server->RaiseAlarm("lc-b", 0, kv::sim::AlarmKind::VideoLoss), 1);
    ASSERT_TRUE(WaitFor([&] { return !MessagesOf(2, MSG_DEVICE_ALARM).empty(); }));
    // Gives -1 for a text that does not decode, so a broken record fails the kind comparison
    // instead of being dereferenced.
    const auto kindOf = [](const FakeHub::Message& m) {
        const auto info = kv::DecodeAlarmInfo(
            std::span(reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()));
        return info ? int(info->kind) : -1;
    };
    const auto ofA = MessagesOf(1, MSG_DEVICE_ALARM);
    const auto ofB = MessagesOf(2, MSG_DEVICE_ALARM);
    ASSERT_EQ(ofA.size(), 1u);
    ASSERT_EQ(ofB.size(), 1u);
    EXPECT_EQ(kindOf(ofA[0]), ALARM_KIND_SENSOR);
    EXPECT_EQ(kindOf(ofB[0]), ALARM_KIND_VIDEO_LOSS);
}

TEST_F(LangChiSimTest, LanSearchAndTheNetworkChangeOfEachFoundCamera) {
    // Records arrive on the search library's thread, so the vector is guarded by its own mutex;
    // the callback reaches the struct through the user pointer.
    struct Found {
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
        return found.records.size() >= 4;  // two rounds, two cameras
    }));
    // The callback is cleared first so that later rounds stop adding records; the copy is taken
    // under the lock.
    library->SetSearchCallback(nullptr, nullptr);
    std::vector<_stNetDeviceAddr> records;
    {
        std::lock_guard l(found.m);
        records = found.records;
    }
    for (const char* name : {"lc-a", "lc-b"}) {
        const auto ep = server->Endpoint(name);
        const _stNetDeviceAddr* rec = nullptr;
        // Each camera answers once per round, so several records may match its control port; the
        // last one wins.
        for (const auto& r : records)
            if (r.controlPort == ep->controlPort) rec = &r;
        ASSERT_TRUE(rec) << name;
        EXPECT_EQ(rec->vendorType, 2u);
        EXPECT_EQ(rec->channelCount, 4u);
        EXPECT_EQ(std::string(rec->identifier.data()), std::string(name) + "-ID");
        // Each camera moves to an address of its own; it takes only its own search values.
        _stNetDeviceAddr change = *rec;
        const std::string address = std::string("127.0.0.") + (name[3] == 'a' ? "78" : "79");
        kv::CopyToField(change.ip.data(), change.ip.size(), address);
        EXPECT_EQ(library->ModifyNetParam(&change), 1) << name;
        EXPECT_EQ(server->Endpoint(name)->address, address);
    }
    EXPECT_EQ(search->ChangesAccepted(), 2);
}

TEST_F(LangChiSimTest, RemovingAPlayingDeviceGivesBackEveryStream) {
    CDeviceList list;
    // The device is handed to the list as a CDevice, while d keeps a raw pointer for the calls
    // that follow; d is not used after RemoveDevice.
    std::unique_ptr<CDevice> made = Device("lc-a", 1);
    auto* d = static_cast<CLangChiDevice*>(made.get());
    ASSERT_EQ(list.AddDevice(made), 1);
    ASSERT_EQ(d->Login(), 1);
    ASSERT_EQ(d->StartRealPlay(0, window, 1, 0), 1);
    ASSERT_EQ(d->StartRealPlay(2, 0, 1, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return VideoPackets(1, 0) >= 5 && VideoPackets(1, 2) >= 5; }));

    // Frames keep arriving while the list takes the device out, stops channel 0 and deletes it.
    ASSERT_EQ(list.RemoveDevice(d), 1);
    const std::size_t after = hub.Packets().size();
    EXPECT_EQ(net->Streams(), 0) << "channel 2 is closed with the device";
    EXPECT_EQ(hub.Packets().size(), after) << "nothing reaches a removed device";
}

}  // namespace
