// The maker's library holder: its call order, its relays (with the device core's removal
// barrier) and the found-device records of its search.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "FakeHub.h"
#include "RecordingKit.h"
#include "device/kly/CKlyDevice.h"
#include "device/kly/CKlyLibrary.h"
#include "support/TestUtil.h"

namespace {

using klytest::RecordingKit;

// Collects each found-device record the search relay hands over. The mutex guards the vector
// because the search test reads it while the library may still be appending.
struct Found {
    std::mutex mutex;
    std::vector<_stNetDeviceAddr> records;
    static void Callback(const _stNetDeviceAddr* r, void* user) {
        auto* self = static_cast<Found*>(user);
        std::lock_guard lock(self->mutex);
        // Keeps a copy, so the record stays readable after the callback returns.
        self->records.push_back(*r);
    }
};

// The holder must attach its message and data relays before KLYVS_Init, and its search relay
// before KLYVS_Search. Its own Init, Search and Cleanup must each return the kit's result as is.
TEST(KlyLibrary, InitRegistersTheRelaysFirstAndSearchRegistersItsOwn) {
    RecordingKit kit;
    // A value the kit never returns by default, so each call passing back 5 proves the result goes
    // through unchanged.
    kit.result = 5;
    {
        CKlyLibrary lib(kit);
        EXPECT_EQ(lib.Init(), 5);
        EXPECT_EQ(lib.Search(), 5);
        EXPECT_EQ(lib.Cleanup(), 5);
        // Order matters here: a relay registered after KLYVS_Init could miss messages sent during
        // the library's start.
        EXPECT_EQ(kit.Texts(),
                  (std::vector<std::string>{
                      "KLYVS_RegisterMessageCallBack()", "KLYVS_RegisterRealDataCallBack()", "KLYVS_Init()",
                      "KLYVS_RegisterSearchCallBack()", "KLYVS_Search()", "KLYVS_UnInit()"}));
        // The user pointer of the relays is the holder itself; that is how a relay finds its way
        // back from the library's plain function call.
        EXPECT_EQ(kit.messageUser, &lib);
        EXPECT_EQ(kit.searchUser, &lib);
    }
    // A library object that goes away takes its relays back.
    EXPECT_EQ(kit.messageFunc, nullptr);
    // All three relays are cleared by the destructor, not only the message one.
    EXPECT_EQ(kit.dataFunc, nullptr);
    EXPECT_EQ(kit.searchFunc, nullptr);
}

// A logged-in CKlyDevice with id 42 sits in the list, and the hub receives what the holder relays.
// Message and Packet call the relays captured by RecordingKit, as the library's own threads would.
class KlyRelays : public ::testing::Test {
protected:
    void SetUp() override {
        lib.Init();
        lib.SetMessageCallback(&kvtest::FakeHub::MessageCallback, &hub);
        lib.SetDataCallback(&kvtest::FakeHub::DataCallback, &hub);
        auto device = std::make_unique<CKlyDevice>(kit);
        device->SetDeviceId(42);
        ASSERT_EQ(device->Login(), 1);  // attaches the device to the relays
        std::unique_ptr<CDevice> listed = std::move(device);
        list.AddDevice(listed);
    }
    // Devices leave the list before the members are destroyed (hub, list, library, kit, in reverse
    // order of declaration).
    void TearDown() override { list.RemoveAll(); }
    // Returns what the relay returns: 1 when a listed device took the message, 0 otherwise (see
    // the tests below).
    int Message(std::uint32_t id, std::uint16_t code) {
        return kit.messageFunc(id, code, nullptr, 0, kit.messageUser);
    }
    void Packet(std::uint32_t id, std::uint8_t ch) {
        // A 40-byte packet whose first five bytes are fixed and whose other bytes are zero; the
        // relay is expected to report it with the kind words 0x19 and 0xE0.
        std::uint8_t packet[40] = {0x58, 0x43, 0x58, 0x42, 0x56};
        kit.dataFunc(id, ch, packet, sizeof packet, kit.dataUser);
    }

    RecordingKit kit;
    // Declared after kit because it holds a reference to it; hub comes after list because it is
    // built from its address.
    CKlyLibrary lib{kit};
    CDeviceList list;
    kvtest::FakeHub hub{&list};
};

// A message of id 42 returns 1, and the packet arrives on channel 3 with both kind words set.
TEST_F(KlyRelays, MessagesAndPacketsOfAListedDevicePassWithTheMakersKindWords) {
    EXPECT_EQ(Message(42, 2), 1);
    Packet(42, 3);
    const auto messages = hub.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].deviceId, 42u);
    EXPECT_EQ(messages[0].code, 2);
    const auto packets = hub.Packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].channel, 3);
    EXPECT_EQ(packets[0].kind, 0x19u);
    EXPECT_EQ(packets[0].kind2, 0xE0u);
}

// Id 43 matches no device of the family, so the message relay answers 0 and the hub stays empty.
TEST_F(KlyRelays, NothingPassesForAnIdNoDeviceOfTheFamilyHolds) {
    EXPECT_EQ(Message(43, 2), 0);
    Packet(43, 0);
    EXPECT_EQ(hub.MessageCount(), 0u);
    EXPECT_EQ(hub.PacketCount(), 0u);
}

// After removal the same id behaves as an unknown one.
TEST_F(KlyRelays, NothingPassesOnceTheDeviceIsRemoved) {
    ASSERT_EQ(list.RemoveDevice(list.FindDevice(42)), 1);
    EXPECT_EQ(Message(42, 2), 0);
    Packet(42, 0);
    EXPECT_EQ(hub.MessageCount(), 0u);
    EXPECT_EQ(hub.PacketCount(), 0u);
}

// Thread 0 sends messages; threads 1 and 2 send packets on channels 1 and 2.
TEST_F(KlyRelays, RemovalWaitsForARelayInProgressAndNoneRunsAfterIt) {
    // Library threads keep relaying while the device is removed. Once RemoveDevice returns, no
    // call may reach the hub any more (the device is freed by then).
    std::atomic<bool> stop{false};
    std::atomic<bool> removed{false};
    std::atomic<std::uint64_t> afterRemoval{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            while (!stop) {
                // Read before the relay call. If removal had already happened by then, any rise of
                // the count during this call means a call reached the hub after RemoveDevice
                // returned.
                const bool wasRemoved = removed.load();
                const std::uint64_t before = hub.PacketCount() + hub.MessageCount();
                if (t == 0)
                    Message(42, 3);
                else
                    Packet(42, static_cast<std::uint8_t>(t));
                if (wasRemoved && hub.PacketCount() + hub.MessageCount() != before) ++afterRemoval;
            }
        });
    }
    // Waits until at least 200 packets and 50 messages have passed, so removal meets relays that
    // are really running.
    while (hub.PacketCount() < 200 || hub.MessageCount() < 50)
        std::this_thread::yield();
    ASSERT_EQ(list.RemoveDevice(list.FindDevice(42)), 1);
    removed = true;
    // Any rise of the total after this point fails the final check.
    const std::uint64_t seen = hub.PacketCount() + hub.MessageCount();
    // Gives the relay threads time to try more calls against the removed device before they are
    // stopped.
    for (int i = 0; i < 2000; ++i)
        std::this_thread::yield();
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(afterRemoval.load(), 0u);
    EXPECT_EQ(hub.PacketCount() + hub.MessageCount(), seen);
}

// A raw answer with code 0x8F06 is turned into a _stNetDeviceAddr record with text addresses and
// numeric fields.
TEST(KlySearchRelay, AFoundDeviceBecomesANetDeviceRecord) {
    RecordingKit kit;
    CKlyLibrary lib(kit);
    Found found;
    lib.SetSearchCallback(&Found::Callback, &found);
    lib.Search();
    const std::string data = kvtest::FromHex(R"(
        00 00 00 00                                   # lead: u16 0, u16 0
        4b 4c 59 30 34 41 30 30 30 31 00 00 00 00 00 00 00 00 00 00 00   # "KLY04A0001"
        03                                            # kind 3
        04 00                                         # 4 channels
        0b 00 00 7f                                   # 127.0.0.11 as a host-order u32
        00 ff ff ff                                   # 255.255.255.0
        01 00 a8 c0                                   # 192.168.0.1
        4e 93 4f 93                                   # ports 37710, 37711
        00 1a 2b 3c 4d 5e 00 00                       # MAC, 2 spare
        33 2e 31 30 2e 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   # "3.10.2"
    )");
    // 4 lead + 21 name + 1 kind + 2 channels + 12 for the three addresses + 4 ports + 8 MAC + 24
    // version text = 76 bytes.
    ASSERT_EQ(data.size(), 76u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // Called directly, as the library's search thread would, with the user pointer the holder
    // registered.
    kit.searchFunc(0x8F06, static_cast<std::uint32_t>(data.size()), bytes, kit.searchUser);
    ASSERT_EQ(found.records.size(), 1u);
    const _stNetDeviceAddr& r = found.records[0];
    // The six MAC bytes become lower-case hex joined by dots.
    EXPECT_STREQ(r.mac.data(), "00.1a.2b.3c.4d.5e");
    EXPECT_STREQ(r.ip.data(), "127.0.0.11");
    EXPECT_STREQ(r.mask.data(), "255.255.255.0");
    EXPECT_STREQ(r.gateway.data(), "192.168.0.1");
    EXPECT_STREQ(r.name.data(), "KLY04A0001");
    EXPECT_EQ(r.controlPort, 37710);
    EXPECT_EQ(r.mediaPort, 37711);
    EXPECT_EQ(r.channelCount, 4u);
    EXPECT_EQ(r.deviceKind, 3u);
    // The record carries family type 1.
    EXPECT_EQ(r.vendorType, 1u);
    EXPECT_EQ(std::string(r.makerText.data()), "3.10.2");
    const auto encoded = kv::EncodeNetDeviceAddr(r);
    // 37710 is 0x934E, so bytes 92 and 93 of the encoded record hold 0x4E and then 0x93.
    EXPECT_EQ(encoded[92], 0x4e);  // ports in host order
    EXPECT_EQ(encoded[93], 0x93);
}

// ModifyNetPara must make exactly one library call, carrying the whole record as
// EncodeNetDeviceAddr writes it.
TEST(KlyLibrary, ANetworkChangeHandsTheWholeFoundDeviceRecordToTheLibrary) {
    RecordingKit kit;
    CKlyLibrary lib(kit);
    _stNetDeviceAddr rec;
    std::memcpy(rec.ip.data(), "192.168.1.20", 12);
    rec.controlPort = 5000;
    rec.vendorType = 1;
    kit.result = 0;
    // A kit result of 0 comes back as 0, so the holder reports the library's failure.
    EXPECT_EQ(lib.ModifyNetPara(rec), 0);
    const auto calls = kit.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto expected = kv::EncodeNetDeviceAddr(rec);
    EXPECT_EQ(calls[0].bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

// Each refused answer differs from an accepted one in a single point. The plain record sent last
// still produces a record, so each of the four earlier refusals is due to its one change.
TEST(KlySearchRelay, OtherMessagesShortOnesAndKind100AreNotReported) {
    RecordingKit kit;
    CKlyLibrary lib(kit);
    Found found;
    lib.SetSearchCallback(&Found::Callback, &found);
    lib.Search();
    // All-zero lead, with a name of 'A' at byte 4, the first byte after the lead.
    std::string data(76, '\0');
    data[4] = 'A';
    auto send = [&](std::uint16_t code, const std::string& d) {
        kit.searchFunc(code, static_cast<std::uint32_t>(d.size()),
                       reinterpret_cast<const std::uint8_t*>(d.data()), kit.searchUser);
    };
    std::string kind100 = data;
    // Byte 25 (4 lead bytes + 21 name bytes) is the kind byte.
    kind100[4 + 21] = 100;
    send(0x8F06, kind100);
    send(0x8F05, data);
    // One byte short of the 76 a record needs.
    send(0x8F06, data.substr(0, 75));
    std::string notZero = data;
    // The lead must be zero.
    notZero[0] = 1;
    send(0x8F06, notZero);
    EXPECT_TRUE(found.records.empty());
    send(0x8F06, data);
    EXPECT_EQ(found.records.size(), 1u);
}

}  // namespace
