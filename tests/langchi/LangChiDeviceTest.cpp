// The LangChi adapter against recording mocks of its libraries: the exact calls and arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "FakeHub.h"
#include "RecordingNetClient.h"
#include "device/DeviceFactory.h"
#include "device/langchi/CLangChiDevice.h"
#include "device/langchi/CLangChiLibrary.h"
#include "device/langchi/LangChiFamily.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

using kvtest::FakeHub;
using kvtest::RecordingCamSearch;
using kvtest::RecordingNetClient;
using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

// The surface every test plays into; it appears as the 5 in the expected OpenStream texts.
constexpr kv::SurfaceId kWindow = 5;
const char* kOpen0 = "OpenStream(10.0.0.9, 0, 5, 9000, 0, admin, 1234, 3, 1, 50, cb)";

class LangChiDeviceTest : public ::testing::Test {
protected:
    // Fills the stored settings that the expected call texts repeat. It then attaches the device
    // to the hub, so its messages and packets land in `hub`.
    std::unique_ptr<CLangChiDevice> MakeDevice(int id, CLangChiDevice::Timing timing = Fast()) {
        auto d = std::make_unique<CLangChiDevice>(net, timing);
        d->SetDeviceId(id);
        d->Stored().SetName("gate");
        d->Stored().SetAddress("10.0.0.9");
        d->Stored().SetAddress2("10.0.0.9");
        d->Stored().SetControlPort(9000);
        d->Stored().SetUserName("admin");
        d->Stored().SetPassword("1234");
        d->Stored().SetChannelCount(4);
        hub.Attach(*d);
        return d;
    }
    // Logged in, channel 0 open as stream 40 and channel 1 as stream 41.
    std::unique_ptr<CLangChiDevice> PlayingDevice(int id = 1) {
        auto d = MakeDevice(id);
        // The recording client numbers streams from here, so channel 0 gets 40, channel 1 gets 41,
        // and a reopening gets the next number, 42.
        net.nextStream = 40;
        EXPECT_EQ(d->Login(), 1);
        EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 1);
        EXPECT_EQ(d->StartRealPlay(1, kWindow, 0, 0), 1);
        // Empties the log so each test sees only its own calls.
        net.log.Take();
        return d;
    }
    // connectWait bounds the wait for a connection report. The reopen values are the first wait,
    // the longest wait and a third value left at 0.0; the refusing-camera test shows the waits
    // doubling from the first up to the longest.
    static CLangChiDevice::Timing Fast() {
        CLangChiDevice::Timing t;
        t.connectWait = 50ms;
        t.reopen = {1ms, 4ms, 0.0};
        return t;
    }

    RecordingNetClient net;
    FakeHub hub;
};

// Puts p1 in both the second and the third field. Any preset fields come from
// _stPTZCommand::Preset instead.
_stPTZCommand Cmd(std::uint8_t code, std::uint8_t p1 = 0) {
    return {code, p1, p1, 0};
}

// A stop sends the last movement's code plus 14, so up (2) stops with 16 and left (0) with 14. A
// stop with no movement before it sends nothing. Automatic pan is the exception: it starts with 12
// and value 1 and stops with 12 and value 0. Pattern stop and run both send 29 with 0. Unsupported
// codes and channel 4, beyond the four configured channels, send nothing.
TEST_F(LangChiDeviceTest, PtzMapsEachCodeAndStopsWithStartPlusFourteen) {
    const struct {
        std::vector<std::pair<int, _stPTZCommand>> commands;  // channel, command
        Calls calls;
    } cases[] = {
        {{{0, Cmd(PTZ_STOP)}}, {}},
        {{{0, Cmd(PTZ_UP, 30)}, {0, Cmd(PTZ_STOP)}}, {"Ptz(40, 2, 30, 0, 0, 0)", "Ptz(40, 16, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_DOWN, 6)}, {0, Cmd(PTZ_STOP)}}, {"Ptz(40, 3, 6, 0, 0, 0)", "Ptz(40, 17, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_LEFT, 6)}, {0, Cmd(PTZ_STOP)}}, {"Ptz(40, 0, 6, 0, 0, 0)", "Ptz(40, 14, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_RIGHT, 6)}, {0, Cmd(PTZ_STOP)}}, {"Ptz(40, 1, 6, 0, 0, 0)", "Ptz(40, 15, 0, 0, 0, 0)"}},
        // After the automatic pan a stop sends 12 with value 0.
        {{{0, Cmd(PTZ_AUTO, 9)}, {0, Cmd(PTZ_STOP)}}, {"Ptz(40, 12, 1, 0, 0, 0)", "Ptz(40, 12, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_IRIS_OPEN)}, {0, Cmd(PTZ_STOP)}},
         {"Ptz(40, 4, 0, 0, 0, 0)", "Ptz(40, 18, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_IRIS_CLOSE)}, {0, Cmd(PTZ_STOP)}},
         {"Ptz(40, 5, 0, 0, 0, 0)", "Ptz(40, 19, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_ZOOM_IN)}, {0, Cmd(PTZ_STOP)}}, {"Ptz(40, 8, 0, 0, 0, 0)", "Ptz(40, 22, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_ZOOM_OUT)}, {0, Cmd(PTZ_STOP)}}, {"Ptz(40, 9, 0, 0, 0, 0)", "Ptz(40, 23, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_FOCUS_NEAR)}, {0, Cmd(PTZ_STOP)}},
         {"Ptz(40, 6, 0, 0, 0, 0)", "Ptz(40, 20, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_FOCUS_FAR)}, {0, Cmd(PTZ_STOP)}},
         {"Ptz(40, 7, 0, 0, 0, 0)", "Ptz(40, 21, 0, 0, 0, 0)"}},
        {{{0, _stPTZCommand::Preset(PTZ_SET_PRESET, 5, 0)}}, {"Ptz(40, 11, 5, 0, 0, 0)"}},
        {{{0, _stPTZCommand::Preset(PTZ_CLEAR_PRESET, 5, 0)}}, {"Ptz(40, 33, 5, 0, 0, 0)"}},
        {{{0, _stPTZCommand::Preset(PTZ_CALL_PRESET, 5, 0)}}, {"Ptz(40, 10, 5, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_PATTERN_START, 3)}}, {"Ptz(40, 28, 3, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_PATTERN_STOP, 3)}}, {"Ptz(40, 29, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_PATTERN_RUN, 3)}}, {"Ptz(40, 29, 0, 0, 0, 0)"}},
        // The stop command is the device's, whichever channel moved.
        {{{0, Cmd(PTZ_UP, 1)}, {1, Cmd(PTZ_STOP)}}, {"Ptz(40, 2, 1, 0, 0, 0)", "Ptz(41, 16, 0, 0, 0, 0)"}},
        {{{0, Cmd(PTZ_UP_LEFT)}, {0, Cmd(PTZ_DOWN_RIGHT)}, {0, Cmd(PTZ_PATTERN)}, {0, Cmd(PTZ_AUX_ON)}}, {}},
        {{{4, Cmd(PTZ_UP)}}, {}},
    };
    // A fresh playing device per case, so the movement remembered from one case cannot decide the
    // next case's stop.
    for (const auto& c : cases) {
        auto d = PlayingDevice();
        for (const auto& [ch, cmd] : c.commands)
            d->PTZControl(ch, &cmd);
        // Names the failing case by the code of its first command.
        EXPECT_EQ(net.log.Take(), c.calls) << "first code " << int(c.commands[0].second.code);
    }
}

// Logout sends only LogOff and never tears down the library; Startup and Cleanup belong to
// CLangChiLibrary alone.
TEST_F(LangChiDeviceTest, LoginUsesTheRunningLibraryAndLogoutLeavesItRunning) {
    auto d = MakeDevice(1);
    EXPECT_EQ(d->Login(), 1);
    EXPECT_EQ(net.log.Take(), (Calls{"LogOn(gate, 10.0.0.9, admin, 1234, 9000)", "Configure(4, 1)"}));
    EXPECT_EQ(d->Logout(1), 1);
    EXPECT_EQ(d->IsLoggedIn(), 0);
    EXPECT_EQ(net.log.Take(), (Calls{"LogOff(3)"})) << "no release of the library another device may use";

    // A refused log-on leaves the login handle at -1, and a later Logout still returns 1 without
    // making any call.
    net.logOnResult = -1;
    EXPECT_EQ(d->Login(), 0);
    EXPECT_EQ(d->GetLoginHandle(), -1);
    net.log.Take();
    EXPECT_EQ(d->Logout(1), 1);
    EXPECT_TRUE(net.log.Take().empty()) << "a failed log-on has nothing to log off";

    // The scope destroys `lib` before the logs are read. The logs hold exactly the Init and
    // Cleanup calls, so destruction adds none.
    RecordingCamSearch search;
    {
        CLangChiLibrary lib(net, search);
        EXPECT_EQ(lib.Init(), 1);
        EXPECT_EQ(lib.Cleanup(), 1);
    }
    EXPECT_EQ(net.log.Take(),
              (Calls{"Startup(6024, 0, 0, 0, 0)", "DisableReconnect(0)", "CloseAllStreams", "Cleanup"}));
    EXPECT_EQ(search.log.Take(), (Calls{"Init", "Release"}));
}

// Covers four cases: opening while logged out, an out-of-range channel, a channel already open,
// and a failed opening.
TEST_F(LangChiDeviceTest, LiveVideoOpensWithTheClientRecordAndReportsAFailedConnection) {
    auto d = MakeDevice(1);
    EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 0) << "logged out";
    ASSERT_EQ(d->Login(), 1);
    net.log.Take();
    // Channel 4 is out of range for a four-channel device, so this is rejected before any call.
    EXPECT_EQ(d->StartRealPlay(4, kWindow, 0, 0), 0);
    EXPECT_TRUE(net.log.Take().empty());

    EXPECT_EQ(d->StartRealPlay(1, kWindow, 0, 1), 1);
    EXPECT_EQ(net.log.Take(), (Calls{"OpenStream(10.0.0.9, 1, 5, 9000, 1, admin, 1234, 3, 1, 50, cb)",
                                     "StreamOpened(40)", "SetFrameCallbacks(40)"}));
    EXPECT_EQ(d->GetStreamHandle(1), 40);
    EXPECT_EQ(d->StartRealPlay(1, kWindow, 0, 0), 0) << "already open";
    EXPECT_TRUE(net.log.Take().empty());

    // When the open itself fails, the handle is -1 and the stream is dropped, not closed.
    net.openFails = true;
    EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 0);
    EXPECT_EQ(net.log.Take(), (Calls{kOpen0, "StreamOpened(-1)", "DropStream(-1, 10)"}));
    net.openFails = false;

    // A refused connection, and one whose report never comes, are failures: the stream goes back.
    for (int result : {2, -1}) {
        net.connectResult = result;
        // Read before the call because the opening takes this number as its handle.
        const int h = net.nextStream;
        EXPECT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 0) << result;
        EXPECT_EQ(net.log.Take(), (Calls{kOpen0, "StreamOpened(" + std::to_string(h) + ")",
                                         "CloseStream(" + std::to_string(h) + ")"}));
        EXPECT_EQ(d->GetStreamHandle(0), -1);
    }
    EXPECT_TRUE(hub.Messages().empty()) << "a stream that never opened is no lost connection";

    // StopRealPlay returns 1 whether or not the channel was open, and only an open one is closed.
    net.connectResult = 0;
    EXPECT_EQ(d->StopRealPlay(1), 1);
    EXPECT_EQ(net.log.Take(), (Calls{"CloseStream(40)"}));
    EXPECT_EQ(d->StopRealPlay(1), 1) << "not open";
    EXPECT_TRUE(net.log.Take().empty());
}

// The status callback is driven on the test thread. The whole repair (sound off, close, reopen)
// has already happened when it returns, so the log can be checked at once.
TEST_F(LangChiDeviceTest, ALostStreamIsReportedAndReopenedOnItsChannel) {
    auto d = PlayingDevice();
    const auto info = net.StreamInfo(41);
    ASSERT_TRUE(info.client.statusFunc);
    // A lost-connection report on stream 41 concerns channel 1.
    info.client.statusFunc(41, kv::lc::kStatusConnection, kv::lc::kConnectionLost, info.client.statusUser);

    // The reopening uses stream type 0, the type channel 1 was first opened with in PlayingDevice.
    EXPECT_EQ(net.log.Take(), (Calls{"SoundOff(41)", "CloseStream(41)",
                                     "OpenStream(10.0.0.9, 1, 5, 9000, 0, admin, 1234, 3, 1, 50, cb)",
                                     "StreamOpened(42)", "SetFrameCallbacks(42)"}));
    const auto m = hub.Messages();
    // The expected order is device disconnected, video disconnected for channel "1", device
    // reconnected, then video opened for "1". The channel text of the disconnect message has
    // length 4.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].code, MSG_DEVICE_DISCONNECTED);
    EXPECT_EQ(m[1].code, MSG_VIDEO_DISCONNECTED);
    EXPECT_EQ(m[1].text.c_str(), std::string("1"));
    EXPECT_EQ(m[1].length, 4);
    EXPECT_EQ(m[2].code, MSG_DEVICE_RECONNECTED);
    EXPECT_EQ(m[3].code, MSG_VIDEO_OPENED);
    EXPECT_EQ(m[3].text.c_str(), std::string("1"));
    EXPECT_EQ(d->GetStreamHandle(1), 42);
    EXPECT_EQ(d->GetStreamHandle(0), 40);

    // A report for a stream that is no longer the channel's does nothing.
    info.client.statusFunc(41, kv::lc::kStatusConnection, kv::lc::kConnectionBroken, info.client.statusUser);
    EXPECT_EQ(hub.Messages().size(), 4u);
}

// The vendor thread stays inside the status callback while every reopening is refused. Logout must
// make it return, or the join below never ends.
TEST_F(LangChiDeviceTest, LogoutEndsTheReopeningLoop) {
    auto d = PlayingDevice();
    const auto info = net.StreamInfo(40);
    net.connectResult = 3;  // every reopening is refused
    std::thread vendor([&] {
        info.client.statusFunc(40, kv::lc::kStatusConnection, kv::lc::kConnectionLost,
                               info.client.statusUser);
    });
    // At least three openings show the loop is still retrying before the logout.
    ASSERT_TRUE(kvtest::WaitFor([&] {
        int opens = 0;
        for (const auto& c : net.log.Calls())
            opens += c.rfind("OpenStream", 0) == 0;
        return opens >= 3;
    }));
    EXPECT_EQ(d->Logout(1), 1);
    vendor.join();
    for (const auto& m : hub.Messages())
        EXPECT_NE(m.code, MSG_DEVICE_RECONNECTED);
    // The first Take holds the logout and the attempts made so far. The second Take is empty, so
    // nothing was opened after the vendor thread ended.
    const std::size_t after = net.log.Take().size();
    EXPECT_GT(after, 0u);
    EXPECT_TRUE(net.log.Take().empty()) << "no attempt after the logout";
}

// With a ManualClock the waits pass only when the test advances time. The two channels are lost on
// two threads.
TEST_F(LangChiDeviceTest, ARefusingCameraSeesOneReopeningAtATimeAfterGrowingWaits) {
    // Each opening is a login at the camera: two lost channels must not hammer it.
    kv::ManualClock clock;
    CLangChiDevice::Timing t = Fast();
    t.clock = &clock;
    t.reopen = {1000ms, 4000ms, 0.0};
    auto d = MakeDevice(1, t);
    net.nextStream = 40;
    ASSERT_EQ(d->Login(), 1);
    ASSERT_EQ(d->StartRealPlay(0, kWindow, 0, 0), 1);
    ASSERT_EQ(d->StartRealPlay(1, kWindow, 0, 0), 1);
    net.log.Take();
    auto opens = [&] {
        int n = 0;
        for (const auto& c : net.log.Calls())
            n += c.rfind("OpenStream", 0) == 0;
        return n;
    };
    net.connectResult = kv::lc::kConnectionLost;  // the camera refuses every opening
    std::vector<std::thread> vendor;
    for (int handle : {40, 41}) {
        const auto info = net.StreamInfo(handle);
        vendor.emplace_back([info, handle] {
            info.client.statusFunc(handle, kv::lc::kStatusConnection, kv::lc::kConnectionLost,
                                   info.client.statusUser);
        });
    }
    // Logs out and joins on every way out of the test, including a failed ASSERT. Otherwise the
    // vendor threads would stay parked on the clock.
    struct Joiner {
        std::vector<std::thread>& threads;
        CLangChiDevice& device;
        ~Joiner() {
            device.Logout(1);
            for (auto& th : threads)
                if (th.joinable()) th.join();
        }
    } joiner{vendor, *d};
    // Both channels park: one after its refused attempt, one without any.
    ASSERT_TRUE(kvtest::WaitFor([&] { return clock.Waiters() == 2; }));
    EXPECT_EQ(opens(), 1) << "one opening at a time for the whole camera";
    int expected = 1;
    // The waits double from 1000 ms to the 4000 ms cap. One millisecond short of each wait, no new
    // opening happens; the last millisecond allows exactly one more. After four rounds, expected
    // is 5.
    for (const auto wait : {1000ms, 2000ms, 4000ms, 4000ms}) {
        clock.Advance(wait - 1ms);
        ASSERT_TRUE(kvtest::WaitFor([&] { return clock.Waiters() == 2; }));
        EXPECT_EQ(opens(), expected) << "nothing before the wait of " << wait.count() << " ms is over";
        clock.Advance(1ms);
        ++expected;
        ASSERT_TRUE(kvtest::WaitFor([&] { return opens() == expected && clock.Waiters() == 2; }));
    }
    // The camera answers again: the first channel back lets the other follow at once.
    net.connectResult = 0;
    // Once one channel is back, the other reopens without a further wait, so 5 + 2 = 7 openings in
    // all.
    clock.Advance(4000ms);
    ASSERT_TRUE(kvtest::WaitFor([&] { return d->GetStreamHandle(0) != -1 && d->GetStreamHandle(1) != -1; }));
    EXPECT_EQ(opens(), expected + 2);
}

TEST_F(LangChiDeviceTest, EveryChannelOfADeviceThatLostItsConnectionIsReopened) {
    // Both streams report the loss on their own threads; channel 0's camera side comes back
    // later than channel 1's. Channel 1's success must not end channel 0's repair.
    auto d = PlayingDevice();
    std::atomic<bool> channel0Back{false};
    // Only channel 0's openings fail, and only until channel0Back is set.
    net.connectFor = [&](const kv::lc::LangChiClientInfo& c) {
        return c.channel == 0 && !channel0Back ? kv::lc::kConnectionLost : 0;
    };
    const auto s0 = net.StreamInfo(40);
    const auto s1 = net.StreamInfo(41);
    std::thread vendor0([&] {
        s0.client.statusFunc(40, kv::lc::kStatusConnection, kv::lc::kConnectionLost, s0.client.statusUser);
    });
    // Whatever fails below, the camera comes back and the vendor thread ends.
    struct Joiner {
        std::atomic<bool>& back;
        std::thread& t;
        ~Joiner() {
            back = true;
            if (t.joinable()) t.join();
        }
    } joiner{channel0Back, vendor0};
    auto opensOfChannel0 = [&] {
        int n = 0;
        for (const auto& c : net.log.Calls())
            n += c.rfind("OpenStream(10.0.0.9, 0,", 0) == 0;
        return n;
    };
    ASSERT_TRUE(kvtest::WaitFor([&] { return opensOfChannel0() >= 2; }));
    // Driven on the test thread, and channel 1's camera side answers, so channel 1 is reopened by
    // the time this returns.
    s1.client.statusFunc(41, kv::lc::kStatusConnection, kv::lc::kConnectionLost, s1.client.statusUser);
    EXPECT_NE(d->GetStreamHandle(1), -1) << "channel 1 reopened";
    const int triedBefore = opensOfChannel0();
    // More than two further attempts after channel 1 succeeded show that channel 0's repair kept
    // going.
    ASSERT_TRUE(kvtest::WaitFor([&] { return opensOfChannel0() > triedBefore + 2; }))
        << "channel 0 is still being repaired";
    channel0Back = true;
    ASSERT_TRUE(kvtest::WaitFor([&] { return d->GetStreamHandle(0) != -1; }));
    vendor0.join();
    std::vector<std::string> opened;
    for (const auto& m : hub.Messages())
        if (m.code == MSG_VIDEO_OPENED) opened.push_back(m.text.c_str());
    // Sorted because the two channels report from different threads in no fixed order.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"0", "1"}));
    // Cleared before the locals that the lambda captures go out of scope.
    net.connectFor = nullptr;
}

// The channels take turns: a channel lost while another's repair attempt is under way tries
// next, not only when it happens to wake after the back-off ends. Channel 0's camera side stays
// away; channel 1's comes back at once and must be reopened while channel 0 keeps trying.
TEST_F(LangChiDeviceTest, AChannelLostDuringAnotherChannelsAttemptGetsTheNextTurn) {
    auto d = PlayingDevice();
    std::mutex m;
    std::condition_variable cv;
    bool inAttempt = false, release = false, channel0Back = false;
    // The first attempt for channel 0 blocks here until the test sets `release`, which holds that
    // attempt open while channel 1 is lost.
    net.connectFor = [&](const kv::lc::LangChiClientInfo& c) {
        if (c.channel != 0) return 0;
        std::unique_lock l(m);
        if (!inAttempt) {  // the first repair attempt of channel 0 waits for the test
            inAttempt = true;
            cv.notify_all();
            cv.wait(l, [&] { return release; });
        }
        return channel0Back ? 0 : kv::lc::kConnectionLost;
    };
    const auto s0 = net.StreamInfo(40);
    const auto s1 = net.StreamInfo(41);
    std::thread vendor0([&] {
        s0.client.statusFunc(40, kv::lc::kStatusConnection, kv::lc::kConnectionLost, s0.client.statusUser);
    });
    // Declared before the Joiner so the Joiner can refer to it before the thread starts;
    // joinable() skips it if it never started.
    std::thread vendor1;
    struct Joiner {
        std::mutex& m;
        std::condition_variable& cv;
        bool& release;
        bool& back;
        std::thread& t0;
        std::thread& t1;
        ~Joiner() {
            {
                std::lock_guard l(m);
                release = back = true;
            }
            cv.notify_all();
            for (std::thread* t : {&t0, &t1})
                if (t->joinable()) t->join();
        }
    } joiner{m, cv, release, channel0Back, vendor0, vendor1};
    {
        std::unique_lock l(m);
        // Waits, up to 10 s, until channel 0's first attempt is blocked.
        ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return inAttempt; }));
    }
    // Channel 1 is lost while channel 0's attempt runs, then that attempt fails.
    vendor1 = std::thread([&] {
        s1.client.statusFunc(41, kv::lc::kStatusConnection, kv::lc::kConnectionLost, s1.client.statusUser);
    });
    // Channel 1's stream has been closed, so its repair has started while channel 0's attempt is
    // still blocked.
    ASSERT_TRUE(kvtest::WaitFor([&] { return d->GetStreamHandle(1) == -1; }));
    {
        std::lock_guard l(m);
        release = true;
    }
    cv.notify_all();
    // Channel 1 must come back while channel 0 keeps failing, within 5 s.
    EXPECT_TRUE(kvtest::WaitFor([&] { return d->GetStreamHandle(1) != -1; }, 5s))
        << "channel 1 was not reopened while channel 0's camera side stays away";
    EXPECT_EQ(d->GetStreamHandle(0), -1);
    vendor1.join();
    {
        std::lock_guard l(m);
        channel0Back = true;
    }
    ASSERT_TRUE(kvtest::WaitFor([&] { return d->GetStreamHandle(0) != -1; }));
    vendor0.join();
    net.connectFor = nullptr;
}

TEST_F(LangChiDeviceTest, AlarmsAndPacketsCarryTheirKindAndChannel) {
    auto d = PlayingDevice();
    const auto s0 = net.StreamInfo(40);
    const struct {
        int type;
        int kind;
    } alarms[] = {{2, ALARM_KIND_VIDEO_LOSS}, {3, ALARM_KIND_MOTION}, {4, ALARM_KIND_SENSOR}, {5, -1}};
    for (const auto& a : alarms)
        s0.client.statusFunc(40, a.type, 0, s0.client.statusUser);
    auto m = hub.Messages();
    ASSERT_EQ(m.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m[i].code, MSG_DEVICE_ALARM);
        const auto info = kv::DecodeAlarmInfo(
            std::span(reinterpret_cast<const std::uint8_t*>(m[i].text.data()), m[i].text.size()));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->kind, alarms[i].kind);
        EXPECT_EQ(info->channel, 0);
    }

    // Packets of channel 2 say channel 2.
    net.nextStream = 60;
    ASSERT_EQ(d->StartRealPlay(2, kWindow, 0, 0), 1);
    const auto s2 = net.StreamInfo(60);
    ASSERT_TRUE(s2.video && s2.audio);
    // Frames of 4071 bytes give room for the largest audio case.
    std::vector<std::uint8_t> frame(4071, 0x11);
    // Arguments: data, an offset, the length, the value that becomes subSecond, and the key-frame
    // flag.
    s2.video(frame.data(), 0, 320, 777, 1, s2.videoUser);
    s2.video(frame.data(), 0, 320, 778, 0, s2.videoUser);
    s2.audio(frame.data(), 0, 4070, 779, 0, s2.audioUser);
    s2.audio(frame.data(), 0, 4071, 780, 0, s2.audioUser);  // would not fit the audio buffer
    const auto p = hub.Packets();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].channel, 2);
    // 320 bytes of video plus a 38-byte prefix make 358. Byte 7 holds the channel and byte 10 the
    // frame kind.
    EXPECT_EQ(p[0].bytes.size(), 358u);
    EXPECT_EQ(p[0].bytes[7], 2);
    EXPECT_EQ(p[0].bytes[10], 7) << "key frame";
    EXPECT_EQ(p[1].bytes[10], 1) << "other frames";
    const auto v = kv::ParseMediaPacket(p[0].bytes);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->header.subSecond, 777);
    // 4070 bytes of audio plus a 30-byte prefix make 4100. The 4071-byte frame is dropped, so only
    // three packets arrive.
    EXPECT_EQ(p[2].bytes.size(), 4100u);
    EXPECT_EQ(p[2].kind, kv::kDataKindAudio);
    EXPECT_EQ(p[2].channel, 2);

    // Without a message callback no alarm is sent.
    d->SetMessageCallback(nullptr, nullptr);
    s0.client.statusFunc(40, 3, 0, s0.client.statusUser);
    EXPECT_EQ(hub.Messages().size(), 3u);
}

// The library tells every alarm of the device on each of its open streams: the device reports
// it once, with the channel the status value names.
TEST_F(LangChiDeviceTest, AnAlarmHeardOnEveryStreamIsReportedOnceWithItsChannel) {
    auto d = PlayingDevice();  // channels 0 (stream 40) and 1 (stream 41)
    const auto s0 = net.StreamInfo(40);
    const auto s1 = net.StreamInfo(41);
    // The same report is delivered on each open stream. The third argument names the channel,
    // which may differ from either stream's own channel.
    const auto hearAll = [&](int type, int channel) {
        s0.client.statusFunc(40, type, channel, s0.client.statusUser);
        s1.client.statusFunc(41, type, channel, s1.client.statusUser);
    };
    const auto alarms = [&] {
        std::vector<std::pair<int, int>> out;  // kind, channel
        for (const auto& m : hub.Messages()) {
            if (m.code != MSG_DEVICE_ALARM) continue;
            const auto info = kv::DecodeAlarmInfo(
                std::span(reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()));
            if (info) out.emplace_back(info->kind, info->channel);
        }
        return out;
    };
    hearAll(4, 1);  // sensor on channel 1, whose stream is open
    hearAll(3, 0);  // motion on channel 0
    // Channel 3 has no open stream, yet its alarm is reported.
    hearAll(2, 3);  // video loss on channel 3, which is not open
    EXPECT_EQ(alarms(), (std::vector<std::pair<int, int>>{
                            {ALARM_KIND_SENSOR, 1}, {ALARM_KIND_MOTION, 0}, {ALARM_KIND_VIDEO_LOSS, 3}}));
    // With channel 0 closed, channel 1's stream alone hears them and still reports each once.
    ASSERT_EQ(d->StopRealPlay(0), 1);
    // Stream 41 alone hears the report, which names channel 2; exactly one new alarm is expected.
    s1.client.statusFunc(41, 4, 2, s1.client.statusUser);
    EXPECT_EQ(alarms().size(), 4u);
    EXPECT_EQ(alarms().back(), (std::pair<int, int>{ALARM_KIND_SENSOR, 2}));
}

TEST_F(LangChiDeviceTest, ChannelsStreamingAtOnceNeverMixTheirPackets) {
    // Each stream calls back on its own thread: each channel builds its packets apart.
    auto d = PlayingDevice();
    const auto s0 = net.StreamInfo(40);
    const auto s1 = net.StreamInfo(41);
    ASSERT_TRUE(s0.video && s1.video);
    // Every fourth frame (i % 4 == 0) is 400 bytes of audio and the rest are video. Each stream
    // therefore gives 400 packets, 800 in all.
    constexpr int kFrames = 400;
    auto feeder = [&](const RecordingNetClient::Open& s, std::uint8_t fill, std::size_t size) {
        const std::vector<std::uint8_t> frame(size, fill);
        for (int i = 0; i < kFrames; ++i) {
            if (i % 4)
                s.video(frame.data(), 0, static_cast<std::uint32_t>(size), 0, 0, s.videoUser);
            else
                s.audio(frame.data(), 0, 400, 0, 0, s.audioUser);
        }
    };
    std::thread a(feeder, s0, 'a', 3000);
    std::thread b(feeder, s1, 'b', 700);
    a.join();
    b.join();
    const auto packets = hub.Packets();
    ASSERT_EQ(packets.size(), 2u * kFrames);
    // Each packet must hold only its own channel's fill and length, with the channel in byte 7. A
    // 38-byte prefix comes before video and 30 before audio.
    for (const auto& p : packets) {
        const bool video = p.kind == kv::kDataKindVideo;
        const char fill = p.channel == 0 ? 'a' : 'b';
        const std::size_t size = video ? (p.channel == 0 ? 3000 : 700) : 400;
        const std::size_t prefix = video ? 38 : 30;
        ASSERT_EQ(p.bytes.size(), prefix + size);
        ASSERT_EQ(p.bytes[7], p.channel);
        ASSERT_EQ(std::string(p.bytes.begin() + static_cast<long>(prefix), p.bytes.end()),
                  std::string(size, fill));
    }
}

TEST_F(LangChiDeviceTest, TalkColourAndOtherSlots) {
    auto d = PlayingDevice();
    EXPECT_EQ(d->StartTalk(), 1);
    EXPECT_EQ(d->StopTalk(), 1);
    // A refused talk start returns 0.
    net.talkResult = -1;
    EXPECT_EQ(d->StartTalk(), 0);
    EXPECT_EQ(net.log.Take(), (Calls{"StartTalk(10.0.0.9, admin, 1234, 9000, 0, 8000, 0)", "StopTalk(12)",
                                     "StartTalk(10.0.0.9, admin, 1234, 9000, 0, 8000, 0)"}));

    std::uint8_t values[4] = {};
    // The second argument picks the channel: these calls go to channel 1's stream, 41.
    EXPECT_EQ(d->SetPictureValues(0, 1, 10, 20, 30, 40), 1);
    // The recording client answers 1, 2, 3, 4 into the four bytes.
    EXPECT_EQ(d->GetPictureValues("10.0.0.9", "10.0.0.9", 1, "admin", "1234", values, 9000), 1);
    EXPECT_EQ((std::array{values[0], values[1], values[2], values[3]}),
              (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    kv::DeviceRect rect;
    // The source rectangle comes from a PictureSize call on the stream.
    EXPECT_EQ(d->GetSrcRect(0, 1, &rect), 1);
    EXPECT_EQ(rect, (kv::DeviceRect{0, 0, 1280, 720}));
    const kv::DeviceRect zoom{1, 2, 3, 4};
    EXPECT_EQ(d->SetSrcRect(0, 1, &zoom, 1), 1);
    EXPECT_EQ(d->ChangeWindow(1, 8, 0), 1);
    EXPECT_EQ(d->OpenSound(1), 1);
    EXPECT_EQ(d->CapturePicture(1, "/tmp/s.bmp"), 1);
    EXPECT_EQ(d->ExtraCommand(0, 1, 2, 3, 4, 5), 5);
    EXPECT_EQ(net.log.Take(),
              (Calls{"SetPictureValues(41, 10, 20, 30, 40)",
                     "GetPictureValues(10.0.0.9, 10.0.0.9, 1, admin, 1234, 9000)", "PictureSize(41)",
                     "DigitalZoom(41, 1, 2, 3, 4, 1)", "MovePicture(41, 8)", "SoundOn(41)",
                     "Snapshot(41, /tmp/s.bmp)", "ExtraCommand(3, 1, 2, 3, 4, 5)"}));

    std::uint8_t block[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // GetParam returns 1 but leaves the caller's block unchanged.
    EXPECT_EQ(d->GetParam(0, 8, block), 1);
    EXPECT_EQ(block[0], 9) << "the block is not touched";
    const std::uint8_t request[72] = {2, 1};
    // The family has no firmware update, recording or stream type switch, so those return 0
    // without any call.
    EXPECT_EQ(d->UpdateRequest(0, request), 0) << "no firmware upgrade for this family";
    EXPECT_EQ(d->UpdateFile(0, request, request), 0);
    EXPECT_EQ(d->SaveRecord(nullptr), 0);
    EXPECT_EQ(d->SetStreamType(0, 1), 0);
    EXPECT_EQ(d->SetVolume(0, 10), 1);
    // SetVolume rejects channel 4, outside the four configured channels.
    EXPECT_EQ(d->SetVolume(4, 10), 0);
}

// Appends a copy of each found record to the vector passed as the user pointer.
void Collect(const _stNetDeviceAddr* r, void* u) {
    static_cast<std::vector<_stNetDeviceAddr>*>(u)->push_back(*r);
}

TEST(LangChiLibraryTest, SearchResultsAndTheNetworkChangeOfTheRecordsOwnCamera) {
    RecordingNetClient net;
    RecordingCamSearch search;
    CLangChiLibrary lib(net, search);
    std::vector<_stNetDeviceAddr> found;
    lib.SetSearchCallback(&Collect, &found);
    EXPECT_EQ(lib.Search(), 1);
    // One Search reaches the search library twice: a 2000 search and then a 1000 SearchAgain.
    EXPECT_EQ(search.log.Take(), (Calls{"Search(2000, cb, 0)", "SearchAgain(1000, cb, 0)"}));

    const std::uint8_t macA[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const std::uint8_t macB[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};
    // The static entry point the search library calls. 81 becomes mediaPort, 8000 becomes
    // controlPort, and the last value becomes channelCount.
    CLangChiLibrary::OnSearchResult(0, "ID-A", "192.168.1.30", macA, 81, 8000, "255.255.255.0", "192.168.1.1",
                                    "B-of-A", "A-of-A", 11, 4);
    CLangChiLibrary::OnSearchResult(0, "ID-B", "192.168.1.31", macB, 82, 8001, "255.255.255.0", "192.168.1.1",
                                    "B-of-B", "A-of-B", 22, 1);
    ASSERT_EQ(found.size(), 2u);
    const auto& a = found[0];
    // The MAC is stored lowercase with colons.
    EXPECT_STREQ(a.mac.data(), "00:1a:2b:3c:4d:5e");
    EXPECT_STREQ(a.ip.data(), "192.168.1.30");
    EXPECT_STREQ(a.mask.data(), "255.255.255.0");
    EXPECT_STREQ(a.gateway.data(), "192.168.1.1");
    EXPECT_EQ(a.controlPort, 8000);
    EXPECT_EQ(a.mediaPort, 81);
    EXPECT_EQ(a.vendorType, 2u);
    EXPECT_EQ(a.channelCount, 4u);
    EXPECT_STREQ(a.identifier.data(), "ID-A");

    // The change of A, made after B was found last, sends A's own search values.
    EXPECT_EQ(lib.ModifyNetParam(&a), 1);
    // The MAC goes back as uppercase hex without colons. The identifier, the two extra search
    // texts and the value 11 come from A's own search result, not from B, the latest one.
    EXPECT_EQ(search.log.Take(), (Calls{"ModifyNetParam(001A2B3C4D5E, ID-A, 192.168.1.30, 255.255.255.0, "
                                        "192.168.1.1, B-of-A, A-of-A, 81, 8000, 11, 0)"}));
    EXPECT_EQ(lib.ModifyNetParam(nullptr), 0);
    _stNetDeviceAddr unknown = a;
    // Changing the last hex digit gives a MAC that no search reported, so the change is refused
    // and no call is made.
    unknown.mac[16] = '0';
    EXPECT_EQ(lib.ModifyNetParam(&unknown), 0) << "no search reported this camera";
    EXPECT_TRUE(search.log.Take().empty());

    // Without a callback, results are no longer delivered.
    lib.SetSearchCallback(nullptr, nullptr);
    CLangChiLibrary::OnSearchResult(0, "ID-C", "1.2.3.4", macA, 1, 2, "", "", "", "", 0, 0);
    EXPECT_EQ(found.size(), 2u);
}

TEST(LangChiLibraryTest, HexTextToValue) {
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {{"1a", 26},       {"1A", 26}, {"1G", 0}, {"", 0}, {"ffffffff", 0xFFFFFFFFu},
                 {"123456789", 0}, {"0x1", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CLangChiLibrary::HexTextToValue(c.text), c.value) << c.text;
}

TEST(LangChiFamilyTest, RegistersUnderItsTypeCode) {
    kv::DeviceFactory factory;
    EXPECT_TRUE(kv::RegisterLangChiFamily(factory));
    auto device = factory.CreateDevice(DEVICE_TYPE_LANGCHI);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetDeviceType(), 2);
    EXPECT_EQ(factory.Find(DEVICE_TYPE_LANGCHI)->name, "IPC");
    // No firmware update capability, matching the 0 that UpdateRequest returns in the device test.
    EXPECT_FALSE(factory.Has(DEVICE_TYPE_LANGCHI, kv::kCapFirmwareUpdate));
}

}  // namespace
