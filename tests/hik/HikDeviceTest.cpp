// The Hikvision adapter against a recording double of its library: the exact calls and
// arguments of login, channel arithmetic, stream kinds, PTZ, sound, snapshots and talk; that the
// family hands the application no packets; and which device messages the library's exception
// reports become.
#include <gtest/gtest.h>

#include "FakeHub.h"
#include "HikMock.h"
#include "device/DeviceFactory.h"
#include "device/hik/CHikDevice.h"
#include "device/hik/HikFamily.h"
#include "support/TestUtil.h"
#include "wire/DeviceMessage.h"

using Calls = std::vector<std::string>;

namespace {

// Each test gets a fresh mock library and hub and a device with id 41, stored address, port 8000,
// credentials and four channels. The device is attached to the hub, so the device messages it
// reports show up in hub.Messages().
class HikDeviceTest : public ::testing::Test {
protected:
    // Building the device already calls Init and registers the exception callback on the mock.
    // Those calls stay in the log until the next Take.
    void SetUp() override {
        dev = std::make_unique<CHikDevice>(sdk);
        dev->SetDeviceId(41);
        dev->Stored().SetAddress("10.0.0.64");
        dev->Stored().SetControlPort(8000);
        dev->Stored().SetUserName("admin");
        dev->Stored().SetPassword("12345");
        dev->Stored().SetChannelCount(4);
        hub.Attach(*dev);
    }
    // Clears the log after logging in, so a test sees only the calls that follow. The login id is
    // 3, as the Logout(3) expectations show.
    void LogIn() {
        ASSERT_EQ(dev->Login(), 1);
        sdk.Take();
    }

    hiktest::MockHcNetSdk sdk;
    kvtest::FakeHub hub;
    std::unique_ptr<CHikDevice> dev;
};

// The callback is registered with message 0 and window 0. Destroying the device, not logging out,
// is what calls Cleanup.
TEST_F(HikDeviceTest, EachDeviceStartsAndReleasesTheLibrary) {
    EXPECT_EQ(sdk.Take(), (Calls{"Init()", "SetExceptionCallBack_V30(0,0,func,user)"}));
    EXPECT_EQ(dev->GetDeviceType(), 6);
    EXPECT_EQ(dev->GetPlayHandle(0), -1);
    dev.reset();
    EXPECT_EQ(sdk.Take(), (Calls{"Cleanup()"}));
}

// Login reads the configuration once with the new login id 3. The first SDK channel, 33, comes
// from the bytes the mock writes into that buffer.
TEST_F(HikDeviceTest, LoginReadsTheConfigurationOnce) {
    sdk.Take();
    EXPECT_EQ(dev->Login(), 1);
    EXPECT_EQ(sdk.Take(),
              (Calls{"Login_V30(10.0.0.64,8000,admin,12345,info)", "GetDVRConfig(3,1062,0,50792)"}));
    EXPECT_TRUE(dev->IsLoggedIn());
    EXPECT_EQ(dev->GetFirstSdkChannel(), 33u);
    EXPECT_EQ(dev->Logout(1), 1);
    EXPECT_EQ(sdk.Take(), (Calls{"Logout(3)"}));
    EXPECT_FALSE(dev->IsLoggedIn());
    EXPECT_EQ(dev->GetLoginId(), 3);  // kept after the logout
    // A second logout makes no library call and still reports success.
    EXPECT_EQ(dev->Logout(1), 1);
    EXPECT_TRUE(sdk.Take().empty());
}

// With a negative login answer, no configuration is read and the login id stays -1. A logout the
// library refuses leaves the device logged in.
TEST_F(HikDeviceTest, RefusedLoginAndRefusedLogout) {
    sdk.Take();
    sdk.loginResult = -1;
    EXPECT_EQ(dev->Login(), 0);
    EXPECT_EQ(sdk.Take(), (Calls{"Login_V30(10.0.0.64,8000,admin,12345,info)"}));
    EXPECT_EQ(dev->GetLoginId(), -1);
    EXPECT_FALSE(dev->IsLoggedIn());
    sdk.loginResult = 3;
    LogIn();
    sdk.result = false;
    EXPECT_EQ(dev->Logout(1), 0);
    EXPECT_TRUE(dev->IsLoggedIn());
}

// The SDK channel is first plus ch when the configuration was read, and plain ch when it was not.
// For example, first 1 and ch 3 give ch=4, while the unread case with ch 2 gives ch=2. Stream 1
// sets bit 31 of the link mode and asks for the key frame with MakeKeyFrameSub. The key-frame call
// takes the device channel, not the SDK one.
TEST_F(HikDeviceTest, ChannelArithmeticAndStreamKinds) {
    struct Case {
        std::uint32_t first;  // SDK number of channel 0 read at login
        bool configRead;
        int ch;
        int stream;
        Calls calls;
    };
    const Case cases[] = {
        {33, true, 0, 0, {"RealPlay_V30(3,ch=33,link=0,wnd=9,null,null,0)", "MakeKeyFrame(10,0)"}},
        {33, true, 2, 0, {"RealPlay_V30(3,ch=35,link=0,wnd=9,null,null,0)", "MakeKeyFrame(10,2)"}},
        {33,
         true,
         2,
         1,
         {"RealPlay_V30(3,ch=35,link=0x80000000,wnd=9,null,null,0)", "MakeKeyFrameSub(10,2)"}},
        {1, true, 3, 1, {"RealPlay_V30(3,ch=4,link=0x80000000,wnd=9,null,null,0)", "MakeKeyFrameSub(10,3)"}},
        {33, false, 2, 0, {"RealPlay_V30(3,ch=2,link=0,wnd=9,null,null,0)", "MakeKeyFrame(10,2)"}},
    };
    for (const auto& c : cases) {
        // A mock per case restarts the handle count at 10 and keeps the logs apart. This device is
        // not attached to the hub.
        hiktest::MockHcNetSdk local;
        local.firstChannel = c.first;
        local.configResult = c.configRead;
        CHikDevice d(local);
        d.Stored().SetAddress("10.0.0.64");
        ASSERT_EQ(d.Login(), 1);
        local.Take();
        EXPECT_EQ(d.StartRealPlay(c.ch, 9, 1, c.stream), 1);
        EXPECT_EQ(local.Take(), c.calls) << c.first << " " << c.ch;
        EXPECT_EQ(d.GetPlayHandle(c.ch), 10);
    }
}

// The library logs a lost login in again by itself: its reports become the messages the hub
// knows from the other families, for the device's own login and its playing channels only.
TEST_F(HikDeviceTest, ExceptionReportsBecomeDeviceMessages) {
    LogIn();
    ASSERT_EQ(dev->StartRealPlay(2, 9, 0, 0), 1);
    const int handle = dev->GetPlayHandle(2);
    // Raise calls the callback the device registered, as the library would, with login 3 and the
    // channel's play handle.
    sdk.Raise(kv::hik::kExceptionPreview, 3, handle);
    sdk.Raise(kv::hik::kExceptionExchange, 3, 0);
    sdk.Raise(kv::hik::kExchangeResumed, 3, 0);
    sdk.Raise(kv::hik::kPreviewReconnected, 3, handle);
    // Another device's login, a stream that is not the device's, a report of another kind.
    sdk.Raise(kv::hik::kExceptionExchange, 4, 0);
    sdk.Raise(kv::hik::kExceptionPreview, 3, handle + 1);
    sdk.Raise(0x8001, 3, 0);
    const auto messages = hub.Messages();
    struct Expected {
        std::uint16_t code;
        int channel;  // -1: no text
    };
    const Expected expected[] = {{MSG_VIDEO_DISCONNECTED, 2},
                                 {MSG_DEVICE_DISCONNECTED, -1},
                                 {MSG_DEVICE_RECONNECTED, -1},
                                 {MSG_VIDEO_OPENED, 2}};
    ASSERT_EQ(messages.size(), std::size(expected));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].deviceId, 41u);
        EXPECT_EQ(messages[i].code, expected[i].code) << i;
        // A message about a channel carries the channel number as text. A device-wide message
        // carries no text.
        if (expected[i].channel < 0)
            EXPECT_EQ(messages[i].length, 0) << i;
        else
            EXPECT_EQ(kv::ParseNumberText(messages[i].text.data(), messages[i].length), expected[i].channel);
    }
    EXPECT_TRUE(dev->IsLoggedIn());  // the library holds the login through the loss
    // Once logged out, the login is no longer the device's.
    ASSERT_EQ(dev->Logout(1), 1);
    // After the logout, a report for login 3 adds no message.
    sdk.Raise(kv::hik::kExceptionExchange, 3, 0);
    EXPECT_EQ(hub.MessageCount(), std::size(expected));
}

TEST_F(HikDeviceTest, ClientRecordLayout) {
    LogIn();
    // The window value has four distinct bytes, so the record shows their order: low byte first,
    // like the channel 35 (0x23) before it.
    ASSERT_EQ(dev->StartRealPlay(2, 0x01020304, 0, 1), 1);
    // u32 SDK channel 35, u32 link mode with bit 31 set, the window, u32 0.
    EXPECT_EQ(std::string(sdk.lastClientRecord.begin(), sdk.lastClientRecord.end()),
              kvtest::FromHex("23000000 00000080 04030201 00000000"));
}

// Channel 32 and channel -1 are refused before any library call, as is any start before login.
TEST_F(HikDeviceTest, StartAndStopLiveVideo) {
    EXPECT_EQ(dev->StartRealPlay(0, 9, 0, 0), 0);  // not logged in
    LogIn();
    EXPECT_EQ(dev->StartRealPlay(32, 9, 0, 0), 0);
    EXPECT_EQ(dev->StartRealPlay(-1, 9, 0, 0), 0);
    EXPECT_TRUE(sdk.Take().empty());
    ASSERT_EQ(dev->StartRealPlay(1, 9, 0, 0), 1);
    // The running handle 10 is stopped before the new start, which gets handle 11 from the mock's
    // count.
    ASSERT_EQ(dev->StartRealPlay(1, 9, 0, 0), 1);  // a playing channel is stopped first
    EXPECT_EQ(sdk.Take(), (Calls{"RealPlay_V30(3,ch=34,link=0,wnd=9,null,null,0)", "MakeKeyFrame(10,1)",
                                 "StopRealPlay(10)", "RealPlay_V30(3,ch=34,link=0,wnd=9,null,null,0)",
                                 "MakeKeyFrame(11,1)"}));
    sdk.stopResult = false;
    EXPECT_EQ(dev->StopRealPlay(1), 0);  // a refused stop keeps the handle
    EXPECT_EQ(dev->GetPlayHandle(1), 11);
    sdk.stopResult = true;
    // The stop calls StopRealPlay with the handle and clears it to -1. The second stop then has no
    // handle and succeeds without a call.
    EXPECT_EQ(dev->StopRealPlayEx(1, 7), 1);
    EXPECT_EQ(dev->GetPlayHandle(1), -1);
    EXPECT_EQ(dev->StopRealPlay(1), 1);  // nothing to stop
    EXPECT_EQ(sdk.Take(), (Calls{"StopRealPlay(11)", "StopRealPlay(11)"}));
    // A failed start keeps the library's negative answer as the handle.
    sdk.realPlayResult = -3;
    EXPECT_EQ(dev->StartRealPlay(2, 9, 0, 0), 0);
    EXPECT_EQ(dev->GetPlayHandle(2), -3);
    EXPECT_EQ(sdk.Take(), (Calls{"RealPlay_V30(3,ch=35,link=0,wnd=9,null,null,0)"}));
}

// Each command goes to play handle 10 of channel 1. Presets pass preset 5 to PTZPreset, and
// patterns go to PTZTrack. The stop sent after a command is PTZControl with code 29 right after
// PTZ_AUTO and code 21 after every other row, the unsupported ones included. Unsupported commands
// return 0 and make no call.
TEST_F(HikDeviceTest, PtzTable) {
    struct Case {
        std::uint8_t code;
        Calls start;
        Calls stop;
        int result;
    };
    const Case cases[] = {
        {PTZ_UP, {"PTZControl(10,21,0)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_DOWN, {"PTZControl(10,22,0)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_LEFT, {"PTZControl(10,23,0)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_RIGHT, {"PTZControl(10,24,0)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_AUTO, {"PTZControl(10,29,0)"}, {"PTZControl(10,29,1)"}, 1},
        {PTZ_IRIS_OPEN, {"PTZControl(10,15,0)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_IRIS_CLOSE, {"PTZControl(10,16,0)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_ZOOM_IN, {"PTZControl(10,11,0)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_ZOOM_OUT, {"PTZControl(10,12,0)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_FOCUS_NEAR, {"PTZControl(10,13,0)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_FOCUS_FAR, {"PTZControl(10,14,0)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_SET_PRESET, {"PTZPreset(10,8,5)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_CLEAR_PRESET, {"PTZPreset(10,9,5)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_CALL_PRESET, {"PTZPreset(10,39,5)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_PATTERN_START, {"PTZTrack(10,34)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_PATTERN_STOP, {"PTZTrack(10,35)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_PATTERN_RUN, {"PTZTrack(10,36)"}, {"PTZControl(10,21,1)"}, 1},
        {PTZ_UP_LEFT, {}, {"PTZControl(10,21,1)"}, 0},
        {PTZ_DOWN_RIGHT, {}, {"PTZControl(10,21,1)"}, 0},
        {PTZ_PATTERN, {}, {"PTZControl(10,21,1)"}, 0},
        {PTZ_AUX_OFF, {}, {"PTZControl(10,21,1)"}, 0},
    };
    LogIn();
    ASSERT_EQ(dev->StartRealPlay(1, 9, 0, 0), 1);
    sdk.Take();
    const _stPTZCommand first{PTZ_STOP, 0, 0, 1};
    // A stop before any command returns 0 and reaches no library call. The stops in the loop below
    // all return 1.
    EXPECT_EQ(dev->PTZControl(1, &first), 0);  // nothing moved yet
    EXPECT_TRUE(sdk.Take().empty());
    for (const auto& c : cases) {
        const auto cmd = _stPTZCommand::Preset(c.code, 5, 1);
        EXPECT_EQ(dev->PTZControl(1, &cmd), c.result) << int(c.code);
        EXPECT_EQ(sdk.Take(), c.start) << int(c.code);
        const _stPTZCommand stop{PTZ_STOP, 0, 0, 1};
        EXPECT_EQ(dev->PTZControl(1, &stop), 1) << int(c.code);
        EXPECT_EQ(sdk.Take(), c.stop) << int(c.code);
    }
    // PTZ goes to the channel's play handle: a channel that does not play passes -1.
    const auto call = _stPTZCommand::Preset(PTZ_CALL_PRESET, 5, 3);
    EXPECT_EQ(dev->PTZControl(3, &call), 1);
    EXPECT_EQ(sdk.Take(), (Calls{"PTZPreset(-1,39,5)"}));
}

TEST_F(HikDeviceTest, SoundVolumeAndSnapshotUseThePlayHandle) {
    // Before login, sound calls fail. After login but before play, there is no handle to use, and
    // nothing reaches the library.
    EXPECT_EQ(dev->SetVolume(0, 100), 0);
    EXPECT_EQ(dev->OpenSound(0), 0);
    LogIn();
    EXPECT_EQ(dev->OpenSoundVoice(0, 1), 0);  // no play handle
    EXPECT_EQ(dev->CloseSound(0), 0);
    EXPECT_TRUE(sdk.Take().empty());
    ASSERT_EQ(dev->StartRealPlay(0, 9, 0, 0), 1);
    sdk.Take();
    // 0xFFFF reaches the library as 65535. SetMute succeeds without any library call, since the
    // log holds five calls for six requests. OpenSoundVoice and OpenSound both become
    // OpenSoundShare.
    EXPECT_EQ(dev->SetVolume(0, 0xFFFF), 1);
    EXPECT_EQ(dev->SetMute(0, 1), 1);
    EXPECT_EQ(dev->OpenSoundVoice(0, 0), 1);
    EXPECT_EQ(dev->OpenSound(0), 1);
    EXPECT_EQ(dev->CloseSound(0), 1);
    EXPECT_EQ(dev->CapturePicture(0, "/tmp/s.bmp"), 1);
    EXPECT_EQ(sdk.Take(), (Calls{"Volume(10,65535)", "OpenSoundShare(10)", "OpenSoundShare(10)",
                                 "CloseSoundShare(10)", "CapturePicture(10,/tmp/s.bmp)"}));
    // Channel 40 is refused even with channel 0 playing.
    EXPECT_EQ(dev->SetMute(40, 1), 0);
}

// A talk handle of 0 counts as refused, so the next StartTalk calls the library again. Handle 4 is
// then used for volume and stop. A second start while talking, and volume or stop after the talk
// ended, return 0 without any call.
TEST_F(HikDeviceTest, TalkIsTheLibrarysOwn) {
    EXPECT_EQ(dev->StartTalk(), 0);  // no login
    LogIn();
    sdk.voiceResult = 0;
    EXPECT_EQ(dev->StartTalk(), 0);
    EXPECT_EQ(dev->GetTalkHandle(), 0);
    sdk.voiceResult = 4;
    EXPECT_EQ(dev->StartTalk(), 1);  // a refused talk is tried again
    EXPECT_EQ(dev->StartTalk(), 0);  // one talk at a time
    EXPECT_EQ(dev->SetTalkVolume(300), 1);
    EXPECT_EQ(dev->StopTalk(), 1);
    EXPECT_EQ(dev->StopTalk(), 0);
    EXPECT_EQ(dev->SetTalkVolume(300), 0);
    EXPECT_EQ(sdk.Take(), (Calls{"StartVoiceCom(3,null,null)", "StartVoiceCom(3,null,null)",
                                 "SetVoiceComClientVolume(4,300)", "StopVoiceCom(4)"}));
}

// Live play, stop and logout deliver no packets and no messages to the hub. Record saving writes
// nothing to the file, upgrade requests are refused, and the device exposes neither digital zoom
// nor remote parameters.
TEST_F(HikDeviceTest, NoPacketsNoMessagesAndNoUpgrade) {
    LogIn();
    ASSERT_EQ(dev->StartRealPlay(0, 9, 0, 0), 1);
    dev->StopRealPlay(0);
    dev->Logout(1);
    EXPECT_EQ(hub.PacketCount(), 0u);
    EXPECT_EQ(hub.MessageCount(), 0u);
    EXPECT_EQ(dev->SaveRecord(nullptr), 0);
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(dev->SaveRecord(f), 0);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
    const std::uint8_t request[72] = {2, 1};
    EXPECT_EQ(dev->UpdateRequest(0, request), 0);
    EXPECT_EQ(dev->UpdateFile(0, request, request), 0);
    EXPECT_EQ(dev->As<kv::IDigitalZoom>(), nullptr);
    EXPECT_EQ(dev->As<kv::IRemoteParams>(), nullptr);
    EXPECT_EQ(dev->ShowPlay(0), 0);
}

// Type 6 registers with no library object. It reports messages, but offers no LAN search and no
// stream packets.
TEST(HikFamily, RegistersWithoutALibrary) {
    kv::DeviceFactory factory;
    EXPECT_TRUE(kv::RegisterHikFamily(factory));
    EXPECT_EQ(factory.CreateLibrary(6), nullptr);
    EXPECT_FALSE(factory.Has(6, kv::kCapLanSearch));
    EXPECT_TRUE(factory.Has(6, kv::kCapReportsMessages));
    EXPECT_FALSE(factory.Has(6, kv::kCapStreamPackets));
    EXPECT_EQ(factory.Find(6)->name, "NVR_HIK");
}

}  // namespace
