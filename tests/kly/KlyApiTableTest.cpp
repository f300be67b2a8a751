// The maker's family against a recording double of its device library: what each slot of the
// SDK-call table passes, the 72-byte live request, and the device's guards.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "RecordingKit.h"
#include "device/kly/CKlyDevice.h"
#include "device/kly/CKlyLibrary.h"
#include "device/kly/CKlySDKApi.h"
#include "device/kly/FirmwareUpload.h"
#include "device/kly/KlyFamily.h"
#include "support/TestUtil.h"
#include "wire/DeviceParams.h"

namespace {

using klytest::RecordingKit;

// One table row: a label, a call through CKlySDKApi, and the text the kit should record. An empty
// text means the slot must not reach the library and must return 0.
struct SlotCase {
    const char* name;
    std::function<int(CKlySDKApi&)> call;
    const char* expected;  // the recorded call; empty: no call
};

TEST(KlySdkApi, EachSlotCallsItsLibraryFunctionWithTheDeviceIdFirst) {
    // Static storage lets the capture-less lambdas below refer to these buffers. Only preset, a
    // local, needs the [&] capture.
    static const std::uint8_t request[72] = {};
    static char buffer[16];
    static const std::uint8_t header[4] = {}, data[8] = {}, mask[1] = {0x0F}, onOff[2] = {3, 1};
    static kv::DeviceRect rect{1, 2, 3, 4};
    const _stPTZCommand preset = _stPTZCommand::Preset(PTZ_CALL_PRESET, 5, 3);
    // Notable rows: Logout drops its middle argument, and SetVolume's 0x1234 is logged as 4660.
    // SetDefaultParam forwards type 6 without the channel but makes no call for 5, and a null PTZ
    // command makes no call.
    const std::vector<SlotCase> cases = {
        {"Logout", [](CKlySDKApi& s) { return s.Logout(7, 99, 1); }, "KLYVS_Logout(7,1)"},
        {"ShowPlay", [](CKlySDKApi& s) { return s.ShowPlay(7, 3); }, "KLYVS_ShowPlay(7,3)"},
        {"HidePlay", [](CKlySDKApi& s) { return s.HidePlay(7, 3); }, "KLYVS_HidePlay(7,3)"},
        {"RealPlay", [](CKlySDKApi& s) { return s.RealPlay(7, 3, request); }, "KLYVS_RealPlay(7)"},
        {"StopRealPlay", [](CKlySDKApi& s) { return s.StopRealPlay(7, 3); }, "KLYVS_StopRealPlay(7,3)"},
        {"ChangeWindow", [](CKlySDKApi& s) { return s.ChangeWindow(7, 3, 42, 1); },
         "KLYVS_ChangeWindow(7,3,42,1)"},
        {"SetVolume", [](CKlySDKApi& s) { return s.SetVolume(7, 3, 0x1234); }, "KLYVS_SetVolume(7,3,4660)"},
        {"SetMute", [](CKlySDKApi& s) { return s.SetMute(7, 3, 1); }, "KLYVS_SetMute(7,3,1)"},
        {"OpenSound", [](CKlySDKApi& s) { return s.OpenSound(7, 3); }, "KLYVS_OpenSound(7,3)"},
        {"CloseSound", [](CKlySDKApi& s) { return s.CloseSound(7, 3); }, "KLYVS_CloseSound(7,3)"},
        {"CapturePicture", [](CKlySDKApi& s) { return s.CapturePicture(7, 3, "a.bmp"); },
         "KLYVS_CapturePicture(7,3)"},
        {"SetDefaultParam 6", [](CKlySDKApi& s) { return s.SetDefaultParam(7, 3, 6); },
         "KLYVS_SetDefaultParam(7,6)"},
        {"SetDefaultParam 5", [](CKlySDKApi& s) { return s.SetDefaultParam(7, 3, 5); }, ""},
        {"PTZControl", [&](CKlySDKApi& s) { return s.PTZControl(7, 3, &preset); },
         "KLYVS_PTZControl(7,3,12,5,5)"},
        {"PTZControl null", [](CKlySDKApi& s) { return s.PTZControl(7, 3, nullptr); }, ""},
        {"StartTalk", [](CKlySDKApi& s) { return s.StartTalk(7); }, "KLYVS_StartTalk(7)"},
        {"SetTalkVolume", [](CKlySDKApi& s) { return s.SetTalkVolume(7, 300); },
         "KLYVS_SetTalkVolume(7,300)"},
        {"StopTalk", [](CKlySDKApi& s) { return s.StopTalk(7); }, "KLYVS_StopTalk(7)"},
        {"Reboot", [](CKlySDKApi& s) { return s.Reboot(7); }, "KLYVS_RebootDevice(7)"},
        {"GetLog", [](CKlySDKApi& s) { return s.GetLog(7, buffer); }, "KLYVS_GetLog(7)"},
        {"StopRealPlayEx", [](CKlySDKApi& s) { return s.StopRealPlayEx(7, 3, 2); },
         "KLYVS_StopRealPlayEx(7,3,2)"},
        {"SetStreamType", [](CKlySDKApi& s) { return s.SetStreamType(7, 3, 1); },
         "KLYVS_SetStreamType(7,3,1)"},
        {"OpenSoundVoice", [](CKlySDKApi& s) { return s.OpenSoundVoice(7, 3, 1); },
         "KLYVS_OpenSoundVoice(7,3,1)"},
        {"ResetParam", [](CKlySDKApi& s) { return s.ResetParam(7); }, "KLYVS_ResetParam(7)"},
        {"UpdateRequest", [](CKlySDKApi& s) { return s.UpdateRequest(7, 5, request); },
         "KLYVS_UpdateRequest(7,5)"},
        {"UpdateFile", [](CKlySDKApi& s) { return s.UpdateFile(7, 5, header, data); },
         "KLYVS_UpdateFile(7,5)"},
        {"SetSrcRect", [](CKlySDKApi& s) { return s.SetSrcRect(11, 2, &rect, 1); }, "KLYVS_SetSrcRect(11,2)"},
        {"GetSrcRect", [](CKlySDKApi& s) { return s.GetSrcRect(11, 2, &rect); }, "KLYVS_GetSrcRect(11,2)"},
        {"ClearAlarm", [](CKlySDKApi& s) { return s.ClearAlarm(11, 2, mask); }, "KLYVS_ClearAlarm(11,2)"},
        {"StartRemoteManRecord", [](CKlySDKApi& s) { return s.StartRemoteManRecord(11, 2, onOff); },
         "KLYVS_StartRemoteManRecord(11,2)"},
        {"StopRemoteManRecord", [](CKlySDKApi& s) { return s.StopRemoteManRecord(11, 2, onOff); },
         "KLYVS_StopRemoteManRecord(11,2)"},
    };
    for (const auto& c : cases) {
        RecordingKit kit;
        // A distinctive value, so a 37 coming back proves the slot returns the library's answer.
        kit.result = 37;  // the library's own answer must come back unchanged
        CKlySDKApi sdk(kit);
        const int r = c.call(sdk);
        const auto calls = kit.Calls();
        // An empty expectation is detected by its first character.
        if (*c.expected == '\0') {
            EXPECT_EQ(r, 0) << c.name;
            EXPECT_TRUE(calls.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(r, 37) << c.name;
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].text, c.expected) << c.name;
    }
}

// The library must get the caller's own buffers, compared by address. The seven calls are read
// back in the order they were made.
TEST(KlySdkApi, PointerArgumentsReachTheLibraryUnchanged) {
    RecordingKit kit;
    CKlySDKApi sdk(kit);
    std::uint8_t request[72] = {}, header[4] = {}, data[8] = {}, mask[1] = {0x0F};
    char log[8];
    kv::DeviceRect rect;
    sdk.RealPlay(7, 3, request);
    sdk.UpdateRequest(7, 0, request);
    sdk.UpdateFile(7, 0, header, data);
    sdk.GetLog(7, log);
    sdk.CapturePicture(7, 3, "snap.bmp");
    sdk.SetSrcRect(7, 3, &rect, 1);
    sdk.ClearAlarm(7, 3, mask);
    const auto calls = kit.Calls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].pointers, (std::vector<const void*>{request}));
    EXPECT_EQ(calls[1].pointers, (std::vector<const void*>{request}));
    EXPECT_EQ(calls[2].pointers, (std::vector<const void*>{header, data}));
    EXPECT_EQ(calls[3].pointers, (std::vector<const void*>{log}));
    // The picture path is compared by content, since only its text is checked.
    EXPECT_STREQ(static_cast<const char*>(calls[4].pointers[0]), "snap.bmp");
    EXPECT_EQ(calls[5].pointers, (std::vector<const void*>{&rect}));
    EXPECT_EQ(calls[6].pointers, (std::vector<const void*>{mask}));
}

// Checks which get and set call each parameter type reaches, and the channel width each one
// passes.
TEST(KlySdkApi, ParameterTypesDispatchToTheirCallsWithTheChannelWidthOfTheirType) {
    struct ParamCase {
        int type;
        const char* get;
        const char* set;
    };
    // Channel 259: a one-byte channel arrives as 3, a 32-bit one as 259.
    const std::vector<ParamCase> cases = {
        {0, "KLYVS_GetBaseParam(7)", "KLYVS_SetBaseParam(7)"},
        {1, "KLYVS_GetNetworkParam(7)", "KLYVS_SetNetworkParam(7)"},
        {2, "KLYVS_GetRecordParam(7,3)", "KLYVS_SetRecordParam(7,3)"},
        {3, "KLYVS_GetAudioParam(7,3)", "KLYVS_SetAudioParam(7,3)"},
        {4, "KLYVS_GetMaskParam(7,3)", "KLYVS_SetMaskParam(7,3)"},
        {5, "KLYVS_GetMotionParam(7,3)", "KLYVS_SetMotionParam(7,3)"},
        {6, "KLYVS_GetRSParam(7,3)", "KLYVS_SetRSParam(7,3)"},
        {7, "KLYVS_GetSensorParam(7,3)", "KLYVS_SetSensorParam(7,3)"},
        {8, "KLYVS_GetVideoParam(7,3)", "KLYVS_SetVideoParam(7,3)"},
        {9, "KLYVS_GetVLossParam(7,3)", "KLYVS_SetVLossParam(7,3)"},
        {10, "KLYVS_GetPanParam(7,3)", "KLYVS_SetPanParam(7,3)"},
        {11, "KLYVS_GetCaptureParam(7,3)", "KLYVS_SetCaptureParam(7,3)"},
        {12, "", "KLYVS_ResetParam(7)"},
        {13, "KLYVS_GetWifiParam(7,3)", "KLYVS_SetWifiParam(7,3)"},
        {14, "KLYVS_Get3GParam(7,259)", "KLYVS_Set3GParam(7,259)"},
        {15, "KLYVS_GetFtpParam(7,259)", "KLYVS_SetFtpParam(7,259)"},
        {16, "KLYVS_GetMailParam(7,259)", "KLYVS_SetMailParam(7,259)"},
        {17, "", ""},
        {27, "", ""},
        {28, "KLYVS_GetRSParamEx(7,3)", "KLYVS_SetRSParamEx(7,3)"},
        {29, "KLYVS_GetMotionParamEx(7,3)", "KLYVS_SetMotionParamEx(7,3)"},
        {30, "", ""},
        {-1, "", ""},
    };
    // Types 0 and 1 pass no channel, 12 has only a set, which resets, and 14 to 16 pass the full
    // 32-bit channel. Types 17, 27, 30 and -1 reach nothing. Each side returns 1 when it made a
    // call and 0 otherwise.
    for (const auto& c : cases) {
        RecordingKit kit;
        CKlySDKApi sdk(kit);
        // Every recorded call except the reset must receive this very buffer.
        std::uint8_t block[600] = {};
        const int got = sdk.GetParam(7, 259, c.type, block);
        const int set = sdk.SetParam(7, 259, c.type, block);
        std::vector<std::string> expected;
        if (*c.get) expected.push_back(c.get);
        if (*c.set) expected.push_back(c.set);
        EXPECT_EQ(kit.Texts(), expected) << "type " << c.type;
        EXPECT_EQ(got, *c.get ? 1 : 0) << "type " << c.type;
        EXPECT_EQ(set, *c.set ? 1 : 0) << "type " << c.type;
        for (const auto& call : kit.Calls()) {
            if (call.text == "KLYVS_ResetParam(7)") continue;  // the reset carries no block
            ASSERT_EQ(call.pointers.size(), 1u) << call.text;
            EXPECT_EQ(call.pointers[0], block) << call.text;
        }
    }
}

// The recorded bytes must equal EncodeLoginInfo of the same record, so every field reaches the
// library, not only the ones set here.
TEST(KlySdkApi, LoginHandsTheWholeRecordToTheLibrary) {
    RecordingKit kit;
    CKlySDKApi sdk(kit);
    _stDeviceLoginInfo record;
    record.deviceId = 7;
    record.controlPort = 37710;
    std::memcpy(record.address.data(), "127.0.0.11", 10);
    sdk.Login(7, record);
    const auto calls = kit.Calls();
    ASSERT_EQ(calls.size(), 1u);
    std::array<std::uint8_t, _stDeviceLoginInfo::kSize> expected{};
    kv::EncodeLoginInfo(record, expected);
    EXPECT_EQ(calls[0].bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

// --- The device ---

class KlyDeviceMock : public ::testing::Test {
protected:
    // Sets up device 7 with four channels, two addresses and control and media ports 37710 and
    // 37711. No login is done here.
    void SetUp() override {
        device.SetDeviceId(7);
        device.Stored().SetChannelCount(4);
        device.Stored().SetAddress("127.0.0.11");
        device.Stored().SetAddress2("127.0.0.12");
        device.Stored().SetControlPort(37710);
        device.Stored().SetMediaPort(37711);
        device.Stored().SetUserName("admin");
        device.Stored().SetPassword("1234");
    }
    // Logs in and empties the log, so each test sees only its own calls.
    void LogIn() {
        ASSERT_EQ(device.Login(), 1);
        kit.Clear();
    }
    RecordingKit kit;
    CKlyDevice device{kit};
};

// The Login result mirrors kit.result, and even the refused login is recorded, giving two calls.
// The second call's bytes decode back to the stored fields.
TEST_F(KlyDeviceMock, ConstructionMarksTheRecordAsTheMakersAndLoginSetsTheFlagFromTheResult) {
    EXPECT_EQ(device.GetDeviceType(), 1);
    EXPECT_EQ(device.GetLoginRecord().vendorType, 1);
    kit.result = 0;
    EXPECT_EQ(device.Login(), 0);
    EXPECT_EQ(device.IsLoggedIn(), 0);
    kit.result = 1;
    EXPECT_EQ(device.Login(), 1);
    EXPECT_NE(device.IsLoggedIn(), 0);
    const auto calls = kit.Calls();
    ASSERT_EQ(calls.size(), 2u);
    _stDeviceLoginInfo sent;
    ASSERT_TRUE(kv::DecodeLoginInfo(calls[1].bytes, sent));
    EXPECT_EQ(sent.deviceId, 7);
    EXPECT_EQ(sent.vendorType, 1);
    EXPECT_STREQ(sent.address.data(), "127.0.0.11");
    EXPECT_EQ(sent.controlPort, 37710);
    EXPECT_STREQ(sent.password.data(), "1234");
}

// Channel calls need a login and a channel from 0 to 31. In any other case they return 0 without
// calling the library.
TEST_F(KlyDeviceMock, ChannelCallsNeedALoginAndAChannelBelow32) {
    const std::vector<std::pair<const char*, std::function<int(CDevice&, int)>>> calls = {
        {"ShowPlay", [](CDevice& d, int ch) { return d.ShowPlay(ch); }},
        {"HidePlay", [](CDevice& d, int ch) { return d.HidePlay(ch); }},
        {"StartRealPlay", [](CDevice& d, int ch) { return d.StartRealPlay(ch, 5, 0, 0); }},
        {"StopRealPlayEx", [](CDevice& d, int ch) { return d.StopRealPlayEx(ch, 1); }},
        {"StopRealPlay", [](CDevice& d, int ch) { return d.StopRealPlay(ch); }},
        {"SetStreamType", [](CDevice& d, int ch) { return d.SetStreamType(ch, 1); }},
        {"ChangeWindow", [](CDevice& d, int ch) { return d.ChangeWindow(ch, 5, 0); }},
        {"SetVolume", [](CDevice& d, int ch) { return d.SetVolume(ch, 10); }},
        {"SetMute", [](CDevice& d, int ch) { return d.SetMute(ch, 1); }},
        {"OpenSoundVoice", [](CDevice& d, int ch) { return d.OpenSoundVoice(ch, 1); }},
        {"OpenSound", [](CDevice& d, int ch) { return d.OpenSound(ch); }},
        {"CloseSound", [](CDevice& d, int ch) { return d.CloseSound(ch); }},
        {"CapturePicture", [](CDevice& d, int ch) { return d.CapturePicture(ch, "x.bmp"); }},
    };
    // Logged out, every call returns 0 on channel 0 and nothing is logged.
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(device, 0), 0) << name << " logged out";
    }
    EXPECT_TRUE(kit.Calls().empty());
    LogIn();
    // Logged in but out of range, channels 32 and -1 are refused without a call.
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(device, 32), 0) << name << " channel 32";
        EXPECT_EQ(call(device, -1), 0) << name << " channel -1";
    }
    EXPECT_TRUE(kit.Calls().empty());
    // Channel 31 is the highest accepted, and each call then logs exactly one library call.
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(device, 31), 1) << name << " channel 31";
    }
    EXPECT_EQ(kit.Calls().size(), calls.size());
}

// The device assembles the 72-byte live request from its stored record, the call arguments and the
// play extension. The request goes to the library and is also kept per channel.
TEST_F(KlyDeviceMock, TheLiveRequestIsBuiltFieldByFieldFromTheRecord) {
    std::uint8_t extra[16];
    for (int i = 0; i < 16; ++i)
        extra[i] = static_cast<std::uint8_t>(0xA0 + i);
    device.SetPlayExtra(extra);
    LogIn();
    ASSERT_EQ(device.StartRealPlay(2, 0x0A0B0C0D, 1, 1), 1);
    // Multi-byte fields are little-endian: 37711 is 0x934F, written 4f 93, and the window
    // 0x0A0B0C0D is written 0d 0c 0b 0a. The address used is the second one, 127.0.0.12.
    const std::string golden = kvtest::FromHex(R"(
        01 02 01 00          # stream sub, channel 2, 1, 0
        07 00 00 00          # device id 7
        00 01                # 0, display flag 1
        4f 93                # media port 37711
        00 00                # zero
        31 32 37 2e 30 2e 30 2e 31 32 00 00 00 00 00 00   # "127.0.0.12": the second address
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        00 00
        0d 0c 0b 0a          # window 0x0A0B0C0D
        a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af   # play extension block
        00 00 00 00          # zero
    )");
    ASSERT_EQ(golden.size(), 72u);
    const auto calls = kit.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "KLYVS_RealPlay(7)");
    EXPECT_EQ(std::string(calls[0].bytes.begin(), calls[0].bytes.end()), golden);
    const auto& kept = device.RealPlayRequest(2);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), golden);
    // The pointer handed to the library is the device's kept request, so that buffer outlives the
    // call.
    EXPECT_EQ(calls[0].pointers[0], kept.data());
}

TEST_F(KlyDeviceMock, StopRealPlayClearsTheOpenMarkAndParametersNeedNoLogin) {
    device.Stored().SetChannelPlaying(1, 1);
    std::uint8_t block[92] = {};
    // GetParam answers before LogIn.
    EXPECT_EQ(device.GetParam(1, PARAM_VIDEO, block), 1);  // no login check on parameters
    LogIn();
    EXPECT_EQ(device.StopRealPlay(1), 1);
    EXPECT_EQ(device.Stored().IsChannelPlaying(1), 0);
    // The reset type has no get and answers 0 without a call; its set sends a reset that carries
    // no block.
    EXPECT_EQ(device.GetParam(1, PARAM_RESET, block), 0);
    EXPECT_EQ(device.SetParam(1, PARAM_RESET, nullptr), 1);
    // Setting defaults for motion makes no call and returns 0.
    EXPECT_EQ(device.SetDefaultParam(1, PARAM_MOTION), 0);
    // Only the stop and the reset reach the library.
    EXPECT_EQ(kit.Texts(), (std::vector<std::string>{"KLYVS_StopRealPlay(7,1)", "KLYVS_ResetParam(7)"}));
}

// The logged-in flag clears only when the library accepts. A refused logout is still recorded, so
// the same call appears twice.
TEST_F(KlyDeviceMock, ALogoutTheLibraryRefusesLeavesTheDeviceLoggedIn) {
    LogIn();
    kit.result = 0;
    EXPECT_EQ(device.Logout(1), 0);
    EXPECT_NE(device.IsLoggedIn(), 0);
    kit.result = 1;
    EXPECT_EQ(device.Logout(1), 1);
    EXPECT_EQ(device.IsLoggedIn(), 0);
    EXPECT_EQ(kit.Texts(), (std::vector<std::string>{"KLYVS_Logout(7,1)", "KLYVS_Logout(7,1)"}));
}

// The first recorded argument is the id the caller passed (99, 98, 97), not the device's own 7.
// These calls succeed without a login.
TEST_F(KlyDeviceMock, ZoomAndDeviceRecordingPassTheCallersArguments) {
    kv::DeviceRect rect{10, 20, 30, 40};
    const std::uint8_t onOff[2] = {2, 1};
    EXPECT_EQ(device.SetSrcRect(99, 2, &rect, 1), 1);
    EXPECT_EQ(device.StartRemoteRecord(98, 2, onOff), 1);
    EXPECT_EQ(device.StopRemoteRecord(97, 2, onOff), 1);
    EXPECT_EQ(kit.Texts(),
              (std::vector<std::string>{"KLYVS_SetSrcRect(99,2)", "KLYVS_StartRemoteManRecord(98,2)",
                                        "KLYVS_StopRemoteManRecord(97,2)"}));
}

TEST_F(KlyDeviceMock, AlarmClearingAndDeviceRecordingHandTheirBytesToTheLibrary) {
    // The alarm reaction clears with mask 0x0F on the view's channel; the record button sends
    // {channel, 1} to start and {channel, 0} to stop.
    const std::uint8_t clearAll[1] = {0x0F}, start[2] = {3, 1}, stop[2] = {3, 0};
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* text;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"clear", [&] { return device.ClearAlarm(7, 2, clearAll); }, "KLYVS_ClearAlarm(7,2)", {0x0F}},
        {"start",
         [&] { return device.StartRemoteRecord(7, 3, start); },
         "KLYVS_StartRemoteManRecord(7,3)",
         {3, 1}},
        {"stop",
         [&] { return device.StopRemoteRecord(7, 3, stop); },
         "KLYVS_StopRemoteManRecord(7,3)",
         {3, 0}},
    };
    // Each call runs twice: first a refusal whose 0 must come back, then a success. The second
    // call's recorded bytes must equal the buffer's contents.
    for (const auto& c : cases) {
        kit.Clear();
        kit.result = 0;  // a device that refuses: the library's 0 comes back
        EXPECT_EQ(c.call(), 0) << c.name;
        kit.result = 1;
        EXPECT_EQ(c.call(), 1) << c.name;
        const auto calls = kit.Calls();
        ASSERT_EQ(calls.size(), 2u) << c.name;
        EXPECT_EQ(calls[1].text, c.text) << c.name;
        EXPECT_EQ(calls[1].bytes, c.bytes) << c.name;
    }
}

TEST(KlyLibrary, ANetworkChangeSendsTheEditedRecordByteForByte) {
    // What the "Modify the parameters" dialog hands over: the found record with the new
    // address, mask, gateway and ports written into it.
    RecordingKit kit;
    CKlyLibrary lib(kit);
    _stNetDeviceAddr rec;
    std::memcpy(rec.mac.data(), "00.1a.2b.3c.4d.5e", 17);
    std::memcpy(rec.ip.data(), "127.0.0.21", 10);
    std::memcpy(rec.mask.data(), "255.255.255.0", 13);
    std::memcpy(rec.gateway.data(), "127.0.0.1", 9);
    rec.controlPort = 6000;
    rec.mediaPort = 6001;
    rec.vendorType = 1;
    EXPECT_EQ(lib.ModifyNetPara(rec), 1);
    const auto calls = kit.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "KLYVS_ModifyNetPara()");
    // MAC at offset 0 is padded to 20 bytes and the address at 20 to 32. Mask at 52 and gateway at
    // 72 are padded to 20 each. Ports at 92 are little-endian 16-bit (6000 = 0x1770, written 70
    // 17), then zeros up to 148. Two 32-bit values follow, 0 at 148 and vendor type 1 at 152, then
    // 96 zeros: 252 bytes.
    std::string golden = std::string("00.1a.2b.3c.4d.5e") + std::string(3, '\0') +  // 0 MAC
                         std::string("127.0.0.21") + std::string(22, '\0') +        // 20 address
                         std::string("255.255.255.0") + std::string(7, '\0') +      // 52 mask
                         std::string("127.0.0.1") + std::string(11, '\0') +         // 72 gateway
                         kvtest::FromHex("7017 7117") + std::string(52, '\0') +     // 92 ports, 96 name...
                         kvtest::FromHex("00000000 01000000") + std::string(96, '\0');  // 148 kind, 152 type
    // The golden length must match the record size, so a size change fails here first.
    ASSERT_EQ(golden.size(), _stNetDeviceAddr::kSize);
    EXPECT_EQ(calls[0].bytes, std::vector<std::uint8_t>(golden.begin(), golden.end()));
}

// SaveRecord writes a 4-byte type and then the 2652-byte record, 2656 bytes in all. The password
// field at record offset 120 is written as zeros.
TEST_F(KlyDeviceMock, TheDeviceWritesItsStoredEntryAndReadsItBack) {
    kvtest::TempDir dir;
    const auto path = dir / "device.dat";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(device.SaveRecord(out), 2656);
    std::fclose(out);
    const std::string bytes = kvtest::ReadFile(path);
    ASSERT_EQ(bytes.size(), 2656u);
    EXPECT_EQ(bytes.substr(0, 8), kvtest::FromHex("01000000 07000000"));  // type 1, device id 7
    EXPECT_EQ(bytes[4 + 132], 1);                                         // vendor type in the record
    EXPECT_EQ(bytes.substr(4 + 120, 8), std::string(8, '\0'));            // no password on disk

    CKlyDevice loaded(kit);
    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // Skips the 4-byte type, because LoadRecord reads only the record and returns its 2652 bytes.
    std::fseek(in, 4, SEEK_SET);
    EXPECT_EQ(loaded.LoadRecord(in), 2652);
    std::fclose(in);
    EXPECT_EQ(loaded.GetDeviceId(), 7);
    EXPECT_STREQ(loaded.Stored().GetAddress(), "127.0.0.11");
    EXPECT_STREQ(loaded.Stored().GetAddress2(), "127.0.0.11");  // loading makes the second address the first
}

// WaitReply returns 0 at once on a fresh device and again after SignalReply, and the reply result
// starts at 0.
TEST_F(KlyDeviceMock, TheReplyEventStartsSignalledAndCanBeSignalledAgain) {
    EXPECT_EQ(device.WaitReply(), 0);
    device.SignalReply();
    EXPECT_EQ(device.WaitReply(), 0);
    EXPECT_EQ(device.GetReplyResult(), 0);
}

// --- Firmware upload driver ---

TEST_F(KlyDeviceMock, FirmwareGoesInOrderedPiecesBetweenBeginAndEnd) {
    kv::DeviceFactory factory;
    // Registering the family gives the factory the firmware capability the upload checks.
    ASSERT_TRUE(kv::RegisterKlyFamily(factory));
    kvtest::TempDir dir;
    // 2500 bytes split into pieces of 1000 (0x03e8), 1000 and 500 (0x01f4), tagged with the 16-bit
    // indexes 0, 1 and 2. With the begin and end requests this makes five calls.
    kvtest::WriteFile(dir / "fw-1.bin", std::string(2500, 'x'));
    const kv::FirmwareUploadResult r = kv::UploadFirmware(device, (dir / "fw-1.bin").string(), {}, factory);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.pieces, 3u);
    const auto calls = kit.Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(std::string(calls[0].bytes.begin(), calls[0].bytes.begin() + 14),
              kvtest::FromHex("02 01 000000000000 66772d312e62"));  // begin, "fw-1.b..."
    EXPECT_EQ(std::string(calls[1].bytes.begin(), calls[1].bytes.end()), kvtest::FromHex("0000 e803"));
    EXPECT_EQ(std::string(calls[2].bytes.begin(), calls[2].bytes.end()), kvtest::FromHex("0100 e803"));
    EXPECT_EQ(std::string(calls[3].bytes.begin(), calls[3].bytes.end()), kvtest::FromHex("0200 f401"));
    EXPECT_EQ(calls[4].bytes[0], 2);
    EXPECT_EQ(calls[4].bytes[1], 0);  // end
}

// kit.script gives the library's results call by call. Example: 3500 bytes make four pieces, so
// {1,1,1,1,1,0} accepts the begin and all four pieces and refuses only the end.
TEST_F(KlyDeviceMock, AZeroResultAtAnyStepEndsTheFirmwareUpload) {
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterKlyFamily(factory));
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "fw.bin", std::string(3500, 'y'));
    // Refused begin: nothing more is sent.
    kit.script = {0};
    EXPECT_FALSE(kv::UploadFirmware(device, (dir / "fw.bin").string(), {}, factory).ok);
    EXPECT_EQ(kit.Calls().size(), 1u);
    // Second piece refused: no further piece and no end request (which would take a partial image).
    kit.Clear();
    // Begin and first piece are accepted and the second is refused. pieces counts only the one
    // accepted piece, and three calls are made.
    kit.script = {1, 1, 0};
    const auto r = kv::UploadFirmware(device, (dir / "fw.bin").string(), {}, factory);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pieces, 1u);
    EXPECT_EQ(kit.Texts(), (std::vector<std::string>{"KLYVS_UpdateRequest(7,0)", "KLYVS_UpdateFile(7,0)",
                                                     "KLYVS_UpdateFile(7,0)"}));
    // Refused end: the upload is reported as failed.
    kit.Clear();
    kit.script = {1, 1, 1, 1, 1, 0};
    EXPECT_FALSE(kv::UploadFirmware(device, (dir / "fw.bin").string(), {}, factory).ok);
}

TEST_F(KlyDeviceMock, FirmwareIsNotSentToAFamilyThatTakesNone) {
    kv::DeviceFactory factory;  // the maker's family is not registered: no firmware capability
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "fw.bin", std::string(10, 'z'));
    // Without the family in the factory, the upload fails with no library call at all.
    const auto r = kv::UploadFirmware(device, (dir / "fw.bin").string(), {}, factory);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(kit.Calls().empty());
}

}  // namespace
