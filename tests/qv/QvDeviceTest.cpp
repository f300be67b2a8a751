// The QV adapter against the fake camera (the real camera client underneath) with a recording
// player: PTZ mapping, channel and stream-kind arithmetic, the packet form, alarms, talk and
// snapshot wiring, and the fixed answers of the family.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "QvTestSupport.h"
#include "device/CDeviceList.h"
#include "device/qv/QvFrameAssembler.h"
#include "platform/Clock.h"
#include "sdk/fakecam/FakeCamera.h"
#include "support/HostilePeer.h"
#include "support/TestUtil.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"

namespace {

using kvfake::FakeCamera;
using kvfake::FakeCameraConfig;
using qvtest::AppSink;
using qvtest::RecordingQvPlayer;

std::string Unit(std::uint8_t nal, std::size_t size) {
    std::string u("\x00\x00\x00\x01", 4);
    u.push_back(static_cast<char>(nal));
    while (u.size() < size)
        u.push_back(static_cast<char>(u.size() & 0x7F));
    return u;
}

struct Rig {
    explicit Rig(FakeCameraConfig cfg = {}) : cam(std::move(cfg)) {
        started = cam.Start();
        device = std::make_unique<CQVDevice>(player, qvtest::FastOptions(), clock);
        qvtest::Wire(*device, cam.port(), sink);
    }
    std::size_t CommandCount() const { return cam.Commands().size(); }
    // A repair between two attempts: the last was refused and it waits on the device's clock
    // (an attempt on the network would still reach a camera that comes back).
    bool ParkedBetweenAttempts() {
        for (int i = 0; i < 2000 && !(device->Reconnecting() && clock.Waiters() == 1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return device->Reconnecting() && clock.Waiters() == 1;
    }
    FakeCamera cam;
    bool started = false;
    RecordingQvPlayer player;
    kv::ManualClock clock;
    AppSink sink;
    std::unique_ptr<CQVDevice> device;
};

TEST(QvDevicePtz, CodesMapToCameraCommandsAndStopRepeatsTheLastMovement) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    struct Row {
        std::uint8_t code;
        std::uint8_t param1;
        bool sends;
        std::uint32_t command;
        std::uint32_t value;
    } rows[] = {
        {PTZ_STOP, 0, true, 0, 0},  // nothing moved yet: command 0
        {PTZ_UP, 5, true, 0x1001, 5},
        {PTZ_STOP, 0, true, 0x1001, 0},
        {PTZ_ZOOM_IN, 3, true, 0x1008, 3},
        {PTZ_STOP, 9, true, 0x1008, 0},
        {PTZ_IRIS_CLOSE, 2, true, 0x1009, 2},
        {PTZ_STOP, 0, true, 0x1009, 0},
        {PTZ_DOWN, 6, true, 0x1002, 6},
        {PTZ_LEFT, 7, true, 0x1003, 7},
        {PTZ_RIGHT, 8, true, 0x1004, 8},
        {PTZ_AUTO, 4, true, 0x100E, 0},
        {PTZ_STOP, 0, true, 0x100E, 0},
        // Presets carry no number and are not movements: the stop still repeats 0x100E.
        {PTZ_SET_PRESET, 4, true, 0x100C, 0},
        {PTZ_CLEAR_PRESET, 4, true, 0x100C, 0},
        {PTZ_CALL_PRESET, 4, true, 0x100D, 0},
        {PTZ_PATTERN_START, 1, true, 0x100D, 0},
        {PTZ_STOP, 0, true, 0x100E, 0},
        {PTZ_IRIS_OPEN, 1, true, 0x100A, 1},
        {PTZ_ZOOM_OUT, 2, true, 0x1007, 2},
        {PTZ_FOCUS_NEAR, 3, true, 0x1006, 3},
        {PTZ_FOCUS_FAR, 4, true, 0x1005, 4},
        {PTZ_STOP, 0, true, 0x1005, 0},
        // Diagonals and the codes without a camera command send nothing.
        {4, 1, false, 0, 0},
        {5, 1, false, 0, 0},
        {7, 1, false, 0, 0},
        {8, 1, false, 0, 0},
        {14, 1, false, 0, 0},
        {17, 1, false, 0, 0},
        {21, 1, false, 0, 0},
        {28, 1, false, 0, 0},
        {29, 1, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("code " + std::to_string(r.code) + " param " + std::to_string(r.param1));
        const std::size_t before = rig.CommandCount();
        const _stPTZCommand command{r.code, r.param1, r.param1, 2};
        EXPECT_EQ(1, rig.device->PTZControl(2, &command)) << "taken, or nothing to send";
        const auto commands = rig.cam.Commands();
        ASSERT_EQ(before + (r.sends ? 1 : 0), commands.size());
        if (!r.sends) continue;
        const auto& c = commands.back();
        EXPECT_EQ(r.command, c.command);
        ASSERT_EQ(16u, c.payload.size());
        EXPECT_EQ(16u, qvtest::Le32(c.payload, 0));
        EXPECT_EQ(2u, qvtest::Le32(c.payload, 4));  // the channel as given
        EXPECT_EQ(r.value, qvtest::Le32(c.payload, 8));
        EXPECT_EQ(r.value, qvtest::Le32(c.payload, 12));
    }
    EXPECT_EQ(1, rig.device->PTZControl(0, nullptr));
}

TEST(QvDevicePtz, WithoutSessionTheClientRefuses) {
    Rig rig;
    const _stPTZCommand command{PTZ_UP, 1, 1, 0};
    EXPECT_EQ(0, rig.device->PTZControl(0, &command)) << "the client's refusal is a refusal";
}

TEST(QvDeviceLive, ChannelsAndStreamKindsNameTheLivestream) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    EXPECT_EQ(0, rig.device->StartRealPlay(0, 77, 0, 0)) << "not logged in";
    ASSERT_EQ(1, rig.device->Login());
    struct Row {
        int ch;
        int kind;
        unsigned id;
    } rows[] = {{0, 0, 11}, {0, 1, 12}, {1, 0, 21}, {2, 1, 32}, {3, 0, 41}, {3, 1, 42}};
    for (const Row& r : rows) {
        SCOPED_TRACE("channel " + std::to_string(r.ch) + " kind " + std::to_string(r.kind));
        ASSERT_EQ(1, rig.device->StartRealPlay(r.ch, 77, 0, r.kind));
        EXPECT_EQ(r.ch, rig.device->PlayingChannel());
        const auto requests = rig.cam.LiveRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_NE(std::string::npos, requests.back().find("/livestream/" + std::to_string(r.id) + "?"));
        // One stream at a time: no other channel, not the same one again.
        for (int other = 0; other < 4; ++other)
            EXPECT_EQ(0, rig.device->StartRealPlay(other, 78, 0, 0));
        EXPECT_EQ(0, rig.device->StopRealPlay((r.ch + 1) % 4)) << "a channel that does not play";
        EXPECT_EQ(1, rig.device->StopRealPlay(r.ch));
        EXPECT_FALSE(rig.device->HasStream());
        EXPECT_EQ(0, rig.device->GetPlayer(r.ch));
    }
    for (int ch : {-1, 4, 5, 32}) {
        EXPECT_EQ(0, rig.device->StartRealPlay(ch, 77, 0, 0));
        EXPECT_EQ(0, rig.device->StopRealPlay(ch));
    }
}

TEST(QvDeviceLive, StartDrivesThePlayerThenTheStream) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(1, 77, 0, 0));
    const auto calls = rig.player.Calls();
    ASSERT_GE(calls.size(), 5u);
    const kv::qv::QvPlayerHandle h = calls[0].handle;
    EXPECT_EQ("Initialize", calls[0].name);
    EXPECT_EQ(h, rig.device->GetPlayer(1));
    EXPECT_EQ("SetDrawWnd", calls[1].name);
    EXPECT_EQ(std::vector<std::uint32_t>{77}, calls[1].words);
    EXPECT_EQ("SetMediaAttr", calls[2].name);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 4, 1080, 1920, 1000000, 30}), calls[2].words);
    EXPECT_EQ("SetMediaAttr", calls[3].name);
    EXPECT_EQ((std::vector<std::uint32_t>{2, 1, 64000, 2, 16000, 1, 1, 0, 0, 0}), calls[3].words);
    EXPECT_EQ("Play", calls[4].name);
    EXPECT_EQ(std::vector<std::uint32_t>{2}, calls[4].words);
    for (const auto& c : calls)
        EXPECT_EQ(h, c.handle);

    // Stop: the player first, then the stream; the player is freed.
    rig.player.Clear();
    ASSERT_EQ(1, rig.device->StopRealPlay(1));
    EXPECT_EQ((std::vector<std::string>{"Stop", "Release"}), rig.player.ControlNames());

    // ChangeWindow restarts the channel in the new window, on the main stream.
    ASSERT_EQ(1, rig.device->StartRealPlay(1, 77, 0, 1));
    rig.player.Clear();
    EXPECT_EQ(0, rig.device->ChangeWindow(1, 91, 0));
    const auto wnd = rig.player.Named("SetDrawWnd");
    ASSERT_EQ(1u, wnd.size());
    EXPECT_EQ(std::vector<std::uint32_t>{91}, wnd[0].words);
    EXPECT_NE(std::string::npos, rig.cam.LiveRequests().back().find("/livestream/21?"));
}

TEST(QvDeviceLive, PlayerThatWillNotPlayFailsTheStartBeforeAnyRequest) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    rig.player.playResult = -3;
    EXPECT_EQ(0, rig.device->StartRealPlay(0, 77, 0, 0));
    EXPECT_TRUE(rig.cam.LiveRequests().empty());
    // The next start frees the failed player instead of keeping it for good.
    rig.player.playResult = 0;
    const auto first = rig.device->GetPlayer(0);
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    const auto released = rig.player.Named("Release");
    ASSERT_EQ(1u, released.size());
    EXPECT_EQ(first, released[0].handle);
}

// The camera sends its parameter sets in a frame of their own, then an IDR slice, a P slice, a
// frame too short to hold a NAL header, a sound frame, a key frame behind an access unit
// delimiter without parameter sets, and an event; the application must receive each in the
// family's packet form, the parameter sets carried into the key frames.
TEST(QvDeviceLive, PacketsReachTheDataCallbackInTheirForm) {
    FakeCameraConfig cfg;
    const std::string sps = Unit(0x67, 24), idr = Unit(0x65, 300), p = Unit(0x41, 90),
                      tiny("\x00\x00\x01", 3);
    const std::string sound(160, '\xD5');
    // An access unit delimiter in front (as standard RTSP servers send).
    const std::string aud = std::string("\x00\x00\x00\x01\x09\xF0", 6);
    const std::string idr2 = Unit(0x65, 200);
    cfg.mediaChunks = {FakeCamera::Interleaved(3, 96, 1, 0x00ABCDEF, sps),
                       FakeCamera::Interleaved(3, 96, 2, 0x00AB1234, idr),
                       FakeCamera::Interleaved(3, 96, 3, 0x00AB5678, p),
                       FakeCamera::Interleaved(3, 96, 4, 7, tiny),
                       FakeCamera::Interleaved(3, 97, 5, 0x0001FFFF, sound),
                       FakeCamera::Interleaved(3, 96, 7, 0x00ABFFFF, aud + idr2),
                       FakeCamera::Interleaved(3, 105, 6, 0, std::string(12, '\x01'))};
    Rig rig(cfg);
    ASSERT_TRUE(rig.started);
    const std::uint64_t seconds = 0x165432100ull;
    rig.clock.SetWall(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    ASSERT_TRUE(rig.sink.WaitFor(
        [](const AppSink& s) { return s.packets.size() >= 5 && !s.messages.empty(); }, 5000));

    struct Want {
        std::string payload;
        bool video;
        std::uint8_t frameType;
        std::uint32_t timestamp;
    } want[] = {{sps + idr, true, 7, 0x00AB1234},
                {p, true, 1, 0x00AB5678},
                {tiny, true, 0, 7},
                {sound, false, 1, 0x0001FFFF},
                {aud + sps + idr2, true, 7, 0x00ABFFFF}};
    std::lock_guard l(rig.sink.m);
    ASSERT_EQ(5u, rig.sink.packets.size());
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        const auto& pk = rig.sink.packets[i];
        const Want& w = want[i];
        const std::size_t prefix = w.video ? 38 : 30;
        EXPECT_EQ(7u, pk.device);
        EXPECT_EQ(0, pk.channel);
        EXPECT_EQ(w.video ? 0xE0u : 0xC0u, pk.kind);
        EXPECT_EQ(0x19u, pk.kind2);
        ASSERT_EQ(w.payload.size() + prefix, pk.bytes.size());
        EXPECT_EQ(w.video ? "XCXBV" : "XCXBA", pk.bytes.substr(0, 5));
        const std::string& b = pk.bytes;
        EXPECT_EQ(0, b[5]);
        EXPECT_EQ(0, b[6]);
        EXPECT_EQ(0, b[7]) << "channel";
        EXPECT_EQ(0, b[8]);
        EXPECT_EQ(0, b[9]);
        EXPECT_EQ(w.frameType, static_cast<std::uint8_t>(b[10]));
        EXPECT_EQ(w.video ? 3 : 0, b[11]);
        EXPECT_EQ(0, b[12]);
        EXPECT_EQ(w.video ? 1 : 0, b[13]);
        EXPECT_EQ(0u, qvtest::Le32(b, 14));
        EXPECT_EQ(w.payload.size(), qvtest::Le32(b, 18));
        EXPECT_EQ(0x65432100u, qvtest::Le32(b, 22));
        EXPECT_EQ(static_cast<std::uint16_t>(w.timestamp), qvtest::Le16(b, 26));
        EXPECT_EQ(static_cast<std::uint16_t>(w.payload.size()), qvtest::Le16(b, 28));
        if (w.video) {
            EXPECT_EQ(0x65432100u, qvtest::Le32(b, 30));
            EXPECT_EQ(0u, qvtest::Le32(b, 34));
        }
        EXPECT_EQ(w.payload, b.substr(prefix));
    }
    // The same frames went to the channel's player.
    const auto video = rig.player.Named("InputVideoData");
    ASSERT_EQ(4u, video.size());
    EXPECT_EQ(sps + idr, video[0].bytes);
    EXPECT_EQ(std::vector<std::uint32_t>{0x00AB1234}, video[0].words);
    ASSERT_EQ(1u, rig.player.Named("InputAudioData").size());
    // The camera's own answer announces its sound by a codec word: the player keeps the words
    // it was started with.
    EXPECT_EQ(2u, rig.player.Named("SetMediaAttr").size());
    // The event became an alarm record stamped with the local time.
    ASSERT_EQ(1u, rig.sink.messages.size());
    const auto& m = rig.sink.messages[0];
    EXPECT_EQ(0x403, m.code);
    const auto alarm =
        kv::DecodeAlarmInfo({reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()});
    ASSERT_TRUE(alarm);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(AlarmInfo::Make(7, ALARM_KIND_MOTION, &local), *alarm);
}

// A channel other than 0: its packets name that channel (so a recording of that channel gets
// them) and its own player shows them.
TEST(QvDeviceLive, PacketsOfAnotherChannelNameItAndFeedItsPlayer) {
    FakeCameraConfig cfg;
    cfg.mediaChunks = {FakeCamera::Interleaved(3, 96, 1, 10, Unit(0x65, 64)),
                       FakeCamera::Interleaved(3, 97, 2, 20, std::string(80, '\xD5'))};
    Rig rig(cfg);
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(2, 77, 0, 0));
    ASSERT_TRUE(rig.sink.WaitFor([](const AppSink& s) { return s.packets.size() >= 2; }, 5000));
    {
        std::lock_guard l(rig.sink.m);
        for (const auto& pk : rig.sink.packets) {
            EXPECT_EQ(2, pk.channel);
            EXPECT_EQ(2, pk.bytes[7]) << "header channel byte";
        }
    }
    const auto player = rig.device->GetPlayer(2);
    ASSERT_NE(0, player);
    const auto video = rig.player.Named("InputVideoData");
    ASSERT_EQ(1u, video.size());
    EXPECT_EQ(player, video[0].handle);
}

// Stream callbacks as the receive thread makes them: a frame whose packet would not fit the
// 1 MiB packet buffer is dropped, the end notice needs its exact form, other kinds are ignored.
TEST(QvDeviceLive, ReceiveThreadCallbacksAreBounded) {
    Rig rig;
    void* user = reinterpret_cast<void*>(static_cast<std::uintptr_t>(rig.device->GetCallbackToken()));
    std::string big = Unit(0x65, CQVDevice::kPacketBufferSize - 38);
    auto feed = [&](std::uint32_t kind, const std::string& payload) {
        CQVDevice::OnStreamData(nullptr, kind, reinterpret_cast<const std::uint8_t*>(payload.data()),
                                static_cast<std::uint32_t>(payload.size()), 1, 0, nullptr, user);
    };
    feed(QV_MEDIA_VIDEO, big);  // exactly fits
    big.push_back('x');
    feed(QV_MEDIA_VIDEO, big);  // one byte too many
    feed(QV_MEDIA_AUDIO, std::string(CQVDevice::kPacketBufferSize - 30, 'a'));
    feed(QV_MEDIA_AUDIO, std::string(CQVDevice::kPacketBufferSize - 29, 'a'));
    feed(4, "event-kind-as-media");
    CQVDevice::OnStreamData(nullptr, QV_MEDIA_LOST, nullptr, 4, 0, 0, nullptr, user);
    {
        std::lock_guard l(rig.sink.m);
        ASSERT_EQ(2u, rig.sink.packets.size());
        EXPECT_EQ(CQVDevice::kPacketBufferSize, rig.sink.packets[0].bytes.size());
        EXPECT_EQ(CQVDevice::kPacketBufferSize, rig.sink.packets[1].bytes.size());
    }
    EXPECT_FALSE(rig.device->Reconnecting());
    // An event that is too long is no alarm.
    std::string longEvent(10241, 'e');
    CQVDevice::OnStreamEvent(nullptr, 4, reinterpret_cast<const std::uint8_t*>(longEvent.data()), 10241, 0, 0,
                             user);
    longEvent.pop_back();
    CQVDevice::OnStreamEvent(nullptr, 128, reinterpret_cast<const std::uint8_t*>(longEvent.data()), 10240, 0,
                             0, user);
    std::lock_guard l(rig.sink.m);
    ASSERT_EQ(1u, rig.sink.messages.size());
    EXPECT_EQ(ALARM_KIND_OTHER, static_cast<std::uint8_t>(rig.sink.messages[0].text[15]));
}

TEST(QvDeviceLive, EventKindsGiveAlarmKinds) {
    struct Row {
        std::uint8_t payloadType;
        std::uint8_t kind;
    } rows[] = {{105, ALARM_KIND_MOTION},     {106, ALARM_KIND_SENSOR}, {107, ALARM_KIND_VIDEO_LOSS},
                {108, ALARM_KIND_VIDEO_LOSS}, {109, ALARM_KIND_SENSOR}, {110, ALARM_KIND_OTHER}};
    FakeCameraConfig cfg;
    for (const Row& r : rows)
        cfg.mediaChunks.push_back(FakeCamera::Interleaved(3, r.payloadType, 1, 0, "event"));
    Rig rig(cfg);
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 0, 0, 0));
    ASSERT_TRUE(rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() >= 6; }, 5000));
    std::lock_guard l(rig.sink.m);
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& m = rig.sink.messages[i];
        ASSERT_EQ(0x403, m.code);
        ASSERT_EQ(24u, m.text.size());
        EXPECT_EQ(rows[i].kind, static_cast<std::uint8_t>(m.text[15]))
            << "payload type " << int(rows[i].payloadType);
        EXPECT_EQ(7u, qvtest::Le32(m.text, 0));
    }
}

// Frames on a channel the stream never set up and payload types the camera's answer does not
// announce (it announces video 96 and audio 97) raise no alarm and give no sound; the event
// types still raise theirs, and the announced sound, sent last, still arrives.
TEST(QvDeviceLive, UnannouncedTypesAndStrayChannelsRaiseNoAlarmNorSound) {
    FakeCameraConfig cfg;
    cfg.mediaChunks = {FakeCamera::Interleaved(3, 105, 1, 0, "stray event", true, 4),
                       FakeCamera::Interleaved(3, 97, 2, 0, "stray sound", true, 5),
                       FakeCamera::Interleaved(3, 100, 3, 0, "dynamic"),
                       FakeCamera::Interleaved(3, 127, 4, 0, "top type"),
                       FakeCamera::Interleaved(3, 8, 5, 0, "a-law no one announced"),
                       FakeCamera::Interleaved(3, 106, 6, 0, "event"),
                       FakeCamera::Interleaved(3, 97, 7, 0, std::string(160, '\xD5'))};
    Rig rig(cfg);
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 0, 0, 0));
    ASSERT_TRUE(
        rig.sink.WaitFor([](const AppSink& s) { return !s.packets.empty() && !s.messages.empty(); }, 5000));
    std::lock_guard l(rig.sink.m);
    ASSERT_EQ(1u, rig.sink.messages.size());
    EXPECT_EQ(0x403, rig.sink.messages[0].code);
    EXPECT_EQ(ALARM_KIND_SENSOR, static_cast<std::uint8_t>(rig.sink.messages[0].text[15]));
    ASSERT_EQ(1u, rig.sink.packets.size());
    EXPECT_EQ(0xC0u, rig.sink.packets[0].kind);
    EXPECT_EQ(160u + 30u, rig.sink.packets[0].bytes.size());
}

TEST(QvDeviceLive, StopThenLossSendsNothingAndDoesNotReconnect) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    ASSERT_EQ(1, rig.device->StopRealPlay(0));
    EXPECT_TRUE(rig.device->IsClosing());
    rig.cam.DropConnections();
    EXPECT_FALSE(rig.sink.WaitFor([](const AppSink& s) { return !s.messages.empty(); }, 200));
    EXPECT_FALSE(rig.device->Reconnecting());
    EXPECT_EQ(1u, rig.cam.LiveRequests().size());
    EXPECT_EQ(1, rig.device->IsLoggedIn());
}

// A camera that drops the stream: messages 2 and 4, then 1 and 3 once the stream runs again,
// on the channel that was playing, in the same player and window.
TEST(QvDeviceReconnect, LossIsRepairedWithMessagesTwoFourOneThree) {
    for (int ch : {0, 2}) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        Rig rig;
        ASSERT_TRUE(rig.started);
        ASSERT_EQ(1, rig.device->Login());
        ASSERT_EQ(1, rig.device->StartRealPlay(ch, 77, 0, 1));
        const auto player = rig.device->GetPlayer(ch);
        rig.player.Clear();
        rig.cam.DropConnections();
        ASSERT_TRUE(rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() >= 2; }, 10000));
        for (int i = 0; i < 2000 && !rig.device->HasStream(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(rig.device->HasStream()) << "repaired at once";
        // The reconnection is reported once the message interval has passed.
        EXPECT_FALSE(rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() > 2; }, 20));
        rig.clock.Advance(qvtest::FastOptions().messageInterval);
        ASSERT_TRUE(rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() >= 4; }, 10000));
        EXPECT_EQ((std::vector<std::uint16_t>{2, 4, 1, 3}), rig.sink.Codes());
        const std::string chText = kv::NumberText(ch).data();
        {
            std::lock_guard l(rig.sink.m);
            EXPECT_TRUE(rig.sink.messages[0].text.empty());
            EXPECT_EQ(std::string(kv::NumberText(ch).data(), 4), rig.sink.messages[1].text);
            EXPECT_TRUE(rig.sink.messages[2].text.empty());
            EXPECT_EQ(std::string(kv::NumberText(ch).data(), 4), rig.sink.messages[3].text);
        }
        EXPECT_EQ(1, rig.device->IsLoggedIn());
        EXPECT_TRUE(rig.device->HasStream());
        EXPECT_FALSE(rig.device->IsClosing());
        EXPECT_EQ(player, rig.device->GetPlayer(ch));
        std::vector<std::string> playerSteps;
        for (const auto& name : rig.player.ControlNames())
            if (name != "StopTalk") playerSteps.push_back(name);
        EXPECT_EQ((std::vector<std::string>{"Stop", "Play"}), playerSteps)
            << "the same player is played again";
        // Restarted on the main stream of the same channel, after a fresh login check.
        const auto requests = rig.cam.LiveRequests();
        ASSERT_EQ(2u, requests.size());
        EXPECT_NE(std::string::npos,
                  requests.back().find("/livestream/" + std::to_string(10 * ch + 11) + "?"));
        std::size_t logins = 0;
        for (const auto& c : rig.cam.Commands())
            logins += c.command == 0x1000001E;
        EXPECT_EQ(2u, logins);
        // The repaired stream is an ordinary one: the operator's stop ends it quietly.
        EXPECT_EQ(1, rig.device->StopRealPlay(ch));
    }
}

TEST(QvDeviceReconnect, AttemptsRepeatUntilTheCameraIsBack) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    const std::uint16_t port = rig.cam.port();
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    rig.cam.Stop();
    ASSERT_TRUE(rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() >= 2; }, 10000));
    EXPECT_TRUE(rig.device->Reconnecting());
    // The pauses between attempts run on the device's clock (they grow: see the hostile peer
    // tests); the refused attempts send no messages.
    const auto step = qvtest::FastOptions().retry.first;
    for (int i = 0; i < 5; ++i) {
        rig.clock.Advance(step);
        EXPECT_FALSE(rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() > 2; }, 10));
    }
    EXPECT_EQ(0, rig.device->IsLoggedIn());
    FakeCamera again;
    ASSERT_TRUE(again.Start(port));
    bool repaired = false;
    for (int i = 0; i < 1000 && !repaired; ++i) {
        rig.clock.Advance(step);
        repaired = rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() >= 4; }, 10);
    }
    ASSERT_TRUE(repaired);
    EXPECT_EQ((std::vector<std::uint16_t>{2, 4, 1, 3}), rig.sink.Codes());
    EXPECT_EQ(1u, again.LiveRequests().size());
    EXPECT_EQ(1, rig.device->IsLoggedIn());
    for (int i = 0; i < 200 && rig.device->Reconnecting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(rig.device->Reconnecting());
}

TEST(QvDeviceReconnect, LogoutDuringRepairEndsItForGood) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    const std::uint16_t port = rig.cam.port();
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    rig.cam.Stop();  // the camera goes away: every attempt is refused
    ASSERT_TRUE(rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() >= 2; }, 10000));
    ASSERT_TRUE(rig.device->Reconnecting());
    ASSERT_TRUE(rig.ParkedBetweenAttempts());
    EXPECT_EQ(1, rig.device->Logout(1));
    // The camera comes back: nothing may log the device in again.
    FakeCamera again;
    ASSERT_TRUE(again.Start(port));
    for (int i = 0; i < 200 && rig.device->Reconnecting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(rig.device->Reconnecting());
    EXPECT_FALSE(rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() > 2; }, 200));
    EXPECT_TRUE(again.Commands().empty());
    EXPECT_EQ(0, rig.device->IsLoggedIn());
    EXPECT_EQ((std::vector<std::uint16_t>{2, 4}), rig.sink.Codes());
}

// While a repair waits between attempts, the program logs the device in and opens the channel
// again itself: the repair ends and leaves that stream alone instead of logging in over it.
TEST(QvDeviceReconnect, LiveVideoReopenedDuringRepairIsLeftStanding) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    const std::uint16_t port = rig.cam.port();
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    rig.cam.Stop();
    ASSERT_TRUE(rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() >= 2; }, 10000));
    ASSERT_TRUE(rig.ParkedBetweenAttempts());
    FakeCamera again;
    ASSERT_TRUE(again.Start(port));
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    rig.clock.Advance(qvtest::FastOptions().retry.first);
    for (int i = 0; i < 2000 && rig.device->Reconnecting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(rig.device->Reconnecting());
    EXPECT_TRUE(rig.device->HasStream());
    EXPECT_EQ(1, rig.device->IsLoggedIn());
    EXPECT_EQ(1u, again.LiveRequests().size());
    EXPECT_EQ(1u, again.Commands().size()) << "one login check: the program's";
    EXPECT_EQ((std::vector<std::uint16_t>{2, 4}), rig.sink.Codes());
    EXPECT_EQ(1, rig.device->StopRealPlay(0));
}

TEST(QvDeviceReconnect, StopDuringRepairEndsItToo) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    const std::uint16_t port = rig.cam.port();
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    rig.cam.Stop();
    ASSERT_TRUE(rig.sink.WaitFor([](const AppSink& s) { return s.messages.size() >= 2; }, 10000));
    ASSERT_TRUE(rig.ParkedBetweenAttempts());
    EXPECT_EQ(1, rig.device->StopRealPlay(0));
    FakeCamera again;
    ASSERT_TRUE(again.Start(port));
    for (int i = 0; i < 200 && rig.device->Reconnecting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(rig.device->Reconnecting());
    EXPECT_TRUE(again.LiveRequests().empty());
    EXPECT_EQ(0, rig.device->GetPlayer(0));
}

TEST(QvDeviceTalk, LogoutEndsTalkAndVideoBeforeTheSession) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    EXPECT_EQ(0, rig.device->OpenSound(0));
    ASSERT_TRUE(rig.cam.WaitFor([&] { return rig.cam.TalkRequests().size() >= 2; }, 5000));  // invite, ack
    ASSERT_EQ(1, rig.device->StartTalk());
    const std::string frame(320, '\x55');
    EXPECT_EQ(0, rig.player.Speak(frame, 40000));
    ASSERT_TRUE(rig.cam.WaitFor([&] { return rig.cam.TalkAudio().size() >= 320; }, 5000));
    rig.player.Clear();
    EXPECT_EQ(1, rig.device->Logout(1));
    EXPECT_EQ((std::vector<std::string>{"StopTalk", "Stop", "Release"}), rig.player.ControlNames());
    EXPECT_TRUE(rig.cam.WaitFor([&] { return rig.cam.OpenConnections() == 0; }, 5000));
    EXPECT_FALSE(rig.device->HasSession());
    EXPECT_EQ(-1, rig.player.Speak(frame, 80000)) << "the capture was stopped";
}

TEST(QvDeviceTalk, StopTalkClosesTheCallAndANewCallReplacesTheOld) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    rig.device->OpenSound(0);
    ASSERT_TRUE(rig.cam.WaitFor([&] { return rig.cam.OpenConnections() == 1; }, 5000));
    rig.device->OpenSound(0);
    ASSERT_TRUE(rig.cam.WaitFor([&] { return rig.cam.TalkRequests().size() >= 4; }, 5000));
    EXPECT_TRUE(rig.cam.WaitFor([&] { return rig.cam.OpenConnections() == 1; }, 5000))
        << "the old call stays open";
    EXPECT_EQ(1, rig.device->StopTalk());
    EXPECT_TRUE(rig.cam.WaitFor([&] { return rig.cam.OpenConnections() == 0; }, 5000));
}

TEST(QvDevicePicture, SnapshotWritesOnlyWhatThePlayerProduced) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    kvtest::TempDir dir;
    const std::string path = (dir / "snap.bmp").string();
    EXPECT_EQ(0, rig.device->CapturePicture(0, path.c_str())) << "not logged in";
    ASSERT_EQ(1, rig.device->Login());
    EXPECT_EQ(0, rig.device->CapturePicture(0, path.c_str())) << "no player";
    ASSERT_EQ(1, rig.device->StartRealPlay(1, 77, 0, 0));
    EXPECT_EQ(0, rig.device->CapturePicture(0, path.c_str())) << "channel 0 has no player";
    rig.player.snapResult = -3;
    EXPECT_EQ(0, rig.device->CapturePicture(1, path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    rig.player.snapResult = 0;
    ASSERT_EQ(1, rig.device->CapturePicture(1, path.c_str()));
    EXPECT_EQ(rig.player.snapBytes, kvtest::ReadFile(path));
    EXPECT_EQ(std::vector<std::uint32_t>{7372854}, rig.player.Named("SnapBMP").back().words);
    EXPECT_EQ(0, rig.device->CapturePicture(1, (dir / "no/such/dir.bmp").string().c_str()));
}

TEST(QvDevicePicture, RecordingGoesThroughThePlayer) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    EXPECT_EQ(0, rig.device->StartSdkRecord(0, 0, "/tmp/x.264", 0)) << "no player";
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    ASSERT_EQ(1, rig.device->StartSdkRecord(0, 0, "/tmp/x.264", 0));
    const auto rec = rig.player.Named("StartRecord");
    ASSERT_EQ(1u, rec.size());
    EXPECT_EQ("/tmp/x.264", rec[0].bytes);
    EXPECT_EQ(
        (std::vector<std::uint32_t>{4, 0, 4, 1080, 1920, 20000000, 30, 1, 64000, 2, 16000, 1, 1, 0, 0, 0}),
        rec[0].words);
    EXPECT_EQ(1, rig.device->StopSdkRecord(0, 0));
    EXPECT_EQ(1u, rig.player.Named("StopRecord").size());
    EXPECT_EQ(0, rig.device->StopSdkRecord(0, 4));
}

TEST(QvDeviceConfig, ColourBlockReadAndWrittenThroughTheCamera) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    std::array<std::uint8_t, 32> block{};
    std::uint32_t out = 1234;
    EXPECT_EQ(0, rig.device->SetConfig(0, CQVDevice::kColourSetCommand, 0, block.data(), 32)) << "no session";
    EXPECT_GT(0, rig.device->GetConfig(0, CQVDevice::kColourGetCommand, 0, block.data(), 32, &out));
    ASSERT_EQ(1, rig.device->Login());
    block[4] = 1;  // channel
    ASSERT_EQ(0, rig.device->GetConfig(0, CQVDevice::kColourGetCommand, 0, block.data(), 32, &out));
    EXPECT_EQ(1234u, out) << "the reply length is not reported";
    EXPECT_EQ(1u, qvtest::Le32(std::string(block.begin(), block.end()), 4));
    for (int field = 8; field <= 20; field += 4)
        EXPECT_EQ(50, block[static_cast<std::size_t>(field)]);
    block[8] = 10, block[12] = 20, block[16] = 30, block[20] = 40;
    ASSERT_EQ(0, rig.device->SetConfig(0, CQVDevice::kColourSetCommand, 0, block.data(), 32));
    std::array<std::uint8_t, 32> back{};
    back[4] = 1;
    ASSERT_EQ(0, rig.device->GetConfig(0, CQVDevice::kColourGetCommand, 0, back.data(), 32, &out));
    EXPECT_EQ(block, back);
}

TEST(QvDeviceFixed, FamilyAnswers) {
    Rig rig;
    EXPECT_EQ(DEVICE_TYPE_QV, rig.device->GetDeviceType());
    kv::DeviceRect rect;
    EXPECT_EQ(1, rig.device->GetSrcRect(7, 0, &rect));
    EXPECT_EQ((kv::DeviceRect{0, 0, 1900, 1200}), rect);
    EXPECT_EQ(0, rig.device->SetSrcRect(7, 0, &rect, 1));
    EXPECT_EQ(0, rig.device->SetStreamType(0, 1));
    std::array<std::uint8_t, 8> block;
    block.fill(0xAB);
    EXPECT_EQ(1, rig.device->GetParam(0, 1, block.data()));
    EXPECT_EQ(1, rig.device->SetParam(0, 1, block.data()));
    for (auto b : block)
        EXPECT_EQ(0xAB, b);
    EXPECT_EQ(0, rig.device->ShowPlay(0));
    EXPECT_EQ(0, rig.device->SaveRecord(nullptr));
    EXPECT_EQ(0, rig.device->LoadRecord(nullptr));
    EXPECT_EQ(1, rig.device->UpdateRequest(0, nullptr));
    EXPECT_EQ(1, rig.device->WaitReply());
    EXPECT_EQ(0, rig.device->Reboot());
    EXPECT_EQ(0, rig.device->SetVolume(0, 10));
    EXPECT_EQ(0, rig.device->ThirdOperation());
    EXPECT_EQ(1, rig.device->StartTalk()) << "no player: nothing to capture, still 1";
    EXPECT_EQ(0, rig.device->HidePlay(0));
}

TEST(QvDeviceLogin, WrongPasswordAndAbsentCameraFail) {
    Rig rig;
    ASSERT_TRUE(rig.started);
    rig.device->Stored().SetPassword("wrong");
    EXPECT_EQ(0, rig.device->Login());
    EXPECT_FALSE(rig.device->HasSession());
    rig.device->Stored().SetPassword("qelvo");
    EXPECT_EQ(1, rig.device->Login());
    EXPECT_EQ(1, rig.device->Login()) << "a second login replaces the session";
    rig.cam.Stop();
    EXPECT_EQ(0, rig.device->Login());
    EXPECT_EQ(0, rig.device->IsLoggedIn());
}

// The device list removes a device whose stream is running: once the removal returns, no
// packet or message of the device reaches the application any more.
TEST(QvDeviceRemoval, RemovalWhileStreamingHonoursTheBarrier) {
    FakeCameraConfig cfg;
    for (int i = 0; i < 400; ++i)
        cfg.mediaChunks.push_back(
            FakeCamera::Interleaved(3, 96, static_cast<std::uint16_t>(i), 0, Unit(0x41, 200)));
    cfg.chunkGapMs = 1;
    FakeCamera cam(cfg);
    ASSERT_TRUE(cam.Start());
    RecordingQvPlayer player;
    AppSink sink;
    CDeviceList list;
    std::unique_ptr<CDevice> owned = std::make_unique<CQVDevice>(player, qvtest::FastOptions());
    qvtest::Wire(*owned, cam.port(), sink, 12);
    CDevice* device = owned.get();
    ASSERT_EQ(1, list.AddDevice(owned));
    ASSERT_EQ(1, device->Login());
    ASSERT_EQ(1, device->StartRealPlay(0, 77, 0, 0));
    ASSERT_TRUE(sink.WaitFor([](const AppSink& s) { return s.packets.size() >= 20; }, 5000));
    ASSERT_EQ(1, list.RemoveDevice(device));
    const std::size_t after = sink.PacketCount();
    cam.DropConnections();
    EXPECT_FALSE(sink.WaitFor([&](const AppSink& s) { return s.packets.size() > after; }, 100));
    EXPECT_TRUE(sink.Codes().empty());
    EXPECT_TRUE(cam.WaitFor([&] { return cam.OpenConnections() == 0; }, 5000));
}

// A standard RTSP server's description names the sound: the player is given its codec before
// the first audio frame (the fixed words stay for A-law), and a codec the player cannot decode
// is muted rather than played as A-law noise.
TEST(QvDeviceLive, PlayerFollowsTheSoundTheDescriptionAnnounces) {
    using Words = std::vector<std::uint32_t>;
    const Words fixed = {2, 1, 64000, 2, 16000, 1, 1, 0, 0, 0};
    struct Case {
        const char* name;
        std::string audioMedia;  // with its control "a"
        int payloadType;
        Words words;  // the audio words given after the fixed ones; empty: none
    } cases[] = {
        {"A-law", "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n", 8, {}},
        {"mu-law", "m=audio 0 RTP/AVP 0\r\n", 0, {2, 2, 64000, 2, 16000, 1, 1, 0, 0, 0}},
        {"AAC",
         "m=audio 0 RTP/AVP 100\r\na=rtpmap:100 MPEG4-GENERIC/16000/1\r\n"
         "a=fmtp:100 mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=1408\r\n",
         100,
         {2, 7, 0, 2, 16000, 1, 2, 0x14080000, 0, 0}},
        {"G.726",
         "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 G726-32/8000\r\n",
         97,
         {2, 5, 64000, 2, 16000, 1, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string description =
            "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v\r\n" + c.audioMedia +
            "a=control:a\r\n";
        // Two sound packets on the second track's channel behind the PLAY answer.
        std::string rtp = {'\x80', static_cast<char>(c.payloadType), 0, 1, 0, 0, 0, 0, 0, 0, 0, 9};
        rtp += std::string(8, '\x55');
        const std::string frame = std::string{'$', 2, 0, static_cast<char>(rtp.size())} + rtp;
        kvtest::HostilePeer server([&](kvtest::HostilePeer::Connection& conn) {
            for (std::string req = conn.Request(); !req.empty(); req = conn.Request()) {
                if (req.rfind("DESCRIBE", 0) == 0) {
                    conn.Send(kvtest::RtspAnswer(req, 200, "", description));
                } else if (req.rfind("SETUP", 0) == 0) {
                    conn.Send(kvtest::RtspAnswer(req, 200, "Session: 9\r\n"));
                } else if (req.rfind("PLAY", 0) == 0) {
                    conn.Send(kvtest::RtspAnswer(req) + frame + frame);
                } else {
                    conn.Send(kvtest::RtspAnswer(req));
                }
            }
        });
        FakeCamera control;  // answers the login check
        ASSERT_TRUE(control.Start());
        RecordingQvPlayer player;
        AppSink sink;
        CQVDevice::Options options = qvtest::FastOptions();
        options.streamProtocol = QV_PROTO_RTSP;
        options.rtspPort = server.port();
        CQVDevice device(player, options);
        qvtest::Wire(device, control.port(), sink);
        ASSERT_EQ(1, device.Login());
        ASSERT_EQ(1, device.StartRealPlay(0, 77, 0, 0));
        ASSERT_TRUE(sink.WaitFor([](const AppSink& a) { return a.packets.size() >= 2; }, 5000));
        EXPECT_EQ(1, device.StopRealPlay(0));
        // The audio words given, in order, and where the first sound came.
        std::vector<Words> audioWords;
        size_t firstSound = 0, wordsAt = 0;
        const auto calls = player.Calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].name == "SetMediaAttr" && calls[i].words.at(0) == kv::qv::kQvAudioAttr) {
                audioWords.push_back(calls[i].words);
                wordsAt = i;
            }
            if (calls[i].name == "InputAudioData" && !firstSound) firstSound = i;
        }
        ASSERT_NE(0u, firstSound) << "the sound reached the player";
        ASSERT_FALSE(audioWords.empty());
        EXPECT_EQ(fixed, audioWords[0]) << "the player starts as before";
        if (c.words.empty()) {
            EXPECT_EQ(1u, audioWords.size());
        } else {
            EXPECT_EQ((std::vector<Words>{fixed, c.words}), audioWords);
            EXPECT_LT(wordsAt, firstSound) << "the codec is known before the first sound";
        }
        EXPECT_EQ(2u, player.Named("InputAudioData").size()) << "the sound is handed on whatever its codec";
    }
}

// A camera that answers both SETUPs with the video's channels: its sound is left out, and each
// open of the operator's tells the application so once, for the channel opened; a camera whose
// answers keep the tracks apart tells nothing.
TEST(QvDeviceLive, TrackLeftOutOfTheStreamIsToldOncePerOpen) {
    for (const bool collide : {true, false}) {
        SCOPED_TRACE(collide ? "answers collide" : "answers apart");
        std::atomic<int> setups{0};
        kvtest::HostilePeer server([&](kvtest::HostilePeer::Connection& conn) {
            for (std::string req = conn.Request(); !req.empty(); req = conn.Request()) {
                if (req.rfind("DESCRIBE", 0) == 0) {
                    conn.Send(kvtest::RtspAnswer(req, 200, "",
                                                 "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                                 "a=control:v\r\nm=audio 0 RTP/AVP 8\r\na=control:a\r\n"));
                } else if (req.rfind("SETUP", 0) == 0) {
                    const bool second = setups++ % 2 == 1;
                    const char* pair = collide || !second ? "0-1" : "2-3";
                    conn.Send(kvtest::RtspAnswer(
                        req, 200, "Session: 9\r\nTransport: RTP/AVP/TCP;unicast;interleaved=" + std::string(pair) +
                                      "\r\n"));
                } else {
                    conn.Send(kvtest::RtspAnswer(req));
                }
            }
        });
        FakeCamera control;  // answers the login check
        ASSERT_TRUE(control.Start());
        RecordingQvPlayer player;
        AppSink sink;
        CQVDevice::Options options = qvtest::FastOptions();
        options.streamProtocol = QV_PROTO_RTSP;
        options.rtspPort = server.port();
        CQVDevice device(player, options);
        qvtest::Wire(device, control.port(), sink);
        ASSERT_EQ(1, device.Login());
        const auto told = [&] {
            std::lock_guard l(sink.m);
            std::vector<std::string> texts;
            for (const auto& m : sink.messages)
                if (m.code == MSG_VIDEO_TRACK_DROPPED) texts.push_back(m.text);
            return texts;
        };
        const auto one = kv::NumberText(1);
        const std::string channelOne(one.data(), one.size());
        for (int open = 1; open <= 2; ++open) {
            ASSERT_EQ(1, device.StartRealPlay(1, 77, 0, 0));
            EXPECT_EQ(std::vector<std::string>(collide ? open : 0, channelOne), told()) << "open " << open;
            EXPECT_EQ(1, device.StopRealPlay(1));
        }
        EXPECT_EQ(1, device.Logout(1));
    }
}

}  // namespace

// Byte 10 of a video packet: recorders and the pre-record ring start at a frame marked 7, so a
// frame holding a key picture of either codec must be marked 7, wherever the picture stands in
// it, and no other frame may be.
TEST(QvFrameType, KeyPicturesOfBothCodecsAreMarkedSevenAndNothingElseIs) {
    const std::string sc("\0\0\0\1", 4);
    struct Case {
        const char* what;
        std::string frame;
        bool hevc;
        std::uint8_t want;
    } cases[] = {
        {"H.264 SPS, PPS, IDR slice", sc + "\x67\x42" + sc + "\x68\xce" + sc + "\x65\x88", false, 7},
        {"H.264 IDR slice alone", sc + "\x65\x88", false, 7},
        {"H.264 SEI, then IDR slice", sc + "\x06\x05" + sc + "\x65\x88", false, 7},
        {"H.264 delimiter, SPS, IDR slice", sc + "\x09\xf0" + sc + "\x67\x42" + sc + "\x65\x88", false, 7},
        {"H.264 three-byte start codes", std::string("\0\0\1\x06\x05\0\0\1\x65\x88", 10), false, 7},
        {"H.264 P slice", sc + "\x41\x9a", false, 1},
        {"H.264 SPS, then a P slice", sc + "\x67\x42" + sc + "\x41\x9a", false, 1},
        {"H.264 SPS alone", sc + "\x67\x42", false, 0},
        {"H.264 delimiter alone", sc + "\x09\xf0", false, 9},
        {"H.265 IDR_W_RADL", sc + "\x26\x01", true, 7},
        {"H.265 CRA", sc + "\x2a\x01", true, 7},
        {"H.265 VPS, SPS, PPS, IDR", sc + "\x40\x01" + sc + "\x42\x01" + sc + "\x44\x01" + sc + "\x26\x01",
         true, 7},
        {"H.265 delimiter, SEI, IDR", sc + "\x46\x01\x50" + sc + "\x4e\x01" + sc + "\x28\x01", true, 7},
        {"H.265 trailing slice", sc + "\x02\x01", true, 2},
        {"H.265 VPS alone", sc + "\x40\x01", true, 0},
        {"H.265 SEI", sc + "\x4e\x01", true, 14},
        // The same first byte means an H.264 SEI: not a key frame there.
        {"H.264 0x26", sc + "\x26\x01", false, 6},
        {"too short", sc, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* p = reinterpret_cast<const std::uint8_t*>(c.frame.data());
        EXPECT_EQ(c.want, kv::qv::FrameTypeOf(p, static_cast<std::uint32_t>(c.frame.size()), c.hevc));
    }
    // Every H.265 unit type: 7 exactly for the random access slices.
    for (int type = 0; type < 64; ++type) {
        const std::string frame = sc + static_cast<char>(type << 1) + '\x01';
        const bool key = type >= 16 && type <= 21;
        const auto got = kv::qv::FrameTypeOf(reinterpret_cast<const std::uint8_t*>(frame.data()), 6, true);
        EXPECT_EQ(key, got == 7) << "unit type " << type;
    }
}

// An H.265 camera: its parameter sets, sent alone, must reach the application in front of the
// IDR slice, the two marked as a key frame, or a recording of it would never start.
TEST(QvDeviceLive, KeyFramesOfAnH265CameraAreMarkedForRecorders) {
    FakeCameraConfig cfg;
    cfg.videoLine = "m=video 102 H265/90000/1920/1080";  // 102 names H.265; media still comes as type 96
    const std::string vps = Unit(0x40, 24), idr = Unit(0x26, 300), trail = Unit(0x02, 90);
    cfg.mediaChunks = {FakeCamera::Interleaved(3, 96, 1, 1000, vps),
                       FakeCamera::Interleaved(3, 96, 2, 1000, idr),
                       FakeCamera::Interleaved(3, 96, 3, 4000, trail)};
    Rig rig(cfg);
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(1, rig.device->Login());
    ASSERT_EQ(1, rig.device->StartRealPlay(0, 77, 0, 0));
    ASSERT_TRUE(rig.sink.WaitFor([](const AppSink& s) { return s.packets.size() >= 2; }, 5000));
    std::lock_guard l(rig.sink.m);
    ASSERT_EQ(2u, rig.sink.packets.size());
    EXPECT_EQ(7, rig.sink.packets[0].bytes[10]);
    EXPECT_EQ(vps + idr, rig.sink.packets[0].bytes.substr(38));
    EXPECT_EQ(2, rig.sink.packets[1].bytes[10]);
}

// Parameter sets that come in frames of their own, once, or several of a kind: each key frame
// handed on carries the ones in force, in decoding order, behind a delimiter, and nothing else
// changes.
TEST(QvFrameAssembler, KeyFramesCarryTheParameterSetsInForce) {
    const std::string sc("\0\0\0\1", 4);
    const std::string sps = sc + "\x67\x42\x01", pps = sc + "\x68\xce\x01", pps2 = sc + "\x68\xce\x02",
                      idr = sc + "\x65\x88\x80", p = sc + "\x41\x9a\x01", aud = sc + "\x09\xf0",
                      sei = sc + "\x06\x05\x01";
    struct Step {
        std::string in;
        bool handedOn;
        std::string out;  // when handed on
        std::uint8_t type;
    };
    const std::vector<Step> steps = {
        {p, true, p, 1},                                     // nothing kept yet: as it came
        {idr, true, idr, 7},                                 // a key frame with no sets known
        {sps, false, {}, 0},                                 // sets alone are kept, not handed on
        {pps + pps2, false, {}, 0},                          // two of a kind
        {sei + idr, true, sps + pps + pps2 + sei + idr, 7},  // carried in front
        {p, true, p, 1},                                     // other frames pass unchanged
        {aud + idr, true, aud + sps + pps + pps2 + idr, 7},  // the delimiter stays first
        {sps + pps + idr, true, sps + pps + idr, 7},         // a frame with all its sets: unchanged
        {idr, true, sps + pps + idr, 7},                     // ... and its sets are the ones in force
    };
    kv::qv::QvFrameAssembler a;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        kv::qv::QvFrameAssembler::Frame f;
        const auto* in = reinterpret_cast<const std::uint8_t*>(steps[i].in.data());
        ASSERT_EQ(steps[i].handedOn, a.Take(in, static_cast<std::uint32_t>(steps[i].in.size()), false, &f));
        if (!steps[i].handedOn) continue;
        EXPECT_EQ(steps[i].out, std::string(reinterpret_cast<const char*>(f.data), f.length));
        EXPECT_EQ(steps[i].type, f.type);
    }
    // A new stream keeps nothing of the old one; an oversized "parameter set" is not kept.
    a.Reset();
    const std::string huge =
        sc + "\x67" + std::string(kv::qv::QvFrameAssembler::kMaxParameterSet + 1, '\x11');
    kv::qv::QvFrameAssembler::Frame f;
    EXPECT_FALSE(a.Take(reinterpret_cast<const std::uint8_t*>(huge.data()),
                        static_cast<std::uint32_t>(huge.size()), false, &f));
    ASSERT_TRUE(a.Take(reinterpret_cast<const std::uint8_t*>(idr.data()),
                       static_cast<std::uint32_t>(idr.size()), false, &f));
    EXPECT_EQ(idr, std::string(reinterpret_cast<const char*>(f.data), f.length));
}
