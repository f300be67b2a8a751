// The platform-relayed device: its platform number, talk request bytes, the requests it passes
// on to the platform client (slots 83 to 90), and relayed media reaching it through the client.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/CDeviceList.h"
#include "device/pltserver/CKlyPltDevice.h"
#include "device/pltserver/CKlyPltLibrary.h"
#include "device/pltserver/KlyPltFamily.h"
#include "platform/Clock.h"
#include "support/TestUtil.h"
#include "tests/pltclient/PltTestBytes.h"
#include "tools/fakeplt/FakePlatformServer.h"

using namespace std::chrono_literals;
using namespace plttest;

namespace {

// Collects relayed packets and message codes from a device's callbacks; both static callbacks take
// the Sink through their user pointer and wake Wait after each addition.
struct Sink {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::uint8_t, Bytes>> packets;
    std::vector<std::uint16_t> messages;

    // Keeps the channel and its own copy of the n bytes at p.
    static void Data(std::uint32_t, std::uint8_t ch, std::uint32_t, std::uint32_t, std::uint8_t* p,
                     std::uint32_t n, void* u) {
        auto* self = static_cast<Sink*>(u);
        {
            std::lock_guard<std::mutex> l(self->m);
            self->packets.emplace_back(ch, Bytes(p, p + n));
        }
        self->cv.notify_all();
    }
    // Only the message code is kept; the callback always returns 0.
    static int Message(std::uint32_t, std::uint16_t code, const char*, std::uint16_t, void* u) {
        auto* self = static_cast<Sink*>(u);
        {
            std::lock_guard<std::mutex> l(self->m);
            self->messages.push_back(code);
        }
        self->cv.notify_all();
        return 0;
    }
    // Waits at most kBound; the result is false when the predicate still fails at the deadline.
    template <class Pred>
    bool Wait(Pred pred) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, kBound, pred);
    }
};

// Each test starts the fake platform server with its default rules and points the login settings
// at it as "admin"/"1234" on the server's own port.
class PltDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        server.UseDefaultRules();
        std::memcpy(settings.Name.data(), "admin", 5);
        std::memcpy(settings.Psd.data(), "1234", 4);
        std::memcpy(settings.PlatformIp.data(), "127.0.0.1", 9);
        settings.PlatformPort = server.Port();
    }
    // Filters the frames the server has received so far down to one command code.
    std::vector<kv::FakePlatformServer::Frame> Frames(std::uint16_t command) {
        std::vector<kv::FakePlatformServer::Frame> out;
        for (auto& f : server.Received())
            if (f.command == command) out.push_back(f);
        return out;
    }

    // Members are built in declaration order and destroyed in reverse: the audio setting exists
    // before anything plays, and the library, which takes the clock, goes before the clock and the
    // server.
    kvtest::ScopedEnv audio{"KV_AUDIO_OUTPUT", "null"};
    kv::FakePlatformServer server;
    kv::ManualClock clock;
    CPlatformData settings;
    CKlyPltLibrary lib{clock};
};

// A platform device is type 4 and ignores any info block it is given: reading it back yields the
// empty block.
TEST_F(PltDeviceTest, IsAPlatformDeviceWithoutInfoBlockOrReplyEvent) {
    CKlyPltDevice device;
    EXPECT_EQ(device.GetDeviceType(), 4);
    EXPECT_EQ(device.GetLoginRecord().vendorType, 4);
    EXPECT_EQ(device.IsLoggedIn(), 0);
    _stDeviceInfoBlock block;
    block.bytes.fill(0x5A);
    device.SetInfoBlock(block);
    EXPECT_EQ(device.GetInfoBlock(), _stDeviceInfoBlock{});
    device.SetDeviceId(12);
    EXPECT_EQ(device.GetLoginRecord().deviceId, 12);

    // Its "device.dat" entry: type 4, then the record with the platform number at byte 136.
    device.SetDevNum("1a2b");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The entry is 2656 bytes: a 4-byte type and then the record, whose first field holds the id
    // (0c is 12). Record byte 132 holds the vendor type 4, and bytes 136 to 167 hold the 32-byte
    // number field, "1a2b" followed by 28 zeros. A null file writes nothing and returns 0.
    EXPECT_EQ(device.SaveRecord(file), 2656);
    std::rewind(file);
    Bytes entry(2656);
    ASSERT_EQ(std::fread(entry.data(), 1, entry.size(), file), entry.size());
    std::fclose(file);
    EXPECT_EQ(Bytes(entry.begin(), entry.begin() + 8), Hex("04 00 00 00  0c 00 00 00"));
    EXPECT_EQ(entry[4 + 132], 4);
    EXPECT_EQ(Bytes(entry.begin() + 4 + 136, entry.begin() + 4 + 168), Hex("31 61 32 62" + Zeros(28)));
    EXPECT_EQ(device.SaveRecord(nullptr), 0);
}

// A second registration of the same family is refused; type 4 yields a device that stores its
// record, has no LAN search and no library of its own.
TEST_F(PltDeviceTest, FactoryMakesPlatformDevicesForTypeFour) {
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterKlyPltFamily(factory));
    EXPECT_FALSE(kv::RegisterKlyPltFamily(factory));
    auto device = factory.CreateDevice(4);
    ASSERT_TRUE(device);
    EXPECT_NE(dynamic_cast<CKlyPltDevice*>(device.get()), nullptr);
    EXPECT_TRUE(factory.Has(4, kv::kCapStoresRecord));
    EXPECT_FALSE(factory.Has(4, kv::kCapLanSearch));
    EXPECT_FALSE(factory.CreateLibrary(4));
}

// With a null buffer GetDevNum returns the stored text; with a buffer it also copies the number
// into it. The number lives in a 32-byte field of the login record.
TEST_F(PltDeviceTest, DeviceNumberIsKeptInTheRecordAndBoundedText) {
    CKlyPltDevice device;
    EXPECT_STREQ(device.GetDevNum(nullptr), "");
    device.SetDevNum("1a2b");
    char out[32];
    std::memset(out, 'x', sizeof out);
    EXPECT_STREQ(device.GetDevNum(out), "1a2b");
    EXPECT_STREQ(out, "1a2b");
    EXPECT_EQ(device.GetLoginRecord().platformDevNum[0], '1');
    EXPECT_STREQ(device.GetLoginRecord().platformDevNum.data(), "1a2b");
    EXPECT_STREQ(device.RelayDeviceNumber(), "1a2b");

    device.SetDevNum(nullptr);  // changes nothing
    EXPECT_STREQ(device.GetDevNum(nullptr), "1a2b");

    const std::string longer(40, '7');
    device.SetDevNum(longer.c_str());  // the field stays terminated
    // 40 characters are cut to 31 so the last byte of the 32-byte field stays a terminator.
    EXPECT_EQ(std::strlen(device.GetDevNum(nullptr)), 31u);
    EXPECT_EQ(std::string(device.GetLoginRecord().platformDevNum.data()), std::string(31, '7'));
    device.SetDevNum("9");  // a shorter number clears the rest
    EXPECT_EQ(device.GetLoginRecord().platformDevNum[1], '\0');
    EXPECT_EQ(device.GetLoginRecord().platformDevNum[30], '\0');
}

// The talk request needs both a platform client and a logged-in device; only then does it send one
// 0x543 frame with flag 1, whose payload ends in the 32-byte number field.
TEST_F(PltDeviceTest, PlatformTalkSendsItsRequestOnce) {
    CKlyPltDevice device;
    device.SetDevNum("1a2b");
    device.SetLoggedIn(1);
    EXPECT_EQ(device.StartPlatformTalk(0, 9), 0);  // no platform client yet
    device.SetPlatformLib(&lib);
    device.SetLoggedIn(0);
    EXPECT_EQ(device.StartPlatformTalk(0, 9), 0);  // device not logged in
    ASSERT_EQ(lib.Login(&settings), 1);
    device.SetLoggedIn(1);
    EXPECT_EQ(device.StartPlatformTalk(0, 9), 1);
    ASSERT_TRUE(server.WaitForCount(0x543, 1, kBound));
    EXPECT_EQ(Frames(0x543)[0].flag, 1);
    EXPECT_EQ(Frames(0x543)[0].payload,
              Hex("02 00 01 00  2b 1a 00 00  00 00  7b 00  01 00 00 7f"  // 127.0.0.1
                  "31 61 32 62" +
                  Zeros(28)));
    EXPECT_TRUE(device.Link().Media().TalkStarted());

    // After StopTalk another start is refused. The user-group request is then a marker: once its
    // 0x584 frame has arrived, anything sent before it has arrived too, so the 0x543 count must
    // still be 1.
    device.StopTalk();
    EXPECT_EQ(device.StartPlatformTalk(0, 9), 0);  // never started twice
    lib.RequestUserGroups();
    ASSERT_TRUE(server.WaitForCount(0x584, 1, kBound));
    EXPECT_EQ(server.CountOf(0x543), 1u);
}

// Without a client each request returns 0; after login the fake server's default rules answer 42
// and "fake_platform".
TEST_F(PltDeviceTest, PlatformRequestsArePassedToTheClient) {
    CKlyPltDevice device;
    device.SetDevNum("1a2b");
    std::uint32_t value = 0;
    char text[32] = {};
    EXPECT_EQ(device.QueryValue(0, 1, &value), 0);  // no client
    EXPECT_EQ(device.SendPlatformMessage(0, 1, "d", 1, "t"), 0);
    device.SetPlatformLibrary(&lib);
    ASSERT_EQ(lib.Login(&settings), 1);
    EXPECT_EQ(device.QueryValue(0, 1, &value), 1);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(device.QueryText(0, 1, text), 1);
    EXPECT_STREQ(text, "fake_platform");
    EXPECT_EQ(device.SendCommand(0, 1, "reboot"), 1);
    EXPECT_EQ(device.SendPlatformMessage(0, 1, "abc", 3, "note"), 1);
    ASSERT_TRUE(server.WaitForCount(0x561, 1, kBound));
    // A 32-byte text field ("note" plus 28 zeros), then a 4-byte length of 3 and the three data
    // bytes.
    EXPECT_EQ(Frames(0x561)[0].payload, Hex("6e 6f 74 65" + Zeros(28) + "03 00 00 00  61 62 63"));
    // Called with no expectation; the test needs only that it returns.
    device.ReservedPlatformOperation(5);
}

// Only pieces addressed to the device's number reach it: the "9999" frame is dropped. Each
// delivered packet is 30 bytes longer than its piece, so 1024 becomes 1054 and 10 becomes 40 (with
// the piece data starting at byte 30), and the two pieces count as one frame in.
TEST_F(PltDeviceTest, RelayedMediaAndOfflineNoticesReachListedDevices) {
    Sink sink;
    CDeviceList list;
    {
        auto device = std::make_unique<CKlyPltDevice>();
        device->SetDeviceId(5);
        device->SetDevNum("1a2b");
        device->SetLoggedIn(1);
        device->Link().Media().SetRelayedVideo(true);
        device->SetDataCallback(&Sink::Data, &sink);
        device->SetMessageCallback(&Sink::Message, &sink);
        std::unique_ptr<CDevice> owned(device.release());
        ASSERT_EQ(list.AddDevice(owned), 1);
    }
    auto* device = static_cast<CKlyPltDevice*>(list.FindDevice(5));
    lib.SetDeviceList(&list);
    ASSERT_EQ(lib.Login(&settings), 1);

    // A two-piece frame for channel 1 of "1a2b", and one for another device.
    auto message = [](const char* number, std::uint8_t piece, std::uint16_t length, std::uint8_t fill) {
        Bytes m(32, 0);
        std::memcpy(m.data(), number, std::strlen(number));
        const Bytes header =
            Hex("00 01 00 00 07 03 0" + std::to_string(piece) + " 01  00 00 00 00  0a 04 00 00" +
                "  00 00 00 00  00 00 " + (length == 1024 ? "00 04" : "0a 00"));
        m.insert(m.end(), header.begin(), header.end());
        m.insert(m.end(), length, fill);
        return m;
    };
    server.Push(0x301, 0, message("9999", 0, 1024, 0x11));
    server.Push(0x301, 0, message("1a2b", 0, 1024, 0x22));
    server.Push(0x301, 0, message("1a2b", 1, 10, 0x33));
    ASSERT_TRUE(sink.Wait([&] { return sink.packets.size() >= 2; }));
    {
        std::lock_guard<std::mutex> l(sink.m);
        ASSERT_EQ(sink.packets.size(), 2u);
        EXPECT_EQ(sink.packets[0].first, 1);
        EXPECT_EQ(sink.packets[0].second.size(), 1054u);
        EXPECT_EQ(Bytes(sink.packets[0].second.begin(), sink.packets[0].second.begin() + 6),
                  Hex("58 43 58 42 56 00"));
        EXPECT_EQ(sink.packets[1].second.size(), 40u);
        EXPECT_EQ(sink.packets[1].second[30], 0x33);
    }
    EXPECT_EQ(device->VideoPlayer().FramesIn(), 1u);

    // An offline notice for another number gives no message; one for "1a2b" gives codes 2 then 4.
    server.Push(0x557, 0, Hex("39 39 39 39"));  // another device: nothing
    server.Push(0x557, 0, Hex("31 61 32 62"));  // "1a2b", without a terminator
    ASSERT_TRUE(sink.Wait([&] { return sink.messages.size() >= 2; }));
    {
        std::lock_guard<std::mutex> l(sink.m);
        EXPECT_EQ(sink.messages, (std::vector<std::uint16_t>{2, 4}));
    }
    // A lost session is reported to every listed platform device.
    server.DropConnection();
    ASSERT_TRUE(sink.Wait([&] { return sink.messages.size() >= 4; }));
    {
        std::lock_guard<std::mutex> l(sink.m);
        EXPECT_EQ(sink.messages, (std::vector<std::uint16_t>{2, 4, 2, 4}));
    }
    lib.SetDeviceList(nullptr);  // the list goes before the client
}

// The client walks the device list on its receive thread while the program removes devices on
// another: every device it looks at must still be there (ThreadSanitizer and AddressSanitizer
// see a device read after its removal freed it).
TEST_F(PltDeviceTest, DevicesMayLeaveTheListWhileTheClientWalksIt) {
    // All forty devices share one number, and the remover deletes them from the highest id down
    // while this thread feeds the library offline notices.
    constexpr int kDevices = 40;
    CDeviceList list;
    for (int id = 1; id <= kDevices; ++id) {
        auto device = std::make_unique<CKlyPltDevice>();
        device->SetDeviceId(id);
        device->SetDevNum("1a2b");
        std::unique_ptr<CDevice> owned(device.release());
        ASSERT_EQ(list.AddDevice(owned), 1);
    }
    lib.SetDeviceList(&list);
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        for (int id = kDevices; id >= 1; --id)
            list.RemoveDeviceById(id);
        removed = true;
    });
    // Offline notices for a number no device has: each one walks every listed platform device.
    static const char kOther[] = {'9', '9', '9', '9'};
    int walks = 0;
    // The loop runs until removal has finished and at least one walk has been made, so the walks
    // overlap the removals or at least follow them once.
    while (!removed || walks == 0) {
        lib.ProcMessage(CKlyPltLibrary::kCallbackId, 0, 0x557, 0, kOther, sizeof kOther);
        ++walks;
    }
    remover.join();
    // Every device has been removed while the walks ran.
    EXPECT_EQ(list.GetCount(), 0);
    lib.SetDeviceList(nullptr);
}

}  // namespace
