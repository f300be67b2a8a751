// The hub's device threads with scripted devices: logins that fail and then succeed, devices
// the operator disconnected, waking and pausing the connection thread, reopening channels in
// their windows, the recording indicators, the stream path into the rings and recorders, and
// the order of the shut-down. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "alarm/CDailyLog.h"
#include "device/CDeviceList.h"
#include "hub/COrvikHub.h"
#include "support/FamilyAnswers.h"
#include "support/ShellTestKit.h"
#include "support/TestUtil.h"
#include "wire/DeviceMessage.h"

using namespace std::chrono_literals;

namespace {

using kvtest::Eventually;
using kvtest::ScriptedDevice;

// A recorder that counts the packets it is given while started.
class CountingRecorder : public RecorderJob {
public:
    // Counts every call; the pool test expects two runs, one from a direct Run and one from a
    // posted full buffer.
    void Run(std::uintptr_t) override { ++runs; }
    void SetRecordType(int type) override { recordType = type; }
    bool IsStarted() const override { return started.load(); }
    // Counts every call whatever `started` says and always reports success, so a zero count on an
    // unstarted recorder shows that the caller passed it over.
    int Write(const std::uint8_t*, std::uint32_t, int) override {
        ++writes;
        return 1;
    }
    // The flags and counters are atomic because packet threads read and bump them while the test
    // thread reads them.
    std::atomic<bool> started{false};
    std::atomic<int> writes{0};
    std::atomic<int> runs{0};
    int recordType = 0;
};

// Each test builds its hub either with Hub() or with its own HubSettings, and adds devices only
// after the hub exists, because Add attaches the hub's callbacks.
class HubThreadsTest : public ::testing::Test {
protected:
    // Scripted devices come from this factory, so every device made through Add can be cast to
    // ScriptedDevice.
    HubThreadsTest() : factory(kvtest::ScriptedFactory()) {}

    // Any earlier hub in `hub` is destroyed by the assignment. The timings are shrunk to
    // milliseconds so that several login rounds and back-off waits fit in a test. Default
    // loginType 1 is the login the operator tests use; the old-device test also runs with 0.
    COrvikHub& Hub(int loginType = 1) {
        HubSettings s;
        s.programFolder = home.str();
        s.loginType = loginType;
        s.factory = factory.get();
        s.vendorLibraries = false;
        s.timing.loginRoundWait = 20ms;
        s.timing.pausePoll = 2ms;
        s.timing.eventIdle = 5ms;
        // For these back-off values the second test's trace shows that waits double from the first
        // value up to the second; here that is 2, 4 and then 8 ms.
        s.timing.loginBackoff = {2ms, 8ms, 0.0};
        hub = std::make_unique<COrvikHub>(s, &view);
        // Every test loads the group file right after constructing the hub, before it adds devices
        // or starts threads.
        hub->LoadGroupFile();
        return *hub;
    }

    // The raw pointer is taken before AddDevice is handed the owning pointer, so the returned
    // reference lives as long as the hub's list keeps the device. Callbacks are attached before
    // listing, so its packets and status reach the hub from the start.
    ScriptedDevice& Add(int id, int type = DEVICE_TYPE_I8, int channels = 4) {
        auto d = factory->CreateDevice(type);
        d->SetDeviceId(id);
        d->Stored().SetChannelCount(channels);
        d->Stored().SetName(("dev" + std::to_string(id)).c_str());
        d->Stored().SetAddress("127.0.0.1");
        auto* raw = static_cast<ScriptedDevice*>(d.get());
        hub->AttachCallbacks(*raw);
        hub->Wiring().devices.AddDevice(d);
        return *raw;
    }

    // Device state the hub's threads change is read under their lock.
    template <class F>
    auto Locked(F f) {
        // Wraps hub->WithDeviceState so that a predicate polled from the test thread reads
        // Stored() flags under the same lock the hub's threads hold while they write them.
        return hub->WithDeviceState(f);
    }

    // Reads today's day file, with the day taken from the system clock now; a run that crosses a
    // day boundary reads the new day's file.
    std::vector<LogRecord> DailyLog() {
        std::vector<LogRecord> records;
        const std::string path =
            hub->DailyLog().DayFilePath(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
        CDailyLog::ReadDayFile(path, records);
        return records;
    }

    // The hub is declared last, so it is destroyed first, before the view and the factory that its
    // settings point to.
    std::unique_ptr<kv::DeviceFactory> factory;
    kvtest::TempDir home;
    kvtest::RecordingView view;
    std::unique_ptr<COrvikHub> hub;
};

// Three scripted failures followed by a success give four logins. The operator-disconnected device
// is skipped in every round.
TEST_F(HubThreadsTest, ADeviceThatFailsToLogInIsTriedEachRoundUntilItComesOnline) {
    Hub();
    ScriptedDevice& d = Add(1300);
    d.loginFailures = 3;
    ScriptedDevice& off = Add(1301);
    off.SetStatus(DEVICE_STATUS_USER_DISCONNECTED);
    ASSERT_TRUE(hub->Connection().Start());
    ASSERT_TRUE(Eventually([&] { return d.GetStatus() == DEVICE_STATUS_ONLINE; }));
    EXPECT_EQ(d.logins.load(), 4);
    EXPECT_TRUE(hub->Connection().FirstRoundDone());
    EXPECT_TRUE(Eventually([&] { return view.Has("icon 1300 4"); }));
    // Rounds go on; the operator's disconnected device is never logged in.
    const auto rounds = d.logins.load();
    // At a 20 ms round wait this covers about five more rounds, none of which may touch the online
    // device.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(d.logins.load(), rounds) << "a logged-in device is left alone";
    EXPECT_EQ(off.logins.load(), 0);
    EXPECT_EQ(off.GetStatus(), DEVICE_STATUS_USER_DISCONNECTED);
    ASSERT_TRUE(hub->Connection().Stop());
    // Read after Stop, so no round is still writing. The failed attempts and the skipped device
    // leave no record; only the one connection does.
    const auto log = DailyLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, LOG_KIND_CONNECTED);
    EXPECT_EQ(log[0].name, "dev1300");
}

// A manual clock drives the back-off, and a 60 s round wait means that rounds start only on a
// Wake.
TEST_F(HubThreadsTest, ARefusingDeviceIsTriedAfterGrowingWaitsHoweverOftenTheThreadIsWoken) {
    // Every disconnection report wakes the thread: the wakes must not become logins.
    kv::ManualClock clock;
    HubSettings s;
    s.programFolder = home.str();
    s.factory = factory.get();
    s.vendorLibraries = false;
    s.clock = &clock;
    s.timing.loginRoundWait = 60s;
    s.timing.pausePoll = 2ms;
    s.timing.loginBackoff = {1000ms, 4000ms, 0.0};
    hub = std::make_unique<COrvikHub>(s, &view);
    hub->LoadGroupFile();
    ScriptedDevice& d = Add(1310);
    d.loginFailures = 1000;
    ASSERT_TRUE(hub->Connection().Start());
    // The first round logs in once straight away, before any back-off has started.
    ASSERT_TRUE(Eventually([&] { return hub->Connection().RoundsDone() >= 1; }));
    ASSERT_EQ(d.logins.load(), 1) << "the first attempt at once";
    // Wakes the thread and waits until the round counter moves, which proves that a whole round
    // ran and not merely that the wake was sent.
    auto wokenRound = [&] {
        const int before = hub->Connection().RoundsDone();
        hub->Connection().Wake();
        return Eventually([&] { return hub->Connection().RoundsDone() > before; });
    };
    int logins = 1;
    // The waits start at 1000 ms, double and stop growing at the 4000 ms cap: 1000, 2000, 4000,
    // 4000, 4000.
    for (const auto wait : {1000ms, 2000ms, 4000ms, 4000ms, 4000ms}) {
        // The clock stops 10 ms short of the wait, and three woken rounds inside that window must
        // not add a login.
        clock.Advance(wait - 10ms);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(wokenRound());
        EXPECT_EQ(d.logins.load(), logins) << "woken " << wait.count() << " ms after a failure";
        // No Wake follows this advance, so the retry comes from the clock passing the wait.
        clock.Advance(10ms);
        ASSERT_TRUE(Eventually([&] { return d.logins.load() == logins + 1; }))
            << "tried again once the wait of " << wait.count() << " ms is over";
        ++logins;
    }
    // Once it answers, the next failure starts from the first wait again.
    d.loginFailures = 0;
    // 4000 ms is the capped wait after the last failure, so the next attempt falls due and now
    // succeeds.
    clock.Advance(4000ms);
    ASSERT_TRUE(Eventually([&] { return d.GetStatus() == DEVICE_STATUS_ONLINE; }));
    ASSERT_TRUE(hub->Connection().Stop());
}

// The round wait is 60 s, so a second round within the test can only come from a Wake, and a round
// that does not run can only be due to the pause.
TEST_F(HubThreadsTest, WakingStartsTheNextRoundAtOnceAndPausingHoldsItBack) {
    HubSettings s;
    s.programFolder = home.str();
    s.factory = factory.get();
    s.vendorLibraries = false;
    s.timing.loginRoundWait = 60s;  // only a wake can start a second round
    s.timing.pausePoll = 2ms;
    hub = std::make_unique<COrvikHub>(s, &view);
    hub->LoadGroupFile();
    ASSERT_TRUE(hub->Connection().Start());
    ASSERT_TRUE(Eventually([&] { return hub->Connection().FirstRoundDone(); }));

    // Pausing comes before the device is added and before the wake, so the only round that could
    // pick it up is the one being held back.
    hub->Connection().SetPaused(true);
    ScriptedDevice& late = Add(1302);
    hub->Connection().Wake();
    // Many pause polls at 2 ms, with no login allowed.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(late.logins.load(), 0) << "paused";
    hub->Connection().SetPaused(false);
    hub->Connection().Wake();
    // A longer timeout than the default, because the unpaused round has to notice the change
    // first.
    EXPECT_TRUE(Eventually([&] { return late.IsLoggedIn() != 0; }, 5s));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(hub->Connection().Stop());
    // Stop must cut the 60 s round wait short; a Stop that waited for the next round would take
    // far longer than 2 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the wait ends on a stop request";
}

// Channel 1 has a window with a video surface, channel 2 has a window with none, and channel 0 has
// no window at all.
TEST_F(HubThreadsTest, ChannelsComeBackInTheWindowsThatHoldThem) {
    Hub();
    hub->Connection().EnableReopenAfterReconnect();
    ScriptedDevice& kly = Add(1310, DEVICE_TYPE_KLY, 3);
    kly.SetSoftVersion("60");
    // Stream kind 1 is stored for channel 1 before the reconnect; the expected plays below follow
    // from it.
    kly.Stored().SetChannelStream(1, 1);
    hub->Wiring().windows.Assign(4, &kly, 1);
    hub->Wiring().windows.SetVideoWindow(4, 77);
    hub->Wiring().windows.Assign(9, &kly, 2);
    hub->Wiring().windows.SetShowTitle(true);
    ScriptedDevice& refused = Add(1311, DEVICE_TYPE_I8, 1);
    // StartRealPlay fails on this device, so its channel must stay closed, keep its stream kind
    // and get no open mark.
    refused.refusePlay = true;
    refused.Stored().SetChannelStream(0, 1);
    hub->Wiring().windows.Assign(10, &refused, 0);

    ASSERT_TRUE(hub->Connection().Start());
    // Channel 2 opening is the last play expected, so once it and the refused login are seen, Stop
    // can follow.
    ASSERT_TRUE(
        Eventually([&] { return Locked([&] { return kly.Stored().IsChannelPlaying(2) && refused.IsLoggedIn(); }); }));
    ASSERT_TRUE(hub->Connection().Stop());
    // Channel 0 is in no window; channel 1 opens on its sub stream in window 4 and, for the
    // maker's device on the LAN, its main stream beside it without a window.
    EXPECT_EQ(kly.Plays(), (std::vector<std::string>{"1/77/1/1", "1/0/1/0", "2/0/1/0"}));
    EXPECT_EQ(kly.Stored().IsChannelPlaying(0), 0);
    EXPECT_EQ(kly.Stored().IsChannelPlaying(1), 1);
    EXPECT_TRUE(Eventually([&] { return view.Has("mark 1310 1 open") && view.Has("mark 1310 2 open"); }));
    EXPECT_EQ(refused.Stored().IsChannelPlaying(0), 0);
    EXPECT_EQ(refused.Stored().GetChannelStream(0), 1) << "a channel that fails to reopen keeps its stream kind";
    EXPECT_FALSE(view.Has("mark 1311 0 open"));
}

// Every device family is run with net modes 0 and 1. The extra windowless play appears only for
// families flagged hiddenMainStream and only in net mode 0.
TEST_F(HubThreadsTest, ASubStreamComesBackWithAHiddenMainStreamForTheFamiliesOnTheLanThatKeepOne) {
    for (const kvtest::FamilyAnswers& f : kvtest::kFamilyAnswers) {
        for (const int netMode : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << f << " net mode " << netMode);
            // Each iteration needs a fresh hub and device list; the hub.reset() at the end of the
            // loop tears the old one down first.
            Hub();
            hub->Connection().EnableReopenAfterReconnect();
            // Built directly rather than through Add, so that the type comes from the family table
            // instead of the factory's default.
            auto owned = std::make_unique<ScriptedDevice>(f.type);
            ScriptedDevice& d = *owned;
            d.SetDeviceId(1340);
            d.Stored().SetChannelCount(2);
            d.SetSoftVersion("60");
            d.Stored().SetLoginNetMode(netMode);
            d.Stored().SetChannelStream(1, 1);
            hub->AttachCallbacks(d);
            // AddDevice takes a unique_ptr<CDevice>, so the owning pointer is converted after the
            // reference d is taken.
            std::unique_ptr<CDevice> listed = std::move(owned);
            hub->Wiring().devices.AddDevice(listed);
            hub->Wiring().windows.Assign(4, &d, 1);
            hub->Wiring().windows.SetVideoWindow(4, 77);
            ASSERT_TRUE(hub->Connection().Start());
            ASSERT_TRUE(Eventually([&] { return Locked([&] { return d.Stored().IsChannelPlaying(1) != 0; }); }));
            ASSERT_TRUE(hub->Connection().Stop());
            std::vector<std::string> expected{"1/77/0/1"};
            if (f.hiddenMainStream && netMode == 0) expected.push_back("1/0/1/0");
            EXPECT_EQ(d.Plays(), expected);
            hub.reset();
        }
    }
}

// Soft version "46" marks the old device. Under login type 1 it reopens with one play and its
// stored stream kind becomes 0. Under 0 it keeps kind 1 and gets two plays.
TEST_F(HubThreadsTest, OldDevicesUnderTheLocalLoginReopenOnTheMainStream) {
    for (int loginType : {1, 0}) {
        SCOPED_TRACE(loginType);
        Hub(loginType);
        hub->Connection().EnableReopenAfterReconnect();
        ScriptedDevice& old = Add(1320, DEVICE_TYPE_KLY, 1);
        old.SetSoftVersion("46");
        old.Stored().SetChannelStream(0, 1);
        hub->Wiring().windows.Assign(0, &old, 0);
        ASSERT_TRUE(hub->Connection().Start());
        ASSERT_TRUE(Eventually([&] { return Locked([&] { return old.Stored().IsChannelPlaying(0) != 0; }); }));
        ASSERT_TRUE(hub->Connection().Stop());
        if (loginType == 1) {
            EXPECT_EQ(old.Plays(), (std::vector<std::string>{"0/0/0/0"}));
            EXPECT_EQ(old.Stored().GetChannelStream(0), 0);
        } else {
            EXPECT_EQ(old.Plays(), (std::vector<std::string>{"0/0/0/1", "0/0/1/0"}));
            EXPECT_EQ(old.Stored().GetChannelStream(0), 1);
        }
        hub.reset();
    }
}

// No EnableReopenAfterReconnect call here, so a channel assigned to a window still gets no play
// after login.
TEST_F(HubThreadsTest, WithoutTheReopenSwitchADeviceComesOnlineWithItsChannelsClosed) {
    Hub();
    ScriptedDevice& d = Add(1330, DEVICE_TYPE_I8, 1);
    hub->Wiring().windows.Assign(0, &d, 0);
    ASSERT_TRUE(hub->Connection().Start());
    ASSERT_TRUE(Eventually([&] { return d.GetStatus() == DEVICE_STATUS_ONLINE; }));
    ASSERT_TRUE(hub->Connection().Stop());
    EXPECT_TRUE(d.Plays().empty());
}

// UpdateRecordMarks does nothing until the first login round has finished; after that it draws one
// mark per assigned window, two here.
TEST_F(HubThreadsTest, RecordingIndicatorsFollowThePlayingFlagsAfterTheFirstRound) {
    Hub();
    ScriptedDevice& d = Add(1340, DEVICE_TYPE_I8, 2);
    d.Stored().SetManualRecording(0, 1);
    d.Stored().SetAlarmRecording(1, 1);
    hub->Wiring().windows.Assign(3, &d, 0);
    hub->Wiring().windows.Assign(6, &d, 1);
    // Channel 0 is marked playing by hand and is the manually recording one, so its window's mark
    // is on. Channel 1 only has alarm recording and no playing flag, so its mark is off.
    d.Stored().SetChannelPlaying(0, 1);
    hub->UpdateRecordMarks();
    EXPECT_EQ(view.Count("recordmark"), 0) << "nothing before the first login round";
    ASSERT_TRUE(hub->Connection().Start());
    ASSERT_TRUE(Eventually([&] { return hub->Connection().FirstRoundDone(); }));
    hub->UpdateRecordMarks();
    EXPECT_TRUE(view.Has("recordmark 3 0 on"));
    EXPECT_TRUE(view.Has("recordmark 6 2 off"));
    EXPECT_EQ(view.Count("recordmark"), 2);
}

// Two recorders share the plan for device 1350 channel 1, and only the second is started. A
// started contact recorder targets device 1351 channel 1.
TEST_F(HubThreadsTest, PacketsFillTheRingAndTheFirstStartedRecorderOfTheirChannel) {
    Hub();
    ScriptedDevice& d = Add(1350, DEVICE_TYPE_I8, 2);
    ScriptedDevice& target = Add(1351, DEVICE_TYPE_I8, 2);
    auto idle = std::make_unique<CountingRecorder>();
    auto running = std::make_unique<CountingRecorder>();
    auto link = std::make_unique<CountingRecorder>();
    CountingRecorder* idleP = idle.get();
    CountingRecorder* runningP = running.get();
    CountingRecorder* linkP = link.get();
    running->started = true;
    link->started = true;
    _stDeviceRecordInfo plan;
    plan.deviceId = 1350;
    plan.channel = 1;
    // The unstarted recorder comes first in the list; the expected counts show that it is passed
    // over for the started one behind it.
    hub->Plans().RecordPlans().Append({plan, std::move(idle)});
    hub->Plans().RecordPlans().Append({plan, std::move(running)});
    _stDeviceContactRecordInfo rule;
    rule.targetDeviceId = 1351;
    rule.targetChannel = 1;
    hub->Plans().ContactRecords().Append({rule, std::move(link)});

    // The mask page shows device 1350's channel 1: its packets repaint the page's video.
    hub->SetConfigChannel(1350, 1, true);
    // Four threads stand in for the vendor library's callback threads, sending packets at the same
    // time.
    std::vector<std::thread> vendors;
    for (int t = 0; t < 4; ++t)
        vendors.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                // Threads 0 and 2 send on channel 0 and threads 1 and 3 on channel 1, 500 packets
                // each way. The last argument flags every 25th packet of each thread as a key
                // frame, ten per thread.
                d.EmitPacket(t % 2, 100, i % 25 == 0);
                target.EmitPacket(1, 50, false);
            }
        });
    for (auto& v : vendors)
        v.join();
    // Each device gets 4 × 250 = 1000 packets.
    EXPECT_EQ(hub->PacketCount(1350), 1000u);
    EXPECT_EQ(hub->PacketCount(1351), 1000u);
    EXPECT_GT(d.Ring().PacketsHeld(), 0u);
    // A 1 MiB buffer for the pre-record copy out of the ring.
    std::vector<std::uint8_t> out(1 << 20);
    EXPECT_GT(d.GetPreRecordData(0, out), 0u) << "the ring holds channel 0 from a key frame";
    EXPECT_EQ(idleP->writes.load(), 0);
    // Only threads 1 and 3 send on channel 1: 2 × 250 = 500.
    EXPECT_EQ(runningP->writes.load(), 500) << "channel 1's packets, to the started recorder";
    // Every packet of the target device is on channel 1, so all 1000 go to the contact recorder.
    EXPECT_EQ(linkP->writes.load(), 1000);
    // The mask page watches 1350's channel 1, so the same 500 packets each repaint it once.
    EXPECT_EQ(view.Count("maskvideo"), 500);

    // Once the shut-down has begun, nothing is taken any more.
    ASSERT_TRUE(hub->Cleanup());
    EXPECT_EQ(hub->Wiring().devices.GetCount(), 0);
}

TEST_F(HubThreadsTest, AJobHandedToTheHubRunsInItsPool) {
    Hub();
    // OnInitialUpdate starts the hub's threads, including the pool and the dispatch thread this
    // test uses.
    hub->OnInitialUpdate();
    CountingRecorder job;
    // A null job is refused.
    EXPECT_FALSE(hub->Jobs().Run(nullptr));
    EXPECT_TRUE(hub->Jobs().Run(&job));
    // Waits for the direct run to finish before the posted one is counted.
    hub->Jobs().Drain(&job);
    // A recorder's full buffer goes through the dispatch thread to the same pool.
    EXPECT_TRUE(hub->Jobs().PostRecordBufferFull(&job));
    EXPECT_TRUE(Eventually([&] { return job.runs.load() == 2; }));
    ASSERT_TRUE(hub->Cleanup());
    // Once Cleanup has run, posting returns false instead of queueing.
    EXPECT_FALSE(hub->Jobs().PostRecordBufferFull(&job)) << "the dispatch thread has stopped";
}

// holdLogin keeps the scripted login blocked inside the call, and inLogin reports that the
// connection thread is stuck there.
TEST_F(HubThreadsTest, ALoginThatHangsBlocksNeitherTheDeviceListNorTheEventThread) {
    Hub();
    ScriptedDevice& slow = Add(1365);
    slow.holdLogin = true;
    hub->OnInitialUpdate();
    ASSERT_TRUE(Eventually([&] { return slow.inLogin.load(); }));
    // While the login waits, the operator's thread uses the list and device messages go on.
    auto others = std::async(std::launch::async, [&] {
        ScriptedDevice& added = Add(1366);
        const bool found =
            hub->Wiring().devices.FindDevice(1365) == &slow && hub->Wiring().devices.GetCount() == 2;
        // The payload "2" plus its padding makes four bytes; the channel it names is the one
        // checked as playing.
        hub->QueueDeviceMessage(1366, MSG_VIDEO_OPENED, "2\0\0", 4);
        return found && Eventually([&] { return view.Has("mark 1366 2 open"); }, 2s) &&
               added.Stored().IsChannelPlaying(2) == 1;
    });
    const bool done = others.wait_for(3s) == std::future_status::ready;
    // The login is released before any expectation is checked, so the hung thread is freed even
    // when the future timed out, and others.get() below can finish.
    slow.holdLogin = false;
    EXPECT_TRUE(done) << "the list or the event thread waited for the login";
    EXPECT_TRUE(others.get());
    EXPECT_TRUE(Eventually([&] { return slow.GetStatus() == DEVICE_STATUS_ONLINE; }));
    ASSERT_TRUE(hub->Cleanup());
}

TEST_F(HubThreadsTest, ShutDownStopsTheThreadsAndLogsEveryDeviceOut) {
    Hub();
    ScriptedDevice& a = Add(1360);
    ScriptedDevice& b = Add(1361);
    hub->OnInitialUpdate();
    ASSERT_TRUE(Eventually([&] { return a.IsLoggedIn() && b.IsLoggedIn(); }));
    // This message is queued just before Cleanup, and the queue must still be empty afterwards.
    hub->QueueDeviceMessage(1360, MSG_VIDEO_OPENED, "0\0\0", 4);
    ASSERT_TRUE(hub->Cleanup());
    EXPECT_TRUE(hub->Closing());
    EXPECT_EQ(hub->Wiring().devices.GetCount(), 0);
    EXPECT_EQ(hub->Messages().Size(), 0u);
    // Once Closing() is true, queueing is a no-op and the queue stays empty.
    hub->QueueDeviceMessage(1360, MSG_DEVICE_DISCONNECTED, nullptr, 0);
    EXPECT_EQ(hub->Messages().Size(), 0u) << "closed: device messages are dropped";
    EXPECT_EQ(hub->Wiring().tree, nullptr);
}

}  // namespace
