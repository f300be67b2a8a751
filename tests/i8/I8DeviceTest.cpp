// The I8 adapter against a recording mock of its library: the exact calls and arguments.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "FakeHub.h"
#include "RecordingI8NetSdk.h"
#include "device/DeviceFactory.h"
#include "device/i8/CI8Device.h"
#include "device/i8/CI8Library.h"
#include "device/i8/I8Family.h"
#include "platform/Clock.h"
#include "support/TestUtil.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

using kvtest::FakeHub;
using kvtest::RecordingI8NetSdk;
using Calls = std::vector<std::string>;

namespace {

// Window handle passed to every play. The mock echoes it into SetExceptionCallBack and RealPlay,
// so it can be checked in the logged calls.
constexpr kv::SurfaceId kWindow = 5;

class I8DeviceTest : public ::testing::Test {
protected:
    // Builds a device bound to the fixture's mock library and manual clock, with stored login
    // settings, and attaches it to the hub. It does not log in, so tests can check what happens
    // before login.
    std::unique_ptr<CI8Device> MakeDevice(int id, int channels = 2) {
        auto d = std::make_unique<CI8Device>(sdk, clock);
        d->SetDeviceId(id);
        d->Stored().SetAddress("10.0.0.8");
        d->Stored().SetControlPort(8000);
        d->Stored().SetUserName("admin");
        d->Stored().SetPassword("1234");
        d->Stored().SetChannelCount(channels);
        hub.Attach(*d);
        return d;
    }
    // A logged-in device whose channel 0 plays with handle 40.
    std::unique_ptr<CI8Device> PlayingDevice(int id = 1) {
        // The mock hands out login id 7 and sets play handles to count up from nextPlay. Later
        // plays on other channels therefore get 41, 42 and so on.
        auto d = MakeDevice(id);
        sdk.nextPlay = 40;
        EXPECT_EQ(d->Login(), 1);
        EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 1);
        // Drops the login and play calls so each test compares only the calls its own steps make.
        sdk.log.Take();
        return d;
    }

    // The mock records every library call as text in log, and exposes the callbacks the adapter
    // registered so a test can invoke them directly.
    RecordingI8NetSdk sdk;
    kv::ManualClock clock;
    FakeHub hub;
};

// Builds a PTZ command whose last byte is always zero. p1 appears as the speed in the logged
// calls.
_stPTZCommand Cmd(std::uint8_t code, std::uint8_t p1 = 0, std::uint8_t p2 = 0) {
    return {code, p1, p2, 0};
}

TEST_F(I8DeviceTest, PtzMapsEachCodeAndStopsWithTheLastCommand) {
    // Each case runs its commands on a fresh playing device and lists the exact library calls and
    // the result of the final command. Unmapped codes (diagonals, the extra preset, pattern, aux)
    // make no call and return 0.
    const struct {
        std::vector<_stPTZCommand> commands;
        Calls calls;
        int lastResult;
    } cases[] = {
        // Nothing has moved yet: a stop sends nothing.
        {{Cmd(PTZ_STOP)}, {}, 0},
        {{Cmd(PTZ_UP, 30, 9), Cmd(PTZ_STOP)},
         {"PTZControlWithSpeed(40, 21, 0, 30)", "PTZControl_EX(40, 21, 1)"},
         1},
        {{Cmd(PTZ_DOWN, 7), Cmd(PTZ_STOP)},
         {"PTZControlWithSpeed(40, 22, 0, 7)", "PTZControl_EX(40, 21, 1)"},
         1},
        {{Cmd(PTZ_LEFT, 8), Cmd(PTZ_STOP)},
         {"PTZControlWithSpeed(40, 23, 0, 8)", "PTZControl_EX(40, 21, 1)"},
         1},
        {{Cmd(PTZ_RIGHT, 9), Cmd(PTZ_STOP)},
         {"PTZControlWithSpeed(40, 24, 0, 9)", "PTZControl_EX(40, 21, 1)"},
         1},
        {{Cmd(PTZ_AUTO), Cmd(PTZ_STOP)}, {"PTZControl_EX(40, 29, 0)", "PTZControl_EX(40, 29, 1)"}, 1},
        // Every lens action is stopped with command 21, as the library's users do.
        {{Cmd(PTZ_ZOOM_IN), Cmd(PTZ_STOP)}, {"PTZControl_EX(40, 11, 0)", "PTZControl_EX(40, 21, 1)"}, 1},
        {{Cmd(PTZ_ZOOM_OUT)}, {"PTZControl_EX(40, 12, 0)"}, 1},
        {{Cmd(PTZ_FOCUS_NEAR)}, {"PTZControl_EX(40, 13, 0)"}, 1},
        {{Cmd(PTZ_FOCUS_FAR)}, {"PTZControl_EX(40, 14, 0)"}, 1},
        {{Cmd(PTZ_IRIS_OPEN)}, {"PTZControl_EX(40, 15, 0)"}, 1},
        {{Cmd(PTZ_IRIS_CLOSE)}, {"PTZControl_EX(40, 16, 0)"}, 1},
        {{_stPTZCommand::Preset(PTZ_SET_PRESET, 5, 0)}, {"PTZPreset_EX(40, 8, 5)"}, 1},
        {{_stPTZCommand::Preset(PTZ_CLEAR_PRESET, 5, 0)}, {"PTZPreset_EX(40, 9, 5)"}, 1},
        {{_stPTZCommand::Preset(PTZ_CALL_PRESET, 5, 0)}, {"PTZPreset_EX(40, 39, 5)"}, 1},
        {{Cmd(PTZ_PATTERN_START)}, {"PTZTrack_EX(40, 34)"}, 1},
        {{Cmd(PTZ_PATTERN_STOP)}, {"PTZTrack_EX(40, 35)"}, 1},
        {{Cmd(PTZ_PATTERN_RUN)}, {"PTZTrack_EX(40, 36)"}, 1},
        // A preset does not change what a stop repeats.
        {{Cmd(PTZ_AUTO), _stPTZCommand::Preset(PTZ_CALL_PRESET, 2, 0), Cmd(PTZ_STOP)},
         {"PTZControl_EX(40, 29, 0)", "PTZPreset_EX(40, 39, 2)", "PTZControl_EX(40, 29, 1)"},
         1},
        {{Cmd(PTZ_UP_LEFT)}, {}, 0},
        {{Cmd(PTZ_DOWN_RIGHT)}, {}, 0},
        {{Cmd(PTZ_CALL_PRESET_33)}, {}, 0},
        {{Cmd(PTZ_PATTERN)}, {}, 0},
        {{Cmd(PTZ_AUX_ON)}, {}, 0},
    };
    // A new device per case means the stop's memory of the last movement never leaks between
    // cases.
    for (const auto& c : cases) {
        auto d = PlayingDevice();
        int last = -1;
        for (const auto& cmd : c.commands)
            last = d->PTZControl(0, &cmd);
        // The first command's code is streamed into the message so a failing case can be told
        // apart.
        EXPECT_EQ(sdk.log.Take(), c.calls) << "first code " << int(c.commands[0].code);
        EXPECT_EQ(last, c.lastResult) << "first code " << int(c.commands[0].code);
    }
}

TEST_F(I8DeviceTest, LiveVideoAsksTheSdkChannelAndLinkModeOfTheStream) {
    auto d = MakeDevice(1, 4);
    // Play is refused with 0 before login, and no library call is made for it.
    EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 0) << "not logged in";
    ASSERT_EQ(d->Login(), 1);
    // Login initialises the library, logs in with the stored address, port, user and password, and
    // then sets reconnection.
    EXPECT_EQ(sdk.log.Take(), (Calls{"Init", "Login(10.0.0.8, 8000, admin, 1234)", "SetReconnect(30, 0)"}));

    // Channel 2 as a sub stream maps to SDK channel 3 (channel + 1) with link mode 2147483648,
    // which is 0x80000000, the sub-stream mode in ClientRecordLayout. The callbacks are registered
    // on every play, with the window as the exception callback's second argument. A sub stream
    // asks for its key frame through MakeKeyFrameSub, with the zero-based channel.
    EXPECT_EQ(d->StartRealPlay(2, kWindow, 0, 1), 1);
    EXPECT_EQ(sdk.log.Take(), (Calls{"SetDVRMessageCallBack", "SetExceptionCallBack(1025, 5)",
                                     "RealPlay(7, 3, 2147483648, 5, 0, null, 0)",
                                     "SetStandardDataCallBack(40)", "MakeKeyFrameSub(40, 2)"}));
    // The device keeps the handle returned by the play, so later calls on channel 2 use 40.
    EXPECT_EQ(d->GetRealPlayHandle(2), 40);

    // Opening a playing channel again stops the old play first.
    EXPECT_EQ(d->StartRealPlay(2, 6, 0, 0), 1);
    // The old handle 40 is stopped before the new RealPlay. The main stream uses link mode 0 and
    // MakeKeyFrame, and gets the next handle, 41.
    EXPECT_EQ(sdk.log.Take(), (Calls{"SetDVRMessageCallBack", "SetExceptionCallBack(1025, 6)",
                                     "StopRealPlay(40)", "RealPlay(7, 3, 0, 6, 0, null, 0)",
                                     "SetStandardDataCallBack(41)", "MakeKeyFrame(41, 2)"}));

    // A window change restarts a sub stream on the main stream.
    EXPECT_EQ(d->StartRealPlay(1, kWindow, 0, 1), 1);
    sdk.log.Take();
    // Only the first, fourth and last of the six calls are pinned: the stop of 42, the main-stream
    // play into window 9, and the key-frame request on the new handle 43.
    EXPECT_EQ(d->ChangeWindow(1, 9, 0), 1);
    const Calls change = sdk.log.Take();
    ASSERT_EQ(change.size(), 6u);
    EXPECT_EQ(change[0], "StopRealPlay(42)");
    EXPECT_EQ(change[3], "RealPlay(7, 2, 0, 9, 0, null, 0)");
    EXPECT_EQ(change[5], "MakeKeyFrame(43, 1)");

    // Out-of-range channels are refused before any library call, as the empty log shows.
    EXPECT_EQ(d->StartRealPlay(32, kWindow, 0, 0), 0);
    EXPECT_EQ(d->StartRealPlay(-1, kWindow, 0, 0), 0);
    EXPECT_TRUE(sdk.log.Take().empty());

    // A failed stop keeps the handle; a good one clears it.
    sdk.ok = false;
    // With the mock failing, StopRealPlay returns 0 and the handle stays stored, so a later stop
    // can still retry it.
    EXPECT_EQ(d->StopRealPlay(1), 0);
    EXPECT_EQ(d->GetRealPlayHandle(1), 43);
    sdk.ok = true;
    EXPECT_EQ(d->StopRealPlay(1), 1);
    EXPECT_EQ(d->GetRealPlayHandle(1), 0);
}

TEST_F(I8DeviceTest, FramesBecomePacketsOfTheirChannel) {
    auto d = MakeDevice(3, 4);
    ASSERT_EQ(d->Login(), 1);
    // Handles follow the order of the plays, so 41 belongs to channel 2. The callback maps the
    // handle back to that channel.
    ASSERT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 1);  // handle 40
    ASSERT_EQ(d->StartRealPlay(2, kWindow, 0, 0), 1);  // handle 41
    ASSERT_TRUE(sdk.dataFunc);
    // A fixed wall time makes the packets' seconds field checkable: 1700000000.
    clock.SetWall(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));

    // The first five bytes are a start code followed by 0x67, which makes this a key frame. The
    // other 315 bytes are filler.
    std::vector<std::uint8_t> frame(320, 0xAB);
    const std::uint8_t sps[] = {0, 0, 0, 1, 0x67};
    std::copy(std::begin(sps), std::end(sps), frame.begin());
    sdk.dataFunc(41, kv::i8::kFrameVideo, frame.data(), 320, sdk.dataUser);
    // Advancing the clock by 250 ms before the next frames gives the video's sub-second value of
    // 250.
    clock.Advance(std::chrono::milliseconds(250));
    sdk.dataFunc(41, kv::i8::kFrameAudio, frame.data(), 320, sdk.dataUser);
    sdk.dataFunc(41, kv::i8::kFrameVideo, frame.data(), 320, sdk.dataUser);
    // Too short to hold the byte the frame type is read from; an unknown kind; an unknown handle.
    sdk.dataFunc(41, kv::i8::kFrameVideo, frame.data(), 4, sdk.dataUser);
    sdk.dataFunc(41, 6, frame.data(), 320, sdk.dataUser);
    sdk.dataFunc(99, kv::i8::kFrameVideo, frame.data(), 320, sdk.dataUser);

    const auto packets = hub.Packets();
    ASSERT_EQ(packets.size(), 3u);
    const auto& video = packets[0].bytes;
    // A video packet is 38 header bytes plus the 320-byte frame: 38 + 320 = 358.
    ASSERT_EQ(video.size(), 358u);
    EXPECT_EQ(packets[0].channel, 2);
    EXPECT_EQ(packets[0].kind, kv::kDataKindVideo);
    EXPECT_EQ(packets[0].kind2, kv::kDataKind2);
    EXPECT_EQ(std::string(video.begin(), video.begin() + 5), "XCXBV");
    EXPECT_EQ(video[7], 2) << "header channel";
    EXPECT_EQ(video[10], 7) << "a frame opening with a sequence parameter set is a key frame";
    // These header bytes are compared with fixed values only, as the adapter writes them.
    EXPECT_EQ(video[11], 3);
    EXPECT_EQ(video[13], 1);
    EXPECT_TRUE(kv::IsKeyFramePacket(video));

    const auto& audio = packets[1].bytes;
    // Audio has a 30-byte header: 30 + 320 = 350.
    ASSERT_EQ(audio.size(), 350u);
    EXPECT_EQ(packets[1].channel, 2);
    EXPECT_EQ(std::string(audio.begin(), audio.begin() + 5), "XCXBA");
    EXPECT_EQ(audio[7], 0) << "audio packets carry channel 0";
    EXPECT_EQ(audio[10], 1);
    const auto parsedAudio = kv::ParseMediaPacket(audio);
    ASSERT_TRUE(parsedAudio);
    EXPECT_EQ(parsedAudio->header.time, 1700000000u);
    EXPECT_EQ(parsedAudio->header.subSecond, 0) << "first audio of the second";

    const auto parsedVideo = kv::ParseMediaPacket(packets[2].bytes);
    ASSERT_TRUE(parsedVideo);
    EXPECT_EQ(parsedVideo->header.subSecond, 250) << "milliseconds since the channel's second began";
    EXPECT_EQ(parsedVideo->header.payloadLength, 320u);
}

TEST_F(I8DeviceTest, ChannelsStreamingAtOnceNeverMixTheirPackets) {
    // The library calls back on one thread per channel: each channel builds its packets apart.
    auto d = MakeDevice(3, 4);
    ASSERT_EQ(d->Login(), 1);
    ASSERT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 1);  // handle 40
    ASSERT_EQ(d->StartRealPlay(1, kWindow, 0, 0), 1);  // handle 41
    // Every fourth frame (i % 4 == 0) is audio, so each handle sends 100 audio and 300 video
    // frames. The test expects all 800 to arrive.
    constexpr int kFrames = 400;
    auto feeder = [&](int handle, std::uint8_t fill, std::size_t size) {
        // The frames differ in both size and fill, so any mixing of bytes between the two
        // channels' packet buffers shows up as a wrong length or a wrong byte.
        std::vector<std::uint8_t> frame(5 + size, fill);
        const std::uint8_t start[] = {0, 0, 0, 1, 0x41};
        std::copy(std::begin(start), std::end(start), frame.begin());
        for (int i = 0; i < kFrames; ++i)
            sdk.dataFunc(handle, i % 4 ? kv::i8::kFrameVideo : kv::i8::kFrameAudio, frame.data(),
                         static_cast<std::uint32_t>(frame.size()), sdk.dataUser);
    };
    // Each thread drives one handle, as the library does with one callback thread per channel.
    std::thread a(feeder, 40, 'a', 3000);
    std::thread b(feeder, 41, 'b', 700);
    a.join();
    b.join();
    const auto packets = hub.Packets();
    ASSERT_EQ(packets.size(), 2u * kFrames);
    for (const auto& p : packets) {
        const bool video = p.kind == kv::kDataKindVideo;
        const char fill = p.channel == 0 ? 'a' : 'b';
        const std::size_t size = p.channel == 0 ? 3000 : 700;
        // The prefix is the header size: 38 for video and 30 for audio. After it come the 5
        // start-code bytes, then the fill.
        const std::size_t prefix = video ? 38 : 30;
        ASSERT_EQ(p.bytes.size(), prefix + 5 + size);
        // Only video carries its channel at byte 7; audio packets always carry 0 there.
        if (video) {
            ASSERT_EQ(p.bytes[7], p.channel);
        }
        ASSERT_EQ(std::string(p.bytes.begin() + static_cast<long>(prefix + 5), p.bytes.end()),
                  std::string(size, fill));
    }
}

TEST_F(I8DeviceTest, AlarmsReachTheDeviceThatOwnsTheLogin) {
    // The two devices get login ids 7 and 8. The alarm callback must route by login id rather than
    // to whichever device registered the callback last.
    sdk.nextLogin = 7;
    auto a = MakeDevice(1);
    ASSERT_EQ(a->Login(), 1);
    sdk.nextLogin = 8;
    auto b = MakeDevice(2);
    ASSERT_EQ(b->Login(), 1);
    // Both register the library-wide callbacks; b is the last.
    ASSERT_EQ(a->StartRealPlay(0, kWindow, 0, 0), 1);
    ASSERT_EQ(b->StartRealPlay(0, kWindow, 0, 0), 1);
    ASSERT_TRUE(sdk.messageFunc);

    const struct {
        std::uint32_t code;
        std::uint8_t kind;
    } kinds[] = {{0, ALARM_KIND_SENSOR}, {2, ALARM_KIND_VIDEO_LOSS}, {3, ALARM_KIND_MOTION},
                 {6, ALARM_KIND_MOTION}, {9, ALARM_KIND_VIDEO_LOSS}, {5, ALARM_KIND_OTHER}};
    // The byte after the kind names the channel (0, 3, ..., 12); a buffer of the kind alone
    // is channel 0's.
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        // The vendor alarm code sits in byte 0 and the channel in byte 4. Channels run 0, 3, 6, 9
        // and 12.
        const std::uint8_t buffer[8] = {static_cast<std::uint8_t>(kinds[i].code), 0, 0, 0,
                                        static_cast<std::uint8_t>(i * 3)};
        // The last buffer is 4 bytes long, with no channel byte, so its alarm is reported on
        // channel 0 and not on 15.
        sdk.messageFunc(kv::i8::kCommandAlarm, 7, buffer, i + 1 == std::size(kinds) ? 4 : 8, sdk.messageUser);
    }
    const auto messages = hub.Messages();
    ASSERT_EQ(messages.size(), std::size(kinds));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].deviceId, 1u) << "the alarm belongs to the login of device 1";
        EXPECT_EQ(messages[i].code, MSG_DEVICE_ALARM);
        // Each alarm becomes a fixed-size AlarmInfo record carried in the message text, decoded
        // here from the raw bytes.
        ASSERT_EQ(messages[i].length, AlarmInfo::kSize);
        const auto info = kv::DecodeAlarmInfo(std::span(
            reinterpret_cast<const std::uint8_t*>(messages[i].text.data()), messages[i].text.size()));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->kind, kinds[i].kind) << "vendor code " << kinds[i].code;
        EXPECT_EQ(info->deviceId, 1u);
        EXPECT_EQ(info->channel, i + 1 == messages.size() ? 0u : i * 3);
        EXPECT_GE(info->year, 2023);
    }

    // Other commands, oversized buffers and logins nobody owns are not alarms.
    std::vector<std::uint8_t> big(10241, 0);
    // A 10241-byte buffer is refused, while the 10240-byte one further down is accepted, so 10240
    // is the largest size taken. The command 0x1101 and the unowned login 99 are ignored as well.
    sdk.messageFunc(kv::i8::kCommandAlarm, 8, big.data(), 10241, sdk.messageUser);
    sdk.messageFunc(0x1101, 8, big.data(), 4, sdk.messageUser);
    sdk.messageFunc(kv::i8::kCommandAlarm, 99, big.data(), 4, sdk.messageUser);
    EXPECT_EQ(hub.Messages().size(), std::size(kinds));
    sdk.messageFunc(kv::i8::kCommandAlarm, 8, big.data(), 10240, sdk.messageUser);
    ASSERT_EQ(hub.Messages().size(), std::size(kinds) + 1);
    // Login 8 belongs to device 2.
    EXPECT_EQ(hub.Messages().back().deviceId, 2u);
}

TEST_F(I8DeviceTest, LossReportsEveryChannelAndGivesTheLoginBackBeforeClearingTheFlag) {
    sdk.nextLogin = 7;
    auto a = MakeDevice(1, 3);
    ASSERT_EQ(a->Login(), 1);
    sdk.nextLogin = 8;
    auto b = MakeDevice(2, 3);
    ASSERT_EQ(b->Login(), 1);
    ASSERT_EQ(a->StartRealPlay(0, kWindow, 0, 0), 1);
    ASSERT_EQ(b->StartRealPlay(0, kWindow, 0, 0), 1);
    sdk.log.Take();
    int loggedInAtLogout = -1;
    // The hook runs inside the mock's Logout and records whether device a still reported itself
    // logged in at that moment.
    sdk.onLogout = [&](int) { loggedInAtLogout = a->IsLoggedIn(); };

    // Only kv::i8::kExceptionLost counts as a loss; other exception codes produce no messages.
    sdk.exceptionFunc(0x8000, 7, 0, sdk.exceptionUser);  // not a loss
    EXPECT_TRUE(hub.Messages().empty());

    sdk.exceptionFunc(kv::i8::kExceptionLost, 7, 0, sdk.exceptionUser);
    const auto messages = hub.Messages();
    // Three channels give three MSG_VIDEO_DISCONNECTED messages, followed by one
    // MSG_DEVICE_DISCONNECTED, for four in total.
    ASSERT_EQ(messages.size(), 4u);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(messages[ch].deviceId, 1u);
        EXPECT_EQ(messages[ch].code, MSG_VIDEO_DISCONNECTED);
        EXPECT_EQ(messages[ch].length, 4);
        // The text field is 4 bytes long and holds the channel number as a NUL-terminated string,
        // so it is compared through c_str.
        EXPECT_EQ(messages[ch].text.c_str(), std::to_string(ch));
    }
    EXPECT_EQ(messages[3].code, MSG_DEVICE_DISCONNECTED);
    EXPECT_EQ(messages[3].length, 0);
    // Only login 7 is logged out; login 8 and the plays get no library calls.
    EXPECT_EQ(sdk.log.Take(), (Calls{"Logout(7)"}));
    EXPECT_EQ(loggedInAtLogout, 1) << "the old login is given back before the flag is cleared";
    sdk.onLogout = nullptr;
    EXPECT_EQ(a->IsLoggedIn(), 0);
    // The loss also drops the play handles, so nothing later tries to stop a handle from the dead
    // login.
    EXPECT_EQ(a->GetRealPlayHandle(0), 0);
    EXPECT_EQ(b->IsLoggedIn(), 1) << "the other device's login is untouched";

    // The same loss reported again changes nothing; the next login works as before.
    sdk.exceptionFunc(kv::i8::kExceptionLost, 7, 0, sdk.exceptionUser);
    EXPECT_EQ(hub.Messages().size(), 4u);
    sdk.nextLogin = 9;
    EXPECT_EQ(a->Login(), 1);
    EXPECT_EQ(a->GetLoginId(), 9);
}

TEST_F(I8DeviceTest, TalkColourAndVendorSlots) {
    auto d = PlayingDevice();
    // The mock gives talk handle 9. A second StartTalk is refused without calling the library,
    // because a talk is already open.
    EXPECT_EQ(d->StartTalk(), 1);
    EXPECT_EQ(d->StartTalk(), 0) << "one talk at a time";
    EXPECT_EQ(d->SetTalkVolume(300), 1);
    EXPECT_EQ(d->StopTalk(), 1);
    // Stopping with no open talk returns 0 and makes no call.
    EXPECT_EQ(d->StopTalk(), 0);
    EXPECT_EQ(sdk.log.Take(),
              (Calls{"StartVoiceCom(7, 0, 1, 0, 0)", "SetVoiceComClientVolume(9, 300)", "StopVoiceCom(9)"}));
    // With the mock refusing the talk, StartTalk returns 0, and no talk is left open afterwards.
    sdk.talkResult = 0;
    EXPECT_EQ(d->StartTalk(), 0);
    sdk.log.Take();

    std::uint32_t b = 0, c = 0, s = 0, h = 0;
    // Colour settings go to the login (7) rather than to the play handle. The values read back,
    // 10, 20, 30 and 40, are the mock's canned answer.
    EXPECT_EQ(d->SetVideoEffectV3(1, 64, 70, 80, 90), 1);
    EXPECT_EQ(d->GetVideoEffectV3(1, &b, &c, &s, &h), 1);
    EXPECT_EQ((std::array{b, c, s, h}), (std::array<std::uint32_t, 4>{10, 20, 30, 40}));
    // Any type value maps to RestoreConfig on the login.
    EXPECT_EQ(d->SetDefaultParam(0, 5), 1) << "restores the whole device, whatever the type";
    EXPECT_EQ(d->RebootDVR(0), 1);
    std::uint8_t block[16] = {};
    EXPECT_EQ(d->GetDVRConfig(0, 1020, 1, block, 16, nullptr), 1);
    EXPECT_EQ(d->SetRtspConfig(0, 1, block, 16), 1);
    const kv::DeviceRect rect{10, 20, 110, 70};
    // The rectangle is given as corners, and the zoom gets origin and size: 110 - 10 = 100 wide,
    // 70 - 20 = 50 high. A null rectangle ends the zoom.
    EXPECT_EQ(d->SetSrcRect(0, 0, &rect, 1), 1);
    EXPECT_EQ(d->SetSrcRect(0, 0, nullptr, 0), 1);
    // Volume, sound and capture act on play handle 40 of channel 0.
    EXPECT_EQ(d->SetVolume(0, 500), 1);
    EXPECT_EQ(d->OpenSound(0), 1);
    EXPECT_EQ(d->CloseSound(0), 1);
    EXPECT_EQ(d->CapturePicture(0, "/tmp/x.bmp"), 1);
    EXPECT_EQ(sdk.log.Take(),
              (Calls{"SetVideoEffectV3(7, 1, 64, 70, 80, 90)", "GetVideoEffectV3(7, 1)", "RestoreConfig(7)",
                     "RebootDVR(7)", "GetDVRConfig(7, 1020, 1, 16)", "SetRtspConfig(7, 1, 16)",
                     "StartRealPlayZoom(40, 10, 20, 100, 50)", "StopRealPlayZoom(40)", "Volume(40, 500)",
                     "OpenSoundShare(40)", "CloseSoundShare(40)", "CapturePicture(40, /tmp/x.bmp)"}));

    // A family that cannot take firmware says so; the parameter blocks are not its.
    const std::uint8_t request[72] = {2, 1};
    // Firmware updates, parameter blocks and record saving all return 0 and reach no library call,
    // as the log checked below shows.
    EXPECT_EQ(d->UpdateRequest(0, request), 0);
    EXPECT_EQ(d->UpdateFile(0, request, request), 0);
    EXPECT_EQ(d->GetParam(0, 8, block), 0);
    EXPECT_EQ(d->SaveRecord(nullptr), 0);

    // Logout gives back login 7. Calls that need the login then return 0 without calling the
    // library.
    EXPECT_EQ(d->Logout(1), 1);
    EXPECT_EQ(d->SetVideoEffectV3(1, 1, 1, 1, 1), 0) << "no login id";
    EXPECT_EQ(d->SetMute(0, 1), 0);
    EXPECT_EQ(sdk.log.Take(), (Calls{"Logout(7)"}));
}

TEST(I8LibraryTest, DiscoveryRecordsBecomeSearchResults) {
    RecordingI8NetSdk sdk;
    CI8Library lib(sdk);
    std::vector<_stNetDeviceAddr> found;
    lib.SetSearchCallback(
        [](const _stNetDeviceAddr* r, void* u) { static_cast<decltype(found)*>(u)->push_back(*r); }, &found);
    // Search stops any discovery that is already running before it registers the callback and
    // starts again.
    EXPECT_EQ(lib.Search(), 1);
    EXPECT_EQ(sdk.log.Take(), (Calls{"StopDiscoveryIPC", "SetDiscoveryCallBack(cb)", "StartDiscoveryIPC"}));
    ASSERT_TRUE(sdk.discoveryFunc);

    const struct {
        const char* model;
        std::uint32_t channels;
    } models[] = {{"IPC-16CH-X", 16}, {"NVR 64CH", 4}, {"DVR9CH", 9},
                  {"DVR-36CH", 36},   {"32CH", 32},    {"IPC", 0}};
    for (const auto& m : models) {
        kv::i8::I8DiscoveryRecord rec;
        rec.ip = "192.168.1.20";
        rec.mask = "255.255.255.0";
        rec.gateway = "192.168.1.1";
        // The binary MAC comes out as lowercase hex pairs joined by colons, as checked below.
        rec.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        rec.controlPort = 8000;
        rec.mediaPort = 8001;
        std::snprintf(rec.name.data(), rec.name.size(), "front door");
        rec.model = m.model;
        const auto bytes = kv::i8::EncodeDiscoveryRecord(rec);
        sdk.discoveryFunc(bytes.data(), sdk.discoveryUser);
    }
    ASSERT_EQ(found.size(), std::size(models));
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].channelCount, models[i].channels) << models[i].model;
    const auto& r = found[0];
    EXPECT_STREQ(r.mac.data(), "00:1a:2b:3c:4d:5e");
    EXPECT_STREQ(r.ip.data(), "192.168.1.20");
    EXPECT_STREQ(r.mask.data(), "255.255.255.0");
    EXPECT_STREQ(r.gateway.data(), "192.168.1.1");
    EXPECT_EQ(r.controlPort, 8000);
    EXPECT_EQ(r.mediaPort, 8001);
    EXPECT_STREQ(r.name.data(), "front door");
    // Every discovered camera is marked with the family's vendor type 3.
    EXPECT_EQ(r.vendorType, 3u);
}

TEST(I8LibraryTest, NetworkChangeRecordCarriesTheResultAndTheConfiguredAccount) {
    RecordingI8NetSdk sdk;
    CI8Library lib(sdk);
    // A null record returns 0 without calling the library.
    EXPECT_EQ(lib.ModifyIPC(nullptr), 0);
    EXPECT_TRUE(sdk.log.Take().empty());

    _stNetDeviceAddr rec;
    std::snprintf(rec.ip.data(), rec.ip.size(), "192.168.1.20");
    std::snprintf(rec.mask.data(), rec.mask.size(), "255.255.255.0");
    std::snprintf(rec.gateway.data(), rec.gateway.size(), "192.168.1.1");
    std::snprintf(rec.mac.data(), rec.mac.size(), "00:1a:2b:3c:4d:5e");
    std::snprintf(rec.name.data(), rec.name.size(), "cam");
    rec.controlPort = 8000;
    rec.mediaPort = 8001;
    rec.channelCount = 16;
    sdk.modifyResult = 1;
    EXPECT_EQ(lib.ModifyIPC(&rec), 1);

    // Hand-made from the record's table: zero but for the listed fields.
    std::string expected(468, '\0');
    auto put = [&](std::size_t at, const std::string& bytes) { expected.replace(at, bytes.size(), bytes); };
    put(0, "192.168.1.20");
    put(32, "192.168.1.1");
    put(80, "00:1a:2b:3c:4d:5");  // the first 16 characters of the MAC text
    // The ports are little-endian: 8000 = 0x1F40 and 8001 = 0x1F41.
    put(300, kvtest::FromHex("40 1F 41 1F"));
    put(308, "cam");
    put(356, "admin");
    // Sixteen channels are written as the model text "16".
    put(404, "16");
    EXPECT_EQ(std::string(sdk.lastModify.begin(), sdk.lastModify.end()), expected);

    lib.SetModifyCredentials("operator", "s3cret");
    rec.channelCount = 9;  // no model text for nine channels
    sdk.modifyResult = 0;
    EXPECT_EQ(lib.ModifyIPC(&rec), 0) << "the library's answer as it is";
    // The user and password set through SetModifyCredentials replace the shipped account in the
    // same fields.
    put(356, "operator");
    put(388, "s3cret");
    expected.replace(404, 2, std::string(2, '\0'));
    EXPECT_EQ(std::string(sdk.lastModify.begin(), sdk.lastModify.end()), expected);
}

TEST(I8LibraryTest, NetworkChangeAccountIsASettingOfTheProgram) {
    kvtest::TempDir home;
    // Points the program's settings directory at an empty temporary folder for this test only.
    kvtest::ScopedEnv env("KELVANE_HOME", home.str());
    RecordingI8NetSdk sdk;
    _stNetDeviceAddr rec;
    std::snprintf(rec.ip.data(), rec.ip.size(), "192.168.1.20");
    // Reads the NUL-terminated user at offset 356 and password at offset 388 of the last record
    // sent.
    auto accountSent = [&] {
        const auto& b = sdk.lastModify;
        return std::string(reinterpret_cast<const char*>(b.data()) + 356) + "/" +
               std::string(reinterpret_cast<const char*>(b.data()) + 388);
    };
    {
        // No settings file: the shipped account.
        CI8Library lib(sdk);
        EXPECT_EQ(lib.Init(), 1);
        lib.ModifyIPC(&rec);
        // With no settings file, the user is admin and the password is empty.
        EXPECT_EQ(accountSent(), "admin/");
    }
    // Init reads ModifyUser and ModifyPassword from the [I8Camera] section of Orvik.ini, a file
    // with CRLF line endings.
    kvtest::WriteFile(home / "Orvik.ini",
                      "[I8Camera]\r\nModifyUser=installer\r\nModifyPassword=Kx9-long\r\n");
    {
        CI8Library lib(sdk);
        EXPECT_EQ(lib.Init(), 1);
        lib.ModifyIPC(&rec);
        EXPECT_EQ(accountSent(), "installer/Kx9-long");
    }
    kvtest::WriteFile(home / "Orvik.ini", "[I8Camera]\r\nModifyPassword=only\r\n");
    CI8Library lib(sdk);
    lib.Init();
    lib.ModifyIPC(&rec);
    EXPECT_EQ(accountSent(), "admin/only") << "a missing key keeps its shipped value";
}

TEST(I8RecordTest, ClientRecordLayout) {
    kv::i8::I8ClientInfo c{3, kv::i8::kSubStreamLink, 0x1234};
    const auto bytes = kv::i8::EncodeClientInfo(c);
    // All four fields are little-endian 32-bit words. The record holds the already-incremented SDK
    // channel, and the window 0x1234 is stored as 34 12.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              kvtest::FromHex("03 00 00 00  # SDK channel = ch + 1\n"
                              "00 00 00 80  # link mode: sub stream\n"
                              "34 12 00 00  # window\n"
                              "00 00 00 00"));
    // Decoding the bytes must give back the same record, field by field.
    EXPECT_EQ(kv::i8::DecodeClientInfo(bytes), c);
}

TEST(I8RecordTest, DiscoveryRecordLayout) {
    std::string raw(468, '\0');
    raw.replace(0, 8, "10.0.0.5");
    raw.replace(16, 13, "255.255.255.0");
    raw.replace(32, 8, "10.0.0.1");
    raw.replace(80, 6, kvtest::FromHex("00 1A 2B 3C 4D 5E"));
    // Little-endian ports: 0x1388 = 5000 and 0x1389 = 5001.
    raw.replace(300, 4, kvtest::FromHex("88 13 89 13"));  // 5000, 5001
    raw.replace(308, 3, "cam");
    raw.replace(404, 7, "IPC-4CH");
    const auto rec = kv::i8::DecodeDiscoveryRecord(
        std::span<const std::uint8_t, 468>(reinterpret_cast<const std::uint8_t*>(raw.data()), 468));
    EXPECT_EQ(rec.ip, "10.0.0.5");
    EXPECT_EQ(rec.mask, "255.255.255.0");
    EXPECT_EQ(rec.gateway, "10.0.0.1");
    EXPECT_EQ(rec.mac, (std::array<std::uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(rec.controlPort, 5000);
    EXPECT_EQ(rec.mediaPort, 5001);
    EXPECT_STREQ(rec.name.data(), "cam");
    EXPECT_EQ(rec.model, "IPC-4CH");
    // Re-encoding must reproduce all 468 bytes. The loop names the first offset that differs.
    const auto again = kv::i8::EncodeDiscoveryRecord(rec);
    const std::string encoded(again.begin(), again.end());
    ASSERT_EQ(encoded.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        ASSERT_EQ(encoded[i], raw[i]) << "byte " << i;
}

TEST(I8FamilyTest, RegistersUnderItsTypeCode) {
    kv::DeviceFactory factory;
    EXPECT_TRUE(kv::RegisterI8Family(factory));
    // A second registration of the same type code is refused.
    EXPECT_FALSE(kv::RegisterI8Family(factory));
    auto device = factory.CreateDevice(DEVICE_TYPE_I8);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetDeviceType(), 3);
    EXPECT_EQ(factory.Find(DEVICE_TYPE_I8)->name, "NVR");
    EXPECT_EQ(factory.CreateLibrary(DEVICE_TYPE_I8)->GetVendorType(), 3);
    // The factory reports that the family cannot take firmware updates, matching UpdateRequest
    // returning 0.
    EXPECT_FALSE(factory.Has(DEVICE_TYPE_I8, kv::kCapFirmwareUpdate));
}

}  // namespace
