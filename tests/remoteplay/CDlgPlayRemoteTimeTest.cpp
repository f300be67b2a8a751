// The playback engine interface: what an engine inherits for every slot it leaves alone, the
// channel-checked handle table, the file callback and the search thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device/remoteplay/CDlgPlayRemoteTime.h"
#include "support/TestUtil.h"

namespace {

// An engine that overrides nothing but exposes the helpers engines build on.
class BareEngine : public CDlgPlayRemoteTime {
public:
    using CDlgPlayRemoteTime::ReportFoundFile;
    using CDlgPlayRemoteTime::SetPlaybackHandle;
    using CDlgPlayRemoteTime::StartSearchThread;
    using CDlgPlayRemoteTime::StopSearchThread;
    // Writes the base's session handle directly, so a test can set any value, including -1 and 0,
    // without going through Login.
    void SetSession(int session) { session_ = session; }
    // Sets the sound and pause flags directly, so a test can check that Stop clears both.
    void SetFlags(bool sound, bool paused) {
        soundOn_ = sound;
        paused_ = paused;
    }
};

// Records which channel Stop handed on.
class StopProbe : public BareEngine {
public:
    // Records the channel, then calls the base version, because the base StopPlayBack is what
    // clears sound and pause; leaving out that call would leave both flags set.
    void StopPlayBack(int channel) override {
        stopped.push_back(channel);
        BareEngine::StopPlayBack(channel);
    }
    std::vector<int> stopped;
};

// Filled by Collect, possibly from a search thread, while the test reads it, so every access takes
// the mutex.
struct Collected {
    std::mutex m;
    std::vector<_stRemoteFileInfo> records;
    std::vector<int> channels;
    std::vector<void*> users;
};

// The file callback under test: `user` is the Collected that SetFileCallback was given. It copies
// the record by value so the test can read it after the call, and it keeps the channel and user
// arguments apart from the record.
void Collect(const _stRemoteFileInfo* record, int channel, void* user) {
    auto* c = static_cast<Collected*>(user);
    std::lock_guard<std::mutex> l(c->m);
    c->records.push_back(*record);
    c->channels.push_back(channel);
    c->users.push_back(user);
}

// A callback that discards everything, used to show that a new callback replaces the old one.
void Other(const _stRemoteFileInfo*, int, void*) {}

// The name array is static so `name` still points at valid text after the function returns.
// nameField is sizeof name, which counts the terminating null. Start and end are one hour apart on
// the same day, which gives endTime = startTime + 3600 below.
CDlgPlayRemoteTime::FoundFile SampleFile() {
    static const char name[] = "ch02_0501.264";
    CDlgPlayRemoteTime::FoundFile f;
    f.name = name;
    f.nameField = sizeof name;
    f.channel = 2;
    f.recordType = 1;
    f.start = {2024, 5, 1, 0, 0, 0};
    f.end = {2024, 5, 1, 1, 0, 0};
    f.size = 4096;
    return f;
}

}  // namespace

// A bare engine answers with the base defaults. No session and no playback handle is held on any
// channel from 0 through 32.
TEST(CDlgPlayRemoteTimeBase, AbsentAnswers) {
    BareEngine e;
    EXPECT_EQ(e.SessionHandle(), -1);
    for (int ch = 0; ch <= 32; ++ch)
        ASSERT_EQ(e.PlaybackHandle(ch), -1) << ch;
    EXPECT_EQ(e.Login("u", "p", "10.0.0.1", 8000, "dev"), -1);  // the held session
    EXPECT_FALSE(e.LoginSucceeded());
    EXPECT_EQ(e.Logout(0), 0);
    // FindFile answers 1 without starting a search, so Searching stays false.
    EXPECT_EQ(e.FindFile(0, 3600, 1, 0), 1);
    EXPECT_EQ(e.DownloadByTime(0, 3600, 0, "/tmp/x"), 0);
    EXPECT_EQ(e.StopDownload(0), 0);
    EXPECT_EQ(e.CapturePicture(1, "/tmp/x.bmp"), 0);
    EXPECT_EQ(e.IsValid(), 1);
    EXPECT_EQ(e.GetOsdTime(1), 0);
    EXPECT_EQ(e.GetPlayPos(1), 0);
    EXPECT_EQ(e.GetDownloadPos(0), 0);
    EXPECT_FALSE(e.Searching());
    // The operations without effect leave every state as it was.
    e.PlayByTime(0, 3600, 1, 7);
    e.Slow(1);
    e.Fast(1);
    e.ToggleSound(1);
    e.ToggleSaveFile(1);
    e.PauseResume(1);
    e.SeekByTime(1800, 1, 50);
    e.BackupByTime();
    const std::uint32_t pair[2] = {5, 6};
    e.SetPair(pair, 0);
    EXPECT_EQ(e.PlaybackHandle(1), -1);
    EXPECT_FALSE(e.SoundOn());
    EXPECT_FALSE(e.Paused());
}

// A session handle of 0 counts as logged in; only -1 does not.
TEST(CDlgPlayRemoteTimeBase, LoginSucceededFollowsTheHeldSession) {
    // 0 is a session handle like any other; only -1 means none.
    const std::pair<int, bool> cases[] = {{-1, false}, {0, true}, {7, true}};
    for (const auto& [session, expected] : cases) {
        BareEngine e;
        e.SetSession(session);
        const CDlgPlayRemoteTime& base = e;
        EXPECT_EQ(base.LoginSucceeded(), expected) << session;
    }
}

TEST(CDlgPlayRemoteTimeBase, StopGoesThroughStopPlayBackWhichClearsSoundAndPause) {
    StopProbe e;
    e.SetFlags(true, true);
    e.Stop(4);
    EXPECT_EQ(e.stopped, std::vector<int>{4});
    EXPECT_FALSE(e.SoundOn());
    EXPECT_FALSE(e.Paused());
}

// Channels 0 through 32 are accepted, 33 entries in all; negative and larger values are refused.
TEST(CDlgPlayRemoteTimeBase, HandleTableTakesChannelsUpTo32Only) {
    BareEngine e;
    struct Case {
        int channel;
        bool accepted;
    };
    const Case cases[] = {{-1, false}, {0, true},   {1, true},    {31, true},
                          {32, true},  {33, false}, {255, false}, {1 << 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(CDlgPlayRemoteTime::IsValidChannel(c.channel), c.accepted);
        // A refused channel stores nothing, so its PlaybackHandle still reads -1.
        EXPECT_EQ(e.SetPlaybackHandle(c.channel, 100 + c.channel), c.accepted);
        EXPECT_EQ(e.PlaybackHandle(c.channel), c.accepted ? 100 + c.channel : -1);
    }
    // Channel 32 is an entry of its own, not a neighbour's.
    EXPECT_EQ(e.PlaybackHandle(31), 131);
    EXPECT_EQ(e.PlaybackHandle(32), 132);
}

TEST(CDlgPlayRemoteTimeBase, NullCallbackKeepsThePairSetBefore) {
    BareEngine e;
    Collected c;
    e.SetFileCallback(&Collect, &c);
    // Passing a null function is ignored, so both the old function and its user pointer stay in
    // place.
    e.SetFileCallback(nullptr, nullptr);
    ASSERT_TRUE(e.ReportFoundFile(SampleFile(), 2));
    ASSERT_EQ(c.users.size(), 1u);
    EXPECT_EQ(c.users[0], &c);
    // A new callback replaces both halves.
    e.SetFileCallback(&Other, nullptr);
    EXPECT_TRUE(e.ReportFoundFile(SampleFile(), 2));
    EXPECT_EQ(c.records.size(), 1u);
}

TEST(CDlgPlayRemoteTimeBase, FoundFilesBecomeRecordsOrAreSkipped) {
    // Setting TZ to UTC0 fixes the local-time conversion, so startTime is an exact epoch second:
    // 1714521600 for the sample's midnight start.
    kvtest::ScopedEnv zone("TZ", std::string("UTC0"));
    tzset();
    BareEngine e;
    // With no callback set, a found file is not delivered and the report answers false.
    EXPECT_FALSE(e.ReportFoundFile(SampleFile(), 2));  // no callback yet
    Collected c;
    e.SetFileCallback(&Collect, &c);
    // The callback gets 7, the channel argument given here, while the record keeps the file's own
    // channel, 2.
    ASSERT_TRUE(e.ReportFoundFile(SampleFile(), 7));
    ASSERT_EQ(c.records.size(), 1u);
    const _stRemoteFileInfo& r = c.records[0];
    EXPECT_EQ(std::string(r.fileName.data()), "ch02_0501.264");
    EXPECT_EQ(r.channel, 2);
    EXPECT_EQ(r.recordType, 1);
    EXPECT_EQ(r.startTime, 1714521600u);
    EXPECT_EQ(r.endTime, 1714521600u + 3600);
    EXPECT_EQ(r.fileSize, 4096u);
    EXPECT_EQ(c.channels[0], 7);

    // Each of these is refused and never reaches the callback: month 13, second 60, an end before
    // the start, and all-zero times.
    auto badMonth = SampleFile();
    badMonth.start.month = 13;
    auto badEnd = SampleFile();
    badEnd.end.second = 60;
    auto reversed = SampleFile();
    reversed.end = {2024, 4, 30, 23, 0, 0};
    auto empty = SampleFile();
    empty.start = {};
    empty.end = {};
    for (const auto& f : {badMonth, badEnd, reversed, empty})
        EXPECT_FALSE(e.ReportFoundFile(f, 7));
    EXPECT_EQ(c.records.size(), 1u);
    tzset();
}

// The body reports three files, then blocks until the test releases it or the engine cancels it.
// This keeps the first search running while the second start is tried.
TEST(CDlgPlayRemoteTimeBase, SearchThreadDeliversAndIsJoined) {
    Collected c;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    {
        BareEngine e;
        e.SetFileCallback(&Collect, &c);
        ASSERT_TRUE(e.StartSearchThread([&](const std::atomic<bool>& cancel) {
            for (int i = 0; i < 3; ++i)
                e.ReportFoundFile(SampleFile(), i);
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [&] { return release || cancel.load(); });
        }));
        EXPECT_TRUE(e.Searching());
        // One search at a time.
        EXPECT_FALSE(e.StartSearchThread([](const std::atomic<bool>&) {}));
        {
            std::lock_guard<std::mutex> l(m);
            release = true;
        }
        cv.notify_all();
        // The body has been released, so StopSearchThread joins a thread that is returning.
        e.StopSearchThread();
        EXPECT_FALSE(e.Searching());
        // Ended searches make room for the next one.
        ASSERT_TRUE(
            e.StartSearchThread([&](const std::atomic<bool>&) { e.ReportFoundFile(SampleFile(), 9); }));
        // The destructor waits for this second thread.
    }
    // Both threads have ended by now, so exactly 3 + 1 records were delivered, with the last one
    // on channel 9.
    std::lock_guard<std::mutex> l(c.m);
    ASSERT_EQ(c.channels.size(), 4u);
    EXPECT_EQ(c.channels.back(), 9);
}

TEST(CDlgPlayRemoteTimeBase, StopEndsASearchThatWaitsForCancel) {
    BareEngine e;
    std::atomic<bool> sawCancel{false};
    // This body returns only once cancel is set. StopSearchThread must therefore set the flag
    // before it joins, or the join would never finish.
    ASSERT_TRUE(e.StartSearchThread([&](const std::atomic<bool>& cancel) {
        while (!cancel)
            std::this_thread::yield();
        sawCancel = true;
    }));
    e.StopSearchThread();
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(e.Searching());
}
