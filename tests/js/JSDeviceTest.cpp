// The JS adapter against recording mocks of its libraries: the exact calls and arguments.
#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <thread>

#include "FakeHub.h"
#include "RecordingJSNet.h"
#include "device/DeviceFactory.h"
#include "device/js/CJSDevice.h"
#include "device/js/CJSLibrary.h"
#include "device/js/JSFamily.h"
#include "device/js/JSSearchRecord.h"
#include "platform/Clock.h"
#include "sdk/jsnetprotocol/JSSearchText.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

using kvtest::FakeHub;
using kvtest::RecordingJSDec;
using kvtest::RecordingJSNet;
using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

// Window id passed to StartRealPlay and used again when a lost stream is reopened.
constexpr kv::SurfaceId kWindow = 5;

// The six calls expected when live video opens: the session open (address, stream text, port, then
// fixed arguments and credentials), then event, frame, alarm, info and status hooks, each on the
// new session handle.
Calls OpenCalls(const char* text, std::uint32_t handle) {
    const std::string h = std::to_string(handle);
    return {std::string("OpenSession(10.0.0.11, ") + text + ", 7000, 1, admin, 1234, 5, 5)",
            "SetEventMessage(4, 5, 1124, " + h + ")",
            "SetFrameCallback(" + h + ")",
            "SetAlarmCallback(" + h + ")",
            "QueryInfo(" + h + ")",
            "SetStatusCallback(" + h + ")"};
}

Calls Join(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class JSDeviceTest : public ::testing::Test {
protected:
    // Reopen timing as the retry test shows it: the first wait is 1000 ms and each later wait
    // doubles up to 4000 ms. The manual clock moves only when a test advances it. The hub collects
    // the device's messages and packets.
    std::unique_ptr<CJSDevice> MakeDevice(int id = 1) {
        CJSDevice::Timing t;
        t.reopen = {1000ms, 4000ms, 0.0};
        t.clock = &clock;
        auto d = std::make_unique<CJSDevice>(net, dec, t);
        d->SetDeviceId(id);
        d->Stored().SetAddress("10.0.0.11");
        d->Stored().SetControlPort(7000);
        d->Stored().SetUserName("admin");
        d->Stored().SetPassword("1234");
        d->Stored().SetChannelCount(1);
        hub.Attach(*d);
        return d;
    }
    // Logs in and opens live video on channel 0, then clears the net log so a test sees only its
    // own calls. With the mock's default counter the session handle is 70.
    std::unique_ptr<CJSDevice> PlayingDevice(int stream = 0) {
        auto d = MakeDevice();
        EXPECT_EQ(d->Login(), 1);
        EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, stream), 1);
        net.log.Take();
        return d;
    }
    // Calls the status hook the device registered, with the loss code as the second argument.
    void ReportLoss() { net.statusFunc(0, CJSDevice::kLostReport, 0, 0, net.statusUser); }

    RecordingJSNet net;
    RecordingJSDec dec;
    kv::ManualClock clock;
    FakeHub hub;
};

TEST_F(JSDeviceTest, EveryDeviceStartsBothLibrariesAndLoginMakesNoContact) {
    auto d = MakeDevice();
    EXPECT_EQ(net.log.Take(), (Calls{"Startup"}));
    EXPECT_EQ(dec.log.Take(), (Calls{"Startup(0)"}));
    // Live video before login is refused with 0.
    EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 0) << "not logged in";
    EXPECT_EQ(d->Login(), 1);
    EXPECT_EQ(d->IsLoggedIn(), 1);
    // Login returns 1 without any library call; contact is made only when a stream opens.
    EXPECT_TRUE(net.log.Take().empty());
}

TEST_F(JSDeviceTest, LiveVideoOpensTheStreamOfItsKind) {
    auto d = MakeDevice();
    ASSERT_EQ(d->Login(), 1);
    net.log.Take();
    // The device has one channel, so channel 1 is refused before any library call.
    EXPECT_EQ(d->StartRealPlay(1, kWindow, 0, 0), 0) << "one channel";
    EXPECT_TRUE(net.log.Take().empty());

    EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, 1), 1);
    EXPECT_EQ(net.log.Take(), OpenCalls("1/cif", 70));
    EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 1);
    // Switching streams closes the old session before the new one opens; handles come from the
    // mock's counter (70, then 71).
    EXPECT_EQ(net.log.Take(), Join({"CloseSession(70)"}, OpenCalls("1/1080p", 71)));

    // With a failing open, the old session is closed and the open tried, but none of the hooks is
    // set, and StartRealPlay returns 0.
    net.openResult = -4;
    EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 0);
    EXPECT_EQ(net.log.Take(),
              (Calls{"CloseSession(71)", "OpenSession(10.0.0.11, 1/1080p, 7000, 1, admin, 1234, 5, 5)"}));
    EXPECT_EQ(d->IsLoggedIn(), 1) << "the device stays logged in";
    EXPECT_EQ(d->StopRealPlay(0), 1);
    // The failed open left no session, so stopping returns 1 without calling the library.
    EXPECT_TRUE(net.log.Take().empty()) << "no session left to close";
}

TEST_F(JSDeviceTest, PtzMapsDirectionsAndStopsTheLastOne) {
    // Expected calls are Ptz(direction, 1 start / 0 stop, 50, 70), where 70 is the session handle.
    // The speeds 9,9 in the commands still give 50. A stop repeats the last direction with 0, and
    // a stop with no earlier command sends nothing. The last row's codes produce no calls.
    const struct {
        std::vector<_stPTZCommand> commands;
        Calls calls;
    } cases[] = {
        {{{PTZ_STOP, 0, 0, 0}}, {}},
        {{{PTZ_FOCUS_FAR, 0, 0, 0}, {PTZ_STOP, 0, 0, 0}}, {"Ptz(8, 1, 50, 70)", "Ptz(8, 0, 50, 70)"}},
        {{{PTZ_UP, 9, 9, 0}, {PTZ_STOP, 0, 0, 0}}, {"Ptz(0, 1, 50, 70)", "Ptz(0, 0, 50, 70)"}},
        {{{PTZ_DOWN, 9, 9, 0}}, {"Ptz(1, 1, 50, 70)"}},
        {{{PTZ_LEFT, 9, 9, 0}}, {"Ptz(2, 1, 50, 70)"}},
        {{{PTZ_RIGHT, 9, 9, 0}}, {"Ptz(3, 1, 50, 70)"}},
        {{{PTZ_AUTO, 0, 0, 0}}, {"Ptz(4, 1, 50, 70)"}},
        {{{PTZ_IRIS_OPEN, 0, 0, 0}}, {"Ptz(5, 1, 50, 70)"}},
        {{{PTZ_IRIS_CLOSE, 0, 0, 0}}, {"Ptz(6, 1, 50, 70)"}},
        {{{PTZ_FOCUS_NEAR, 0, 0, 0}}, {"Ptz(7, 1, 50, 70)"}},
        {{{PTZ_ZOOM_IN, 0, 0, 0}}, {"Ptz(9, 1, 50, 70)"}},
        {{{PTZ_ZOOM_OUT, 0, 0, 0}, {PTZ_STOP, 0, 0, 0}}, {"Ptz(10, 1, 50, 70)", "Ptz(10, 0, 50, 70)"}},
        // Pattern recording start and stop both send direction 9 with action 1.
        {{{PTZ_PATTERN_START, 0, 0, 0}, {PTZ_PATTERN_STOP, 0, 0, 0}},
         {"Ptz(9, 1, 50, 70)", "Ptz(9, 1, 50, 70)"}},
        {{_stPTZCommand::Preset(PTZ_SET_PRESET, 5, 0)}, {"PresetSet(5, 0, 70)"}},
        {{_stPTZCommand::Preset(PTZ_CLEAR_PRESET, 5, 0)}, {"PresetClear(5, 70)"}},
        {{_stPTZCommand::Preset(PTZ_CALL_PRESET, 5, 0)}, {"PresetGo(5, 70)"}},
        {{{PTZ_PATTERN_RUN, 2, 2, 0}}, {"PatternRun(2, 70)"}},
        {{{PTZ_UP_LEFT, 0, 0, 0}, {PTZ_DOWN_LEFT, 0, 0, 0}, {PTZ_PATTERN, 0, 0, 0}, {PTZ_AUX_OFF, 0, 0, 0}},
         {}},
    };
    for (const auto& c : cases) {
        // A fresh device per case, with the handle reset to 70, so the remembered last direction
        // never carries over from an earlier case.
        net.nextHandle = 70;
        auto d = PlayingDevice();
        for (const auto& cmd : c.commands)
            d->PTZControl(3, &cmd);  // the channel is not looked at
        EXPECT_EQ(net.log.Take(), c.calls) << "first code " << int(c.commands[0].code);
    }
}

TEST_F(JSDeviceTest, ALossOfTheSubStreamReopensItInTheSameWindow) {
    auto d = PlayingDevice(1);
    // A status code other than the loss report sends no message.
    net.statusFunc(0, 0x465, 0, 0, net.statusUser);
    EXPECT_TRUE(hub.Messages().empty()) << "another report does nothing";

    ReportLoss();
    // On a loss the device turns talk and sound off, closes the session and reopens the same
    // sub-stream ("1/cif") as handle 71. The hub then gets disconnected, video disconnected for
    // channel "0", reconnected and video opened, in that order.
    EXPECT_EQ(net.log.Take(),
              Join({"Talk(0, 0, 70)", "Sound(0, 70)", "CloseSession(70)"}, OpenCalls("1/cif", 71)));
    const auto m = hub.Messages();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].code, MSG_DEVICE_DISCONNECTED);
    EXPECT_EQ(m[1].code, MSG_VIDEO_DISCONNECTED);
    EXPECT_EQ(m[1].text.c_str(), std::string("0"));
    EXPECT_EQ(m[1].length, 4);
    EXPECT_EQ(m[2].code, MSG_DEVICE_RECONNECTED);
    EXPECT_EQ(m[3].code, MSG_VIDEO_OPENED);
    EXPECT_EQ(m[3].text.c_str(), std::string("0"));
    EXPECT_EQ(d->SessionHandle(), 71u);
}

TEST_F(JSDeviceTest, AfterADisconnectAndALaterLoginLossesAreRepairedAgain) {
    auto d = PlayingDevice();
    EXPECT_EQ(d->Logout(1), 1);
    // After the operator's Logout, a loss report causes no messages; after a new login and stream,
    // losses are handled again.
    ReportLoss();
    EXPECT_TRUE(hub.Messages().empty()) << "an operator's disconnect is not a loss";
    net.log.Take();

    ASSERT_EQ(d->Login(), 1);
    ASSERT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 1);
    ReportLoss();
    const auto m = hub.Messages();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].code, MSG_DEVICE_DISCONNECTED);
    EXPECT_EQ(m[2].code, MSG_DEVICE_RECONNECTED);
}

TEST_F(JSDeviceTest, ReopeningRetriesOnTheClockUntilTheLogout) {
    auto d = PlayingDevice();
    net.openResult = -5;
    // The retry loop runs inside the report call and parks on the clock, so the report runs on its
    // own thread, joined only after Logout ends it.
    std::thread vendor([&] { ReportLoss(); });
    auto opens = [&] {
        int n = 0;
        for (const auto& c : net.log.Calls())
            n += c.rfind("OpenSession", 0) == 0;
        return n;
    };
    ASSERT_TRUE(kvtest::WaitFor([&] { return opens() == 1 && clock.Waiters() == 1; }));
    int expected = 1;
    // A refusing device is tried ever more rarely, up to the bound.
    for (const auto wait : {1000ms, 2000ms, 4000ms, 4000ms}) {
        const auto parked = [&] { return clock.WaitsLeft() == std::vector{wait}; };
        ASSERT_TRUE(kvtest::WaitFor(parked))
            << "waiting " << wait.count() << " ms after attempt " << expected;
        // Advancing to 1 ms short of the wait brings no new attempt; the last millisecond triggers
        // it.
        clock.Advance(wait - 1ms);
        EXPECT_EQ(opens(), expected);
        clock.Advance(1ms);
        ++expected;
        ASSERT_TRUE(kvtest::WaitFor([&] { return opens() == expected && clock.Waiters() == 1; }));
    }
    EXPECT_EQ(d->Logout(1), 1);
    vendor.join();
    // Logout stops further attempts, and since no open succeeded no reconnected message was sent.
    EXPECT_EQ(opens(), expected);
    for (const auto& m : hub.Messages())
        EXPECT_NE(m.code, MSG_DEVICE_RECONNECTED);
}

TEST_F(JSDeviceTest, DeletionAfterALogoutClosesTheSession) {
    // The device list stops live video only while the device is logged in.
    auto d = PlayingDevice();
    ASSERT_EQ(d->Logout(1), 1);
    // After logout StopRealPlay returns 0 and calls nothing; the session closes only when the
    // device object is destroyed.
    EXPECT_EQ(d->StopRealPlay(0), 0);
    EXPECT_TRUE(net.log.Take().empty()) << "the session stays open until the device goes";
    d.reset();
    EXPECT_EQ(net.log.Take(), (Calls{"CloseSession(70)"}));
}

TEST_F(JSDeviceTest, AlarmsPacketsTalkAndFixedAnswers) {
    auto d = PlayingDevice();
    // Alarm types 0, 1, 2 and 5 become device alarms whose encoded info carries video loss,
    // motion, sensor and other kinds.
    for (int type : {0, 1, 2, 5})
        net.alarmFunc(type, 0, net.alarmUser);
    const auto m = hub.Messages();
    ASSERT_EQ(m.size(), 4u);
    const std::uint8_t kinds[] = {ALARM_KIND_VIDEO_LOSS, ALARM_KIND_MOTION, ALARM_KIND_SENSOR,
                                  ALARM_KIND_OTHER};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto info = kv::DecodeAlarmInfo(
            std::span(reinterpret_cast<const std::uint8_t*>(m[i].text.data()), m[i].text.size()));
        ASSERT_TRUE(info);
        EXPECT_EQ(m[i].code, MSG_DEVICE_ALARM);
        EXPECT_EQ(info->kind, kinds[i]);
    }

    std::vector<std::uint8_t> frame(320, 0x22);
    // The key and delta frame infos differ in the third and last fields; the audio one has zeros
    // in its first two. A frame with null info is dropped, so three packets arrive.
    const std::uint32_t key[5] = {1, 1, 1000, 0, 1};
    const std::uint32_t delta[5] = {1, 1, 1001, 0, 0};
    const std::uint32_t audio[5] = {0, 0, 1000, 0, 0};
    net.frameFunc(0, frame.data(), 320, key, net.frameUser);
    net.frameFunc(0, frame.data(), 320, delta, net.frameUser);
    net.frameFunc(0, frame.data(), 320, audio, net.frameUser);
    net.frameFunc(0, frame.data(), 320, nullptr, net.frameUser);
    const auto p = hub.Packets();
    ASSERT_EQ(p.size(), 3u);
    // Video packets add 38 header bytes to the 320-byte payload (358); audio adds 30 (350). The
    // key frame's 1000 times 90 is 90000, which cast to u16 is 24464.
    EXPECT_EQ(p[0].bytes.size(), 358u);
    EXPECT_EQ(p[0].bytes[10], 7);
    EXPECT_EQ(p[1].bytes[10], 0);
    EXPECT_EQ(kv::ParseMediaPacket(p[0].bytes)->header.subSecond, static_cast<std::uint16_t>(1000 * 90));
    EXPECT_EQ(p[2].bytes.size(), 350u);
    EXPECT_EQ(p[2].bytes[10], 1);
    EXPECT_EQ(kv::ParseMediaPacket(p[2].bytes)->header.subSecond, 8000);

    EXPECT_EQ(d->StartTalk(), 1);
    net.talkResult = 0;
    // A refused talk still makes the library call, then returns 0. A snapshot result of 3 makes
    // CapturePicture return 0.
    EXPECT_EQ(d->StartTalk(), 0) << "a refused talk is reported";
    EXPECT_EQ(d->StopTalk(), 0);
    EXPECT_EQ(d->CapturePicture(0, "/tmp/j.bmp"), 1);
    net.snapshotResult = 3;
    EXPECT_EQ(d->CapturePicture(0, "/tmp/j.bmp"), 0);
    EXPECT_EQ(d->OpenSound(0), 1);
    EXPECT_EQ(net.log.Take(),
              (Calls{"Talk(0, 1, 70)", "Talk(0, 1, 70)", "Talk(0, 0, 70)", "Snapshot(/tmp/j.bmp, 1, 50, 70)",
                     "Snapshot(/tmp/j.bmp, 1, 50, 70)", "Sound(1, 70)"}));

    kv::DeviceRect rect;
    // Fixed answers: a 1900x1200 rectangle, GetParam returns 1 and leaves the block unchanged, the
    // update and record calls return 0, and the stream handle is -1. None of these calls touches
    // the library.
    EXPECT_EQ(d->GetSrcRect(0, 0, &rect), 1);
    EXPECT_EQ(rect, (kv::DeviceRect{0, 0, 1900, 1200}));
    std::uint8_t block[4] = {7, 7, 7, 7};
    EXPECT_EQ(d->GetParam(0, 8, block), 1);
    EXPECT_EQ(block[0], 7);
    const std::uint8_t request[72] = {2, 1};
    EXPECT_EQ(d->UpdateRequest(0, request), 0);
    EXPECT_EQ(d->UpdateFile(0, request, request), 0);
    EXPECT_EQ(d->GetStreamHandle(0), -1);
    EXPECT_EQ(d->StopSdkRecord(0, 0), 0);
    EXPECT_TRUE(net.log.Take().empty());
}

TEST(JSLibraryTest, StartsSearchesAndReleases) {
    RecordingJSNet net;
    RecordingJSDec dec;
    {
        CJSLibrary lib(net, dec);
        EXPECT_EQ(lib.Init(), 1);
        EXPECT_EQ(lib.Search(), 1);
        EXPECT_EQ(lib.Cleanup(), 1);
    }
    // Init logs Startup. Search issues two searches (1, then 0). Cleanup releases both libraries.
    // One more Search(0, 1130) follows the Release by the time the library object is gone.
    EXPECT_EQ(net.log.Take(),
              (Calls{"Startup", "Search(1, 1130)", "Search(0, 1130)", "Release", "Search(0, 1130)"}));
    EXPECT_EQ(dec.log.Take(), (Calls{"Release"}));
}

TEST(JSSearchRecordTest, TextRecordBecomesTheCommonRecord) {
    const std::string text = kv::js::FormatSearchText({{"ip", "192.168.1.40"},
                                                       {"mask", "255.255.255.0"},
                                                       {"gateway", "192.168.1.1"},
                                                       {"port", "34567"},
                                                       {"mediaport", "34568"},
                                                       {"mac", "00:1a:2b:3c:4d:5e"},
                                                       {"name", "porch"},
                                                       {"channels", "1"},
                                                       {"serial", "JS-01"}});
    // The formatted text begins with the 17 characters "DEVICE-NAME=porch".
    EXPECT_EQ(text.substr(0, 17), "DEVICE-NAME=porch");
    const auto rec = kv::ParseJSSearchRecord(text);
    ASSERT_TRUE(rec);
    EXPECT_STREQ(rec->ip.data(), "192.168.1.40");
    EXPECT_STREQ(rec->mask.data(), "255.255.255.0");
    EXPECT_STREQ(rec->gateway.data(), "192.168.1.1");
    EXPECT_EQ(rec->controlPort, 34567);
    EXPECT_EQ(rec->mediaPort, 34568);
    EXPECT_STREQ(rec->mac.data(), "00:1a:2b:3c:4d:5e");
    // The device name lands in `identifier` and the serial in `name`.
    EXPECT_STREQ(rec->identifier.data(), "porch");  // device name at 184
    EXPECT_STREQ(rec->name.data(), "JS-01");        // device ID at 104
    EXPECT_EQ(rec->channelCount, 1u);
    // vendorType is 11, the same number the JS device reports as its type below.
    EXPECT_EQ(rec->vendorType, 11u);
    // A value cannot carry the word that ends it.
    EXPECT_STREQ(
        kv::ParseJSSearchRecord(kv::js::FormatSearchText({{"name", "MYDEVICE1"}}))->identifier.data(), "MY1");
    // Text with none of the DEVICE- keys is refused.
    EXPECT_FALSE(kv::ParseJSSearchRecord("ip=1.2.3.4"));
}

// Rows: text, then the fields that must come out (empty: zero).
TEST(JSSearchRecordTest, KeysAreReadAsTheDialogReadsThem) {
    struct Case {
        std::string text, ip, mac, id;
        std::uint16_t port, web;
    };
    const Case cases[] = {
        // The value starts one character after the key, whatever that character is.
        {"DEVICE-IP:10.0.0.9DEVICE-RTSPPORT 554DEVICE-WEBPORT=80DEVICE-END", "10.0.0.9", "", "", 554, 80},
        // The last key of a text reads empty.
        {"DEVICE-IP=10.0.0.9DEVICE-WEBPORT=80", "10.0.0.9", "", "", 0, 0},
        // A missing key leaves its field empty instead of taking the start of the text.
        {"DEVICE-MAC=aa:bbDEVICE-END", "", "aa:bb", "", 0, 0},
        // Values are cut to their fields (MAC 20 bytes, not terminated when full).
        {"DEVICE-MAC=" + std::string(30, 'm') + "DEVICE-ID=" + std::string(60, 'i') + "DEVICE-END", "",
         std::string(20, 'm'), std::string(44, 'i'), 0, 0},
        // Numbers: decimal from the start, cut to u16.
        {"DEVICE-RTSPPORT=70000DEVICE-WEBPORT=8x0DEVICE-END", "", "", "", 70000 & 0xFFFF, 8},
    };
    for (const Case& c : cases) {
        const auto rec = kv::ParseJSSearchRecord(c.text);
        ASSERT_TRUE(rec) << c.text;
        // strnlen is bounded by each field's size, since a full field has no terminator.
        EXPECT_EQ(std::string(rec->ip.data(), strnlen(rec->ip.data(), 32)), c.ip) << c.text;
        EXPECT_EQ(std::string(rec->mac.data(), strnlen(rec->mac.data(), 20)), c.mac) << c.text;
        EXPECT_EQ(std::string(rec->name.data(), strnlen(rec->name.data(), 44)), c.id) << c.text;
        EXPECT_EQ(rec->controlPort, c.port) << c.text;
        EXPECT_EQ(rec->mediaPort, c.web) << c.text;
    }
}

TEST(JSFamilyTest, RegistersUnderItsTypeCode) {
    kv::DeviceFactory factory;
    EXPECT_TRUE(kv::RegisterJSFamily(factory));
    // The factory builds the device from the registered type code; it reports type 11, and the
    // registry lists the family under the name "IPC".
    auto device = factory.CreateDevice(DEVICE_TYPE_JS);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetDeviceType(), 11);
    EXPECT_EQ(factory.Find(DEVICE_TYPE_JS)->name, "IPC");
}

}  // namespace
