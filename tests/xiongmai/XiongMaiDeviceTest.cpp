// The XiongMai adapter against recording doubles of its two libraries: the exact calls and
// arguments of logins, live video, stream packets, PTZ, colours, sound, talk, alarms and the
// reconnection timer (driven by a manual clock).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakeHub.h"
#include "XmMocks.h"
#include "device/CDeviceList.h"
#include "device/xiongmai/CXiongMaiDevice.h"
#include "wire/AlarmInfo.h"
#include "platform/Clock.h"
#include "sdk/h264play/XmFrame.h"
#include "support/TestUtil.h"
#include "wire/DeviceMessage.h"

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

namespace {

std::string Text(const kvtest::FakeHub::Message& m) {
    return m.text.substr(0, m.text.find('\0'));
}

// Waits (bounded) until pred holds; the timer thread of a device runs the ticks.
template <class Pred>
bool WaitFor(Pred pred) {
    // The loop allows about 2000 polls of 1 ms each, so a wait gives up after roughly two seconds;
    // the last check after the loop catches a predicate that became true during the final sleep.
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

class XmDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The wall clock is fixed so that packet and alarm times can be predicted: the seconds
        // appear in packet headers in little-endian order as 00 00 00 5f, and the alarm test
        // converts the same value with localtime_r.
        clock.SetWall(std::chrono::system_clock::time_point(std::chrono::seconds(0x5F000000)));
        // The device talks only to the two recording doubles and the manual clock, so every
        // library call lands in the journal and time moves only when a test moves it.
        dev = std::make_unique<CXiongMaiDevice>(net, play, clock);
        // Device id 21 is the 0x15 that the alarm test expects in each AlarmInfo.
        dev->SetDeviceId(21);
        dev->Stored().SetAddress("10.1.2.3");
        dev->Stored().SetControlPort(34567);
        dev->Stored().SetUserName("admin");
        dev->Stored().SetPassword("pw");
        // Two channels in the record is why a lost login reports channels "0" and "1" in the
        // reconnection tests.
        dev->Stored().SetChannelCount(2);
        hub.Attach(*dev);
        // Naming the callback user pointers makes the journal print "sdk" and "dev" instead of
        // addresses, so the expected call strings stay stable.
        journal.Name(&net, "sdk");
        journal.Name(dev->CallbackUser(), "dev");
    }

    void LogIn() {
        // ASSERT_EQ in a void helper only leaves the helper, as gtest does; Take then clears the
        // login calls so that a test's expectations see only the calls of the step it checks.
        ASSERT_EQ(dev->Login(), 1);
        journal.Take();
    }
    // Logged in with channel ch playing (handle 100, port 3) into the window.
    void Playing(int ch, kv::SurfaceId window, int stream = 0) {
        LogIn();
        // The arguments are the channel, the window, an unnamed flag and the stream kind; the
        // doubles hand out handle 100 for the first RealPlay and port 3 from GetFreePort.
        ASSERT_EQ(dev->StartRealPlay(ch, window, 0, stream), 1);
        journal.Take();
    }
    // Feeds one stream item to the registered data callback.
    int Feed(std::uint32_t kind, const std::string& bytes, int handle = 100) {
        // The item points into the caller's string, which is enough because the callback is
        // invoked synchronously and the string outlives the call.
        kv::xm::XmStreamItem item;
        item.frameKind = kind;
        item.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        item.length = static_cast<std::uint32_t>(bytes.size());
        // The callback is called the way the library would call it, with the handle and the
        // registered user pointer; its return value is passed back for the tests to check.
        return net.dataFunc(handle, &item, net.dataUser);
    }

    xmtest::Journal journal;
    xmtest::MockNetSdk net{journal};
    xmtest::MockH264Play play{journal};
    kv::ManualClock clock;
    kvtest::FakeHub hub;
    std::unique_ptr<CXiongMaiDevice> dev;
};

// Login calls follow a fixed order: the connect time is set, then the login, then alarm listening,
// then the two callbacks; the total reported to the hub is the sum of the two library counts, here
// 4 + 0.
TEST_F(XmDeviceTest, LoginCallsAndChannelCountMessage) {
    net.channels288 = 4;
    net.channels324 = 0;
    EXPECT_EQ(dev->Login(), 1);
    EXPECT_EQ(journal.Take(),
              (Calls{"SetConnectTime(3000,1)", "Login(10.1.2.3,34567,admin,pw,0)", "StartAlarmListen(7)",
                     "SetDisconnectCallback(sdk)", "SetAlarmCallback(sdk)"}));
    EXPECT_TRUE(dev->IsLoggedIn());
    EXPECT_EQ(dev->Stored().GetChannelCount(), 2);  // the record's count is the application's to change
    auto msgs = hub.Messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].code, MSG_CHANNEL_COUNT);
    EXPECT_EQ(msgs[0].length, 4);
    EXPECT_EQ(Text(msgs[0]), "4");
}

TEST_F(XmDeviceTest, ChannelTotalIsTheSumOfBothCounts) {
    // With counts of 8 and 16 the channel-count message reads "24".
    net.channels288 = 8;
    net.channels324 = 16;
    ASSERT_EQ(dev->Login(), 1);
    EXPECT_EQ(Text(hub.Messages().at(0)), "24");
}

TEST_F(XmDeviceTest, RefusedLoginReportsFailureAndRegistersNothing) {
    // A login result of 0 is a refusal: neither alarm listening nor callbacks are registered, and
    // no message is posted.
    net.loginResult = 0;
    EXPECT_EQ(dev->Login(), 0);
    EXPECT_EQ(journal.Take(), (Calls{"SetConnectTime(3000,1)", "Login(10.1.2.3,34567,admin,pw,0)"}));
    EXPECT_FALSE(dev->IsLoggedIn());
    EXPECT_TRUE(hub.Messages().empty());
}

// A second logout still returns 1 but makes no library calls, because the login id is already -1.
TEST_F(XmDeviceTest, LogoutCallsAndIdempotence) {
    LogIn();
    EXPECT_EQ(dev->Logout(1), 1);
    EXPECT_EQ(journal.Take(), (Calls{"StopAlarmListen(7)", "Logout(7)"}));
    EXPECT_EQ(dev->GetLoginId(), -1);
    EXPECT_EQ(dev->Logout(1), 1);
    EXPECT_TRUE(journal.Take().empty());
}

// The double's RealPlay hands out handles 100, 101 and 102 in turn, while GetFreePort answers 3
// every time, so each channel reports port 3.
TEST_F(XmDeviceTest, StartRealPlayCallsPerChannelAndStream) {
    struct Case {
        int ch;
        int stream;
        Calls calls;
    };
    const Case cases[] = {
        {0,
         0,
         {"RealPlay(7,ch=0,stream=0)", "GetFreePort()", "MakeKeyFrame(7,0,0)",
          "SetRealDataCallback(100,dev)"}},
        {5,
         1,
         {"RealPlay(7,ch=5,stream=1)", "GetFreePort()", "MakeKeyFrame(7,5,1)",
          "SetRealDataCallback(101,dev)"}},
        {31,
         0,
         {"RealPlay(7,ch=31,stream=0)", "GetFreePort()", "MakeKeyFrame(7,31,0)",
          "SetRealDataCallback(102,dev)"}},
    };
    LogIn();
    for (const auto& c : cases) {
        EXPECT_EQ(dev->StartRealPlay(c.ch, 9, 1, c.stream), 1) << c.ch;
        EXPECT_EQ(journal.Take(), c.calls) << c.ch;
        EXPECT_EQ(dev->GetChannelWindow(c.ch), 9u);
        EXPECT_EQ(dev->GetPlayPort(c.ch), 3);
    }
    // The client record: u32 channel, u32 stream kind, u32 0 and 8 zero bytes.
    EXPECT_EQ(std::string(net.lastClientRecord.begin(), net.lastClientRecord.end()),
              kvtest::FromHex("1f000000 00000000 00000000 0000000000000000"));
    // Channel 31 is the highest accepted, and 32 and -1 are refused before any library call is
    // made.
    EXPECT_EQ(dev->StartRealPlay(32, 9, 0, 0), 0);
    EXPECT_EQ(dev->StartRealPlay(-1, 9, 0, 0), 0);
    EXPECT_TRUE(journal.Take().empty());
}

TEST_F(XmDeviceTest, StartRealPlayWithoutLoginStoresTheWindowOnly) {
    // Without a login the start fails, but the window is still kept for the channel and copied
    // into the login record, so a later start or repair can use it.
    EXPECT_EQ(dev->StartRealPlay(1, 44, 0, 0), 0);
    EXPECT_TRUE(journal.Take().empty());
    EXPECT_EQ(dev->GetChannelWindow(1), 44u);
    const auto rec = dev->GetLoginRecord();
    EXPECT_EQ(rec.reserved2392[4], 44);  // the window field of channel 1 at record byte 2396
}

// Restarting tears down the old stream in the same order as StopRealPlay and then runs a full
// start; the new RealPlay gets the next handle, 101.
TEST_F(XmDeviceTest, RestartingAPlayingChannelReleasesTheOldStreamAndPort) {
    Playing(1, 9);
    EXPECT_EQ(dev->StartRealPlay(1, 10, 0, 1), 1);
    EXPECT_EQ(journal.Take(), (Calls{"DelRealDataCallback(100,dev)", "StopRealPlay(100,0)", "CloseStream(3)",
                                     "Stop(3)", "FreePort(3)", "RealPlay(7,ch=1,stream=1)", "GetFreePort()",
                                     "MakeKeyFrame(7,1,1)", "SetRealDataCallback(101,dev)"}));
}

// Each failure undoes only what was done: a refused RealPlay leaves nothing, a missing port stops
// handle 100, and a refused data callback frees port 3 and then stops handle 101.
TEST_F(XmDeviceTest, StartRealPlayFailuresUndoTheirSteps) {
    LogIn();
    net.realPlayResult = 0;
    EXPECT_EQ(dev->StartRealPlay(0, 9, 0, 0), 0);
    EXPECT_EQ(journal.Take(), (Calls{"RealPlay(7,ch=0,stream=0)"}));

    net.realPlayResult = 100;
    play.freePortResult = false;
    EXPECT_EQ(dev->StartRealPlay(0, 9, 0, 0), 0);
    EXPECT_EQ(journal.Take(), (Calls{"RealPlay(7,ch=0,stream=0)", "GetFreePort()", "StopRealPlay(100,0)"}));
    // The failed handle is not kept for the channel, so the channel reads as not playing.
    EXPECT_LE(dev->GetPlayHandle(0), 0);

    play.freePortResult = true;
    net.setCallbackResult = false;
    EXPECT_EQ(dev->StartRealPlay(0, 9, 0, 0), 0);
    EXPECT_EQ(journal.Take(), (Calls{"RealPlay(7,ch=0,stream=0)", "GetFreePort()", "MakeKeyFrame(7,0,0)",
                                     "SetRealDataCallback(101,dev)", "FreePort(3)", "StopRealPlay(101,0)"}));
    EXPECT_LE(dev->GetPlayHandle(0), 0);
    EXPECT_EQ(dev->GetPlayPort(0), -1);
}

// Stopping removes the data callback before stopping the stream, so no item arrives for a port
// that is closing; after that the decoder is closed and stopped and its port freed.
TEST_F(XmDeviceTest, StopRealPlayCalls) {
    Playing(2, 9);
    EXPECT_EQ(dev->StopRealPlay(2), 1);
    EXPECT_EQ(journal.Take(), (Calls{"DelRealDataCallback(100,dev)", "StopRealPlay(100,0)", "CloseStream(3)",
                                     "Stop(3)", "FreePort(3)"}));
    EXPECT_EQ(dev->GetPlayHandle(2), -1);
    EXPECT_EQ(dev->GetPlayPort(2), -1);
    // HidePlay answers 0 here, and once the device is logged out StopRealPlay returns 0 without
    // touching the library.
    EXPECT_EQ(dev->HidePlay(40), 0);
    dev->Logout(1);
    journal.Take();
    EXPECT_EQ(dev->StopRealPlay(2), 0);
    EXPECT_TRUE(journal.Take().empty());
}

// The first item of a channel with a window opens the decoder on port 3 into window 9 and is then
// input whole: 24 bytes, that is 16 bytes of prefix plus the 8-byte picture.
TEST_F(XmDeviceTest, FirstItemOpensTheDecoderThenEveryPictureBecomesAPacket) {
    Playing(1, 9);
    const std::string key = kv::xm::MakeKeyPictureItem(
        1, 25, 0, {reinterpret_cast<const std::uint8_t*>("\x00\x00\x00\x01\x67\x42\x00\x1e"), 8});
    EXPECT_EQ(Feed(kv::xm::kItemKeyPicture, key), -1);
    EXPECT_EQ(journal.Take(),
              (Calls{"OpenStream(3,1,2560000)", "SetStreamOpenMode(3,0)", "Play(3,9)", "InputData(3,24)"}));
    // Moving the clock 40 ms makes the sub-second stamp of the next packet 40, which is 28 00 in
    // the expected header.
    clock.Advance(40ms);
    std::string frame = std::string("\x00\x00\x00\x01\x41", 5) + std::string(95, 'p');  // 100 data bytes
    // Kind 3: the first 8 bytes are skipped.
    const std::string item = std::string("\x00\x00\x01\xFD", 4) + std::string(4, '\0') + frame;
    EXPECT_EQ(Feed(kv::xm::kItemPicture, item), -1);
    EXPECT_EQ(journal.Take(), (Calls{"InputData(3,108)"}));
    const auto packets = hub.Packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].channel, 1);
    EXPECT_EQ(packets[0].kind, 0xE0u);
    EXPECT_EQ(packets[0].kind2, 0x19u);
    // The first packet comes from the key item: a 38-byte header plus its 8-byte picture, so the
    // first item is both decoded and sent.
    EXPECT_EQ(packets[0].bytes.size(), 38u + 8u);
    // Header byte 10 is the low four bits of the frame's fifth byte, the one after the start code:
    // 0x67 & 0x0F = 7 here, and 0x41 gives the 1 in the second packet.
    EXPECT_EQ(packets[0].bytes[10], 7);  // the picture after the start code is a parameter set
    // A frame of 100 bytes gives a packet of 138 bytes whose payload is the frame.
    const std::string expected = kvtest::FromHex(R"(
        58 43 58 42 56 00            # XCXBV, 0
        00 01 00 00 01 03 00 01      # channel 1, frame type 1, video 3, piece 0, video flag 1
        00 00 00 00                  # 0
        64 00 00 00                  # payload length 100
        00 00 00 5f                  # seconds
        28 00                        # 40 ms into the second
        64 00                        # payload length (16 bits)
        00 00 00 5f 00 00 00 00      # 64-bit time
    )") + frame;
    EXPECT_EQ(std::string(packets[1].bytes.begin(), packets[1].bytes.end()), expected);
}

// A picture item loses an 8-byte prefix and a key item a 16-byte prefix: 100 bytes give 38 + 92 =
// 130 and 38 + 84 = 122 bytes of packet.
TEST_F(XmDeviceTest, PrefixesOfBothPictureKindsAreStripped) {
    // A kind 3 item of 100 data bytes: a packet of 130 bytes whose payload is bytes 8-99.
    Playing(0, 9);
    std::string data(100, '\0');
    for (int i = 0; i < 100; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<char>(i);
    Feed(kv::xm::kItemPicture, data);  // opens the decoder and is packetised
    Feed(kv::xm::kItemKeyPicture, data);
    // Audio items are passed to the decoder only, which is why two packets come from three items.
    Feed(kv::xm::kItemAudio, data);  // decoded only
    const auto packets = hub.Packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].bytes.size(), 130u);
    EXPECT_EQ(std::string(packets[0].bytes.begin() + 38, packets[0].bytes.end()), data.substr(8));
    // Frame byte 4 is data byte 12 after the 8-byte prefix, and 12 & 0x0F = 12.
    EXPECT_EQ(packets[0].bytes[10], 12 & 0x0F);  // fifth byte of the frame (data byte 12)
    EXPECT_EQ(packets[1].bytes.size(), 122u);
    EXPECT_EQ(std::string(packets[1].bytes.begin() + 38, packets[1].bytes.end()), data.substr(16));
}

// A frame needs at least five bytes so that its fifth byte can be read: 12 - 8 = 4 and 20 - 16 = 4
// are dropped, a 3-byte item is shorter than any prefix, and 13 - 8 = 5 gives a 43-byte packet.
TEST_F(XmDeviceTest, ShortItemsAreDroppedWithoutReadingPastThem) {
    Playing(0, 9);
    Feed(kv::xm::kItemPicture, std::string(12, 'x'));  // opens the decoder: 8 + 4 bytes
    Feed(kv::xm::kItemKeyPicture, std::string(20, 'x'));
    Feed(kv::xm::kItemKeyPicture, std::string(3, 'x'));
    Feed(kv::xm::kItemPicture, std::string(13, 'x'));  // 8 + 5: the smallest packetised item
    const auto packets = hub.Packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].bytes.size(), 38u + 5u);
}

// With window 0 the first item is swallowed: it is neither decoded nor packetised and opens
// nothing; later items still go to port 3 (33 = 8 + 25 bytes) and become packets whose byte 10 is
// 0x65 & 0x0F = 5.
TEST_F(XmDeviceTest, ChannelWithoutWindowDeliversFromItsSecondItemAndNeverOpensTheDecoder) {
    Playing(3, 0);
    const std::string data = std::string("\x00\x00\x00\x01\x65", 5) + std::string(20, 'i');
    const std::string item = std::string(8, '\0') + data;
    Feed(kv::xm::kItemPicture, item);
    EXPECT_TRUE(hub.Packets().empty());
    EXPECT_TRUE(journal.Take().empty());
    Feed(kv::xm::kItemPicture, item);
    Feed(kv::xm::kItemPicture, item);
    EXPECT_EQ(journal.Take(), (Calls{"InputData(3,33)", "InputData(3,33)"}));
    ASSERT_EQ(hub.Packets().size(), 2u);
    EXPECT_EQ(hub.Packets()[0].bytes[10], 5);
    EXPECT_EQ(hub.Packets()[0].channel, 3);
}

// Handle 999 belongs to no channel, so the item produces neither decoder input nor packets.
TEST_F(XmDeviceTest, ItemsOfAStoppedHandleAreIgnored) {
    Playing(0, 9);
    Feed(kv::xm::kItemPicture, std::string(30, 'x'), 999);
    EXPECT_TRUE(journal.Take().empty());
    EXPECT_TRUE(hub.Packets().empty());
}

TEST_F(XmDeviceTest, SubSecondStampRestartsWithEachSecond) {
    Playing(0, 9);
    const std::string item = std::string(8, '\0') + std::string("\x00\x00\x00\x01\x41xx", 7);
    // Bytes 26 and 27 of the header hold the milliseconds within the second, low byte first.
    auto stamp = [&] {
        const auto b = hub.Packets().back().bytes;
        return b[26] | (b[27] << 8);
    };
    Feed(kv::xm::kItemPicture, item);
    EXPECT_EQ(stamp(), 0);
    clock.Advance(30ms);
    Feed(kv::xm::kItemPicture, item);
    EXPECT_EQ(stamp(), 30);
    clock.Advance(10ms);
    // When the wall-clock second changes, the stamp starts again at 0 instead of running on to 40.
    clock.SetWall(clock.WallNow() + 1s);
    Feed(kv::xm::kItemPicture, item);
    EXPECT_EQ(stamp(), 0);
}

// Both channels use window 0, so each channel's first item is swallowed, which leaves 399 packets
// per channel.
TEST_F(XmDeviceTest, ChannelsStreamingAtOnceNeverMixTheirPackets) {
    // The library calls back on one thread per channel: each channel builds its packets apart.
    LogIn();
    ASSERT_EQ(dev->StartRealPlay(0, 0, 0, 0), 1);  // handle 100
    ASSERT_EQ(dev->StartRealPlay(1, 0, 0, 0), 1);  // handle 101
    journal.Take();
    constexpr int kItems = 400;
    // The sizes differ (3000 against 700 bytes) so that any packet built from the other channel's
    // data would show up as a wrong size or fill.
    auto feeder = [&](int handle, char fill, std::size_t size) {
        const std::string item =
            std::string(8, '\0') + std::string("\x00\x00\x00\x01\x41", 5) + std::string(size, fill);
        for (int i = 0; i < kItems; ++i)
            Feed(kv::xm::kItemPicture, item, handle);
    };
    std::thread a(feeder, 100, 'a', 3000);
    std::thread b(feeder, 101, 'b', 700);
    a.join();
    b.join();
    const auto packets = hub.Packets();
    ASSERT_EQ(packets.size(), 2u * (kItems - 1));  // each channel's first item opens it
    for (const auto& p : packets) {
        const char fill = p.channel == 0 ? 'a' : 'b';
        const std::size_t size = p.channel == 0 ? 3000 : 700;
        ASSERT_EQ(p.bytes.size(), 38u + 5u + size);
        // Header byte 7 holds the channel, as in the expected header of the earlier test.
        ASSERT_EQ(p.bytes[7], p.channel);
        ASSERT_EQ(std::string(p.bytes.begin() + 43, p.bytes.end()), std::string(size, fill));
    }
    // The InputData calls of both threads are discarded unchecked, since their order between
    // threads is not fixed.
    journal.Take();
}

// Each case sends a command and then PTZ_STOP; a stop repeats the last movement command with the
// fourth argument changed from 0 to 1.
TEST_F(XmDeviceTest, PtzTable) {
    struct Case {
        std::uint8_t code;
        std::uint8_t param1;
        Calls start;
        Calls stop;  // PTZ_STOP right after
        int result;
    };
    const Case cases[] = {
        {PTZ_UP, 30, {"PtzControl(7,1,0,0,4)"}, {"PtzControl(7,1,0,1,4)"}, 1},
        {PTZ_DOWN, 30, {"PtzControl(7,1,1,0,4)"}, {"PtzControl(7,1,1,1,4)"}, 1},
        {PTZ_LEFT, 30, {"PtzControl(7,1,2,0,4)"}, {"PtzControl(7,1,2,1,4)"}, 1},
        {PTZ_RIGHT, 30, {"PtzControl(7,1,3,0,4)"}, {"PtzControl(7,1,3,1,4)"}, 1},
        {PTZ_AUTO, 5, {"PtzControlEx(7,24,5,1,3,0,0)"}, {"PtzControl(7,1,24,1,4)"}, 1},
        {PTZ_IRIS_OPEN, 30, {"PtzControl(7,1,12,0,4)"}, {"PtzControl(7,1,12,1,4)"}, 1},
        {PTZ_IRIS_CLOSE, 30, {"PtzControl(7,1,13,0,4)"}, {"PtzControl(7,1,13,1,4)"}, 1},
        {PTZ_ZOOM_IN, 30, {"PtzControl(7,1,9,0,4)"}, {"PtzControl(7,1,9,1,4)"}, 1},
        {PTZ_ZOOM_OUT, 30, {"PtzControl(7,1,8,0,4)"}, {"PtzControl(7,1,8,1,4)"}, 1},
        {PTZ_FOCUS_NEAR, 30, {"PtzControl(7,1,11,0,4)"}, {"PtzControl(7,1,11,1,4)"}, 1},
        {PTZ_FOCUS_FAR, 30, {"PtzControl(7,1,10,0,4)"}, {"PtzControl(7,1,10,1,4)"}, 1},
        // Presets and patterns leave the command to stop unchanged (the focus far above).
        {PTZ_SET_PRESET, 5, {"PtzControlEx(7,17,5,2,3,0,0)"}, {"PtzControl(7,1,10,1,4)"}, 1},
        {PTZ_CLEAR_PRESET, 6, {"PtzControlEx(7,18,6,2,3,0,0)"}, {"PtzControl(7,1,10,1,4)"}, 1},
        {PTZ_CALL_PRESET, 7, {"PtzControlEx(7,19,7,2,3,0,0)"}, {"PtzControl(7,1,10,1,4)"}, 1},
        {PTZ_PATTERN_START, 2, {"PtzControlEx(7,26,2,1,3,0,0)"}, {"PtzControl(7,1,10,1,4)"}, 1},
        {PTZ_PATTERN_STOP, 2, {"PtzControlEx(7,29,2,1,3,0,0)"}, {"PtzControl(7,1,10,1,4)"}, 1},
        {PTZ_PATTERN_RUN, 2, {"PtzControlEx(7,28,2,1,3,0,0)"}, {"PtzControl(7,1,10,1,4)"}, 1},
        // No mapping: nothing is sent.
        {PTZ_UP_LEFT, 30, {}, {"PtzControl(7,1,10,1,4)"}, 0},
        {PTZ_DOWN_RIGHT, 30, {}, {"PtzControl(7,1,10,1,4)"}, 0},
        {PTZ_PATTERN, 1, {}, {"PtzControl(7,1,10,1,4)"}, 0},
        {PTZ_AUX_ON, 1, {}, {"PtzControl(7,1,10,1,4)"}, 0},
        {PTZ_CALL_PRESET_33, 33, {}, {"PtzControl(7,1,10,1,4)"}, 0},
    };
    LogIn();
    for (const auto& c : cases) {
        // The third and fourth fields, 99 and 1, are the same for every case, so only the code and
        // param1 vary the calls; for presets and patterns param1 is passed on as the third
        // PtzControlEx argument.
        const _stPTZCommand cmd{c.code, c.param1, 99, 1};
        // Presets, patterns and unmapped codes do not replace the remembered movement, so every
        // stop after them repeats focus far (command 10), the last movement in the table.
        EXPECT_EQ(dev->PTZControl(1, &cmd), c.result) << int(c.code);
        EXPECT_EQ(journal.Take(), c.start) << int(c.code);
        const _stPTZCommand stop{PTZ_STOP, 0, 0, 1};
        EXPECT_EQ(dev->PTZControl(1, &stop), 1) << int(c.code);
        EXPECT_EQ(journal.Take(), c.stop) << int(c.code);
    }
}

// Before any movement there is nothing to repeat, so a stop returns 0 with no calls; a null
// command is also refused.
TEST_F(XmDeviceTest, StopBeforeAnyMovementSendsNothing) {
    LogIn();
    const _stPTZCommand stop{PTZ_STOP, 0, 0, 0};
    EXPECT_EQ(dev->PTZControl(0, &stop), 0);
    EXPECT_TRUE(journal.Take().empty());
    EXPECT_EQ(dev->PTZControl(0, nullptr), 0);
}

TEST_F(XmDeviceTest, ColourSoundSnapshotAndZoomGoToTheChannelsPort) {
    int v[4] = {};
    // Before a channel plays there is no port to query, so the colour read fails without calls;
    // once it plays, the double answers 11, 22, 33 and 44.
    EXPECT_EQ(dev->GetVideoColor(1, 0, &v[0], &v[1], &v[2], &v[3]), 0);  // no play handle yet
    EXPECT_TRUE(journal.Take().empty());
    Playing(1, 9);
    EXPECT_EQ(dev->GetVideoColor(1, 0, &v[0], &v[1], &v[2], &v[3]), 1);
    EXPECT_EQ((std::vector<int>(v, v + 4)), (std::vector<int>{11, 22, 33, 44}));
    EXPECT_EQ(dev->SetVideoColor(1, 5, 64, 70, 80, 128), 1);
    EXPECT_EQ(dev->OpenSoundVoice(1, 1), 1);
    EXPECT_EQ(dev->OpenSound(1), 1);
    EXPECT_EQ(dev->CloseSound(1), 1);
    EXPECT_EQ(dev->CapturePicture(1, "/tmp/x.bmp"), 1);
    const kv::DeviceRect r{10, 20, 110, 220};
    // With the last argument 1 the rectangle is passed to SetDisplayRegion; with 0 a null region
    // is passed and the region is switched off.
    EXPECT_EQ(dev->SetSrcRect(21, 1, &r, 1), 1);
    EXPECT_EQ(dev->SetSrcRect(21, 1, &r, 0), 1);
    kv::DeviceRect got;
    EXPECT_EQ(dev->GetSrcRect(21, 1, &got), 1);
    // GetSrcRect answers with the picture size of the port, 704 by 576 from the double, and not
    // with the last region set.
    EXPECT_EQ(got, (kv::DeviceRect{0, 0, 704, 576}));
    // Colour, snapshot, sound playback and region calls go to play port 3, while OpenSound takes
    // the stream handle 100.
    EXPECT_EQ(journal.Take(), (Calls{"GetColor(3,0)", "SetColor(3,0,64,70,80,128)", "OpenSound(100)",
                                     "PlaySound(3)", "StopSound(3)", "CatchPicture(3,/tmp/x.bmp,0)",
                                     "SetDisplayRegion(3,0,{10,20,110,220},0,1)",
                                     "SetDisplayRegion(3,0,null,0,0)", "GetPictureSize(3)"}));
    // Volume and mute return 1 without any library call, and channel 32 is out of range and
    // refused.
    EXPECT_EQ(dev->SetVolume(1, 100), 1);
    EXPECT_EQ(dev->SetMute(1, 1), 1);
    EXPECT_EQ(dev->SetVolume(32, 100), 0);
    EXPECT_TRUE(journal.Take().empty());
}

TEST_F(XmDeviceTest, SlotsWithoutWorkAnswerAsTheFamilyDoes) {
    LogIn();
    // Every one of these slots returns 0 or nullptr and calls nothing in either library.
    EXPECT_EQ(dev->SaveRecord(nullptr), 0);
    EXPECT_EQ(dev->ShowPlay(0), 0);
    EXPECT_EQ(dev->SetStreamType(0, 1), 0);
    EXPECT_EQ(dev->ChangeWindow(0, 3, 0), 0);
    EXPECT_EQ(dev->As<kv::IRemoteParams>(), nullptr);
    EXPECT_EQ(dev->SetTalkVolume(5), 0);
    EXPECT_EQ(dev->As<kv::IDeviceControl>(), nullptr);
    EXPECT_EQ(dev->As<kv::ISdkRecord>(), nullptr);
    // No firmware upgrade in this family: the page must report it as not supported.
    const std::uint8_t request[72] = {2, 1};
    EXPECT_EQ(dev->UpdateRequest(0, request), 0);
    EXPECT_EQ(dev->UpdateFile(0, request, request), 0);
    EXPECT_TRUE(journal.Take().empty());
}

TEST_F(XmDeviceTest, AlarmKindsAreMappedWithTheirChannelAndTimeOfArrival) {
    // Each pair maps a library event kind to the alarm kind expected; kinds 1 and 77 map to 0 but
    // are still reported.
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {{0, 2}, {4, 3}, {5, 1}, {6, 3},
                                                            {9, 1}, {1, 0}, {77, 0}};
    LogIn();
    // The library's item has no time: the alarm carries the local time it arrived at.
    const std::time_t wall = 0x5F000000;
    std::tm local{};
    localtime_r(&wall, &local);
    // Each alarm message is 24 bytes and decodes to device id 0x15, the mapped kind, the local
    // time of the fixed wall clock and channel 3.
    for (const auto& [event, kind] : cases) {
        kv::xm::XmAlarmItem item;
        item.eventKind = event;
        item.channel = 3;
        // The callback returns true even when, as for channel 256 below, it posts nothing.
        EXPECT_TRUE(net.alarmFunc(7, &item, nullptr, net.alarmUser));
        const auto m = hub.Messages().back();
        ASSERT_EQ(m.code, MSG_DEVICE_ALARM) << event;
        ASSERT_EQ(m.length, 24);
        const auto info = kv::DecodeAlarmInfo(
            std::span(reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()));
        ASSERT_TRUE(info);
        EXPECT_EQ(*info, AlarmInfo::Make(0x15, kind, &local, 3)) << event;
    }
    // A channel past what the record holds is no alarm of this device.
    const std::size_t before = hub.Messages().size();
    kv::xm::XmAlarmItem wild;
    wild.channel = 256;
    EXPECT_TRUE(net.alarmFunc(7, &wild, nullptr, net.alarmUser));
    EXPECT_EQ(hub.Messages().size(), before);
}

TEST_F(XmDeviceTest, AlarmsAndLossesReachTheDeviceThatOwnsTheLogin) {
    // The second device shares both doubles, so both devices register with the same callbacks and
    // are told apart only by login id: 7 for the first, 8 for the second.
    auto other = std::make_unique<CXiongMaiDevice>(net, play, clock);
    other->SetDeviceId(22);
    other->Stored().SetChannelCount(1);
    kvtest::FakeHub otherHub;
    otherHub.Attach(*other);
    LogIn();  // login id 7
    net.loginResult = 8;
    ASSERT_EQ(other->Login(), 1);  // logged in last
    const std::size_t before = hub.Messages().size();
    kv::xm::XmAlarmItem item;
    item.eventKind = 4;
    net.alarmFunc(7, &item, nullptr, net.alarmUser);
    ASSERT_EQ(hub.Messages().size(), before + 1);
    EXPECT_EQ(hub.Messages().back().code, MSG_DEVICE_ALARM);
    EXPECT_EQ(otherHub.Messages().size(), 1u);  // only its channel count
    // A loss of login 7 starts the repair of the first device only.
    net.disconnectFunc(7, 1, nullptr, net.disconnectUser);
    EXPECT_TRUE(dev->ReconnectTimerRunning());
    EXPECT_FALSE(other->ReconnectTimerRunning());
    // A login nobody owns reaches nobody.
    net.alarmFunc(55, &item, nullptr, net.alarmUser);
    EXPECT_EQ(otherHub.Messages().size(), 1u);
    // Logging both out stops any timer thread before the fixture is torn down.
    dev->Logout(1);
    other->Logout(1);
}

class XmReconnectTest : public XmDeviceTest {
protected:
    // The loss is reported for whatever login the device holds at that moment.
    void Lose() { net.disconnectFunc(dev->GetLoginId(), 1, nullptr, net.disconnectUser); }
    // One period of the timer: waits for the timer thread to park, then moves time.
    void Tick() {
        ASSERT_TRUE(WaitFor([&] { return clock.Waiters() > 0; }));
        clock.Advance(CXiongMaiDevice::kReconnectPeriod);
    }
    // The codes and texts of all messages from index `from` onward, so a test can compare only
    // what a step added.
    std::vector<std::pair<std::uint16_t, std::string>> Codes(std::size_t from) {
        std::vector<std::pair<std::uint16_t, std::string>> out;
        auto msgs = hub.Messages();
        for (std::size_t i = from; i < msgs.size(); ++i)
            out.emplace_back(msgs[i].code, Text(msgs[i]));
        return out;
    }
};

TEST_F(XmReconnectTest, LossReportsEveryChannelThenRepairsChannelZero) {
    Playing(0, 9);
    const std::size_t start = hub.Messages().size();
    Lose();
    // A loss posts code 4 for each of the two channels and then code 2 with no text.
    EXPECT_EQ(Codes(start),
              (std::vector<std::pair<std::uint16_t, std::string>>{{4, "0"}, {4, "1"}, {2, ""}}));
    EXPECT_TRUE(dev->ReconnectTimerRunning());
    // A loss while the timer runs posts nothing more and starts no second timer.
    Lose();  // a second loss while the timer runs starts nothing
    EXPECT_EQ(hub.Messages().size(), start + 3);
    journal.Take();
    net.loginResult = 9;
    Tick();
    // A successful repair posts three messages, hence the wait for start + 6.
    ASSERT_TRUE(WaitFor([&] { return hub.Messages().size() >= start + 6; }));
    EXPECT_EQ(Codes(start + 3),
              (std::vector<std::pair<std::uint16_t, std::string>>{{10, "4"}, {1, ""}, {3, "0"}}));
    // The repair tears down channel 0, logs out login 7, logs in again (getting 9), and restarts
    // channel 0 on the new login with its stored window.
    EXPECT_EQ(journal.Take(),
              (Calls{"DelRealDataCallback(100,dev)", "StopRealPlay(100,0)", "CloseStream(3)", "Stop(3)",
                     "FreePort(3)", "StopAlarmListen(7)", "Logout(7)", "SetConnectTime(3000,1)",
                     "Login(10.1.2.3,34567,admin,pw,0)", "StartAlarmListen(9)", "SetDisconnectCallback(sdk)",
                     "SetAlarmCallback(sdk)", "RealPlay(9,ch=0,stream=0)", "GetFreePort()",
                     "MakeKeyFrame(9,0,0)", "SetRealDataCallback(101,dev)"}));
    // After a full repair the timer stops by itself, and channel 0 keeps window 9.
    EXPECT_TRUE(WaitFor([&] { return !dev->ReconnectTimerRunning(); }));
    EXPECT_EQ(dev->GetChannelWindow(0), 9u);
}

TEST_F(XmReconnectTest, FailedLoginsAndFailedRestartsKeepTheTimerGoing) {
    Playing(0, 9);
    Lose();
    const std::size_t start = hub.Messages().size();
    net.loginResult = -1;
    Tick();
    // The predicate drains the journal on each poll and succeeds once a login attempt has been
    // recorded.
    ASSERT_TRUE(WaitFor([&] {
        auto calls = journal.Take();
        return std::find(calls.begin(), calls.end(), "Login(10.1.2.3,34567,admin,pw,0)") != calls.end();
    }));
    EXPECT_TRUE(dev->ReconnectTimerRunning());
    // Logged in again, but channel 0 does not start: still a failed attempt, no "reconnected".
    net.loginResult = 9;
    net.realPlayResult = 0;
    Tick();
    ASSERT_TRUE(WaitFor([&] { return dev->IsLoggedIn() != 0; }));
    // Waiting for the timer to park again keeps the next Tick from racing the failed attempt.
    ASSERT_TRUE(WaitFor([&] { return clock.Waiters() > 0; }));
    EXPECT_TRUE(dev->ReconnectTimerRunning());
    for (const auto& [code, text] : Codes(start))
        EXPECT_NE(code, MSG_DEVICE_RECONNECTED);
    // The next RealPlay hands out 300, so the final check shows channel 0 restarted by this
    // attempt.
    net.realPlayResult = 300;
    Tick();
    ASSERT_TRUE(WaitFor([&] { return !dev->ReconnectTimerRunning(); }));
    EXPECT_EQ(dev->GetPlayHandle(0), 300);
}

TEST_F(XmReconnectTest, OperatorLogoutStopsTheRepair) {
    Playing(0, 9);
    Lose();
    ASSERT_TRUE(dev->ReconnectTimerRunning());
    // Logout stops the timer before it returns, so the check right after it needs no wait.
    EXPECT_EQ(dev->Logout(1), 1);
    EXPECT_FALSE(dev->ReconnectTimerRunning());
    journal.Take();
    // Three periods pass with no library calls, so no stopped timer is ticking in the background.
    clock.Advance(CXiongMaiDevice::kReconnectPeriod * 3);
    EXPECT_TRUE(journal.Take().empty());
    EXPECT_FALSE(dev->IsLoggedIn());
    // A late loss notice of the closed login finds no device.
    net.disconnectFunc(7, 1, nullptr, net.disconnectUser);
    EXPECT_FALSE(dev->ReconnectTimerRunning());
}

TEST_F(XmReconnectTest, RemovalFromTheListStopsAndJoinsTheTimer) {
    CDeviceList list;
    Playing(0, 9);
    Lose();
    // The raw pointer serves only to name the device for RemoveDevice; the list owns the device
    // and deletes it.
    CXiongMaiDevice* raw = dev.get();
    std::unique_ptr<CDevice> owned(dev.release());
    ASSERT_EQ(list.AddDevice(owned), 1);
    EXPECT_EQ(list.RemoveDevice(raw), 1);  // stops talk and video, logs out (1), deletes
    // Once removal has joined the timer, advancing two periods makes no login attempt.
    clock.Advance(CXiongMaiDevice::kReconnectPeriod * 2);
    const Calls calls = journal.Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Login(10.1.2.3,34567,admin,pw,0)"), 0);
}

// Both channels were given port 3 by the double, so freeing both shows up as FreePort(3) twice.
TEST_F(XmDeviceTest, DeletionAfterALogoutReleasesEveryChannelAndTheTalk) {
    // The device list logs a device out before it deletes it (and stops channel 0 only): the
    // other channels' streams and play ports, and a talk, must not outlive the device.
    LogIn();
    ASSERT_EQ(dev->StartRealPlay(0, 9, 0, 0), 1);  // handle 100
    ASSERT_EQ(dev->StartRealPlay(5, 9, 0, 1), 1);  // handle 101
    ASSERT_EQ(dev->StartTalk(), 1);                // handle 55
    ASSERT_EQ(dev->Logout(1), 1);
    journal.Take();
    dev.reset();
    const Calls calls = journal.Take();
    auto has = [&](const std::string& call) { return std::count(calls.begin(), calls.end(), call); };
    EXPECT_EQ(has("StopCapture()"), 1);
    // Port 499 and talk handle 55 are the values the doubles hand out for talk.
    EXPECT_EQ(has("CloseStream(499)"), 1);
    EXPECT_EQ(has("StopVoiceCom(55)"), 1);
    EXPECT_EQ(has("StopRealPlay(100,0)"), 1);
    EXPECT_EQ(has("StopRealPlay(101,0)"), 1);
    EXPECT_EQ(has("FreePort(3)"), 2) << "both channels' play ports go back";
}

TEST_F(XmDeviceTest, TalkStartSendsFramesAndStops) {
    LogIn();
    EXPECT_EQ(dev->StartTalk(), 1);
    // Talk start runs in a fixed order: audio capture, opening and playing the talk port 499 with
    // sound, and finally the voice session on login 7.
    EXPECT_EQ(journal.Take(),
              (Calls{"StartCapture(16,8000,640,dev)", "OpenStream(499,1,2560000)", "SetStreamOpenMode(499,0)",
                     "SetPortSetting(499,6)", "Play(499,0)", "PlaySound(499)", "StartVoiceCom(7,dev)"}));
    EXPECT_EQ(dev->GetTalkHandle(), 55);
    // 640 bytes of silence: 00 00 01 FA 0E 02 40 01 then 320 x D5.
    const std::vector<std::uint8_t> silence(640, 0);
    // A 640-byte capture block becomes an 8-byte header plus 320 bytes, 328 in all, so each frame
    // carries half the length of its block.
    play.captureFunc(silence.data(), 640, play.captureUser);
    EXPECT_EQ(journal.Take(), (Calls{"VoiceComSendData(55,328)"}));
    EXPECT_EQ(std::string(net.lastTalkFrame.begin(), net.lastTalkFrame.end()),
              kvtest::FromHex("00 00 01 FA 0E 02 40 01") + std::string(320, '\xD5'));
    // A block too long for the 4096-byte buffer is not sent.
    const std::vector<std::uint8_t> big(8178, 0);
    // 8178 bytes halve to 4089, plus 8 is 4097, which is past the 4096-byte buffer, so nothing is
    // sent; 8176 gives 4088 + 8 = 4096, which still fits.
    play.captureFunc(big.data(), 8178, play.captureUser);
    EXPECT_TRUE(journal.Take().empty());
    const std::vector<std::uint8_t> largest(8176, 0);
    play.captureFunc(largest.data(), 8176, play.captureUser);
    EXPECT_EQ(journal.Take(), (Calls{"VoiceComSendData(55,4096)"}));
    // The device's audio goes to the talk port unchanged.
    const std::uint8_t back[12] = {0, 0, 1, 0xFA, 0x0E, 2, 4, 0, 1, 2, 3, 4};
    net.talkFunc(55, back, 12, 0, net.talkUser);
    EXPECT_EQ(journal.Take(), (Calls{"InputData(499,12)"}));
    // Stopping ends capture first, then closes and stops the talk port, and ends the voice session
    // last; the talk handle goes back to 0.
    EXPECT_EQ(dev->StopTalk(), 1);
    EXPECT_EQ(journal.Take(), (Calls{"StopCapture()", "CloseStream(499)", "StopSound(499)", "Stop(499)",
                                     "StopVoiceCom(55)"}));
    EXPECT_EQ(dev->GetTalkHandle(), 0);
}

// Each failing step undoes what came before it in reverse order; Stop(499) is added only after
// PlaySound has been reached, and capture is always ended last.
TEST_F(XmDeviceTest, TalkStartFailuresUndoWhatWasStarted) {
    struct Case {
        std::string failing;
        Calls calls;
    };
    const Case cases[] = {
        {"StartCapture", {"StartCapture(16,8000,640,dev)"}},
        {"OpenStream", {"StartCapture(16,8000,640,dev)", "OpenStream(499,1,2560000)", "StopCapture()"}},
        {"SetStreamOpenMode",
         {"StartCapture(16,8000,640,dev)", "OpenStream(499,1,2560000)", "SetStreamOpenMode(499,0)",
          "CloseStream(499)", "StopCapture()"}},
        {"SetPortSetting",
         {"StartCapture(16,8000,640,dev)", "OpenStream(499,1,2560000)", "SetStreamOpenMode(499,0)",
          "SetPortSetting(499,6)", "CloseStream(499)", "StopCapture()"}},
        {"Play",
         {"StartCapture(16,8000,640,dev)", "OpenStream(499,1,2560000)", "SetStreamOpenMode(499,0)",
          "SetPortSetting(499,6)", "Play(499,0)", "CloseStream(499)", "StopCapture()"}},
        {"PlaySound",
         {"StartCapture(16,8000,640,dev)", "OpenStream(499,1,2560000)", "SetStreamOpenMode(499,0)",
          "SetPortSetting(499,6)", "Play(499,0)", "PlaySound(499)", "CloseStream(499)", "Stop(499)",
          "StopCapture()"}},
    };
    LogIn();
    for (const auto& c : cases) {
        play.failing = {c.failing};
        EXPECT_EQ(dev->StartTalk(), 0) << c.failing;
        EXPECT_EQ(journal.Take(), c.calls) << c.failing;
    }
    // The device refuses the session: everything is undone, and a second start tries again.
    play.failing.clear();
    // A refused session undoes everything in a different order, capture first and the talk port
    // after, and leaves the handle at 0.
    net.voiceResult = 0;
    EXPECT_EQ(dev->StartTalk(), 0);
    EXPECT_EQ(journal.Take(),
              (Calls{"StartCapture(16,8000,640,dev)", "OpenStream(499,1,2560000)", "SetStreamOpenMode(499,0)",
                     "SetPortSetting(499,6)", "Play(499,0)", "PlaySound(499)", "StartVoiceCom(7,dev)",
                     "StopCapture()", "CloseStream(499)", "StopSound(499)", "Stop(499)"}));
    EXPECT_EQ(dev->GetTalkHandle(), 0);
    // With the session accepted again, a new start succeeds, so a refusal leaves nothing behind
    // that blocks a retry.
    net.voiceResult = 56;
    EXPECT_EQ(dev->StartTalk(), 1);
    EXPECT_EQ(journal.Take().front(), "StartCapture(16,8000,640,dev)");
    dev->StopTalk();
}

TEST_F(XmDeviceTest, StopTalkNeedsALogin) {
    // Without a login StopTalk returns 0; logged in but with no session it returns 1 and makes no
    // calls.
    EXPECT_EQ(dev->StopTalk(), 0);
    LogIn();
    EXPECT_EQ(dev->StopTalk(), 1);  // no session: nothing to end
    EXPECT_TRUE(journal.Take().empty());
}

}  // namespace
