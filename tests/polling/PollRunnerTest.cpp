// The polling runner: which channel sits in which window at each tick, pause and resume, the
// stop that gives the grid back its layout, page and channels, and the threads on a manual
// clock (with a device that does not answer).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakeGrid.h"
#include "device/families/AllFamilies.h"
#include "liveview/polling/PollRunner.h"
#include "support/FamilyAnswers.h"

namespace {

using namespace std::chrono_literals;
using kv::PollRunner;

// An entry of `mode` whose windows hold the given (device number, channel) pairs.
CPoll Entry(const std::string& name, std::uint32_t mode, std::uint32_t dwell,
            std::vector<std::pair<std::string, int>> windows) {
    CPoll e;
    e.SetName(name);
    e.SetMode(mode);
    e.SetDwell(dwell);
    e.AddPage(MakePollPage(mode));
    for (std::size_t i = 0; i < windows.size(); ++i)
        e.GetPage()->SetWindow(static_cast<int>(i), windows[i].second, windows[i].first, "", "");
    return e;
}

class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        kv::RegisterAllFamilies();  // the hidden main stream is a family's
        a_ = &grid_.AddDevice("A", 1234, "00001234");
        b_ = &grid_.AddDevice("B", 1235, "00001235");
        // The grid before the round: sixteen windows, second page, four channels placed.
        grid_.mode = 16;
        grid_.page = 1;
        grid_.Place(0, a_, 0);
        grid_.Place(1, a_, 1);
        grid_.Place(5, b_, 2);
        grid_.Place(127, b_, 3);
        a_->Stored().SetManualRecording(1, 1);
        // X: four windows for 5 s (A:2, B:0, an empty window, a device nobody has);
        // Y: one window for 7 s (B:1).
        list_.push_back(Entry("X", 4, 5, {{"00001234", 2}, {"00001235", 0}, {"", -1}, {"99999999", 1}}));
        list_.push_back(Entry("Y", 1, 7, {{"00001235", 1}}));
        journal_.Clear();
    }
    std::string Windows(int n) const {
        std::string out;
        for (int w = 0; w < n; ++w)
            out += (w ? " " : "") + grid_.Shows(w);
        return out;
    }
    std::vector<std::string> Starts() const {
        std::vector<std::string> out;
        for (const auto& line : journal_.Lines())
            if (line.find(".Start(") != std::string::npos) out.push_back(line);
        return out;
    }

    kvtest::Journal journal_;
    kvtest::FakeGrid grid_{journal_};
    kvtest::ScriptedDevice* a_ = nullptr;
    kvtest::ScriptedDevice* b_ = nullptr;
    PollList list_;
    kv::PollOptions stepped_{.threads = false};
};

TEST_F(Runner, OneEntryIsNoRound) {
    PollRunner runner(grid_, kv::Clock::System(), stepped_);
    list_.pop_back();
    runner.SetList(list_);
    runner.StartPolling();
    EXPECT_EQ(journal_.Take(), std::vector<std::string>{"box tips: need two poll item"});
    EXPECT_FALSE(runner.PollingRuns());
    EXPECT_FALSE(grid_.pollingFlag);
    EXPECT_EQ(runner.Tick(), PollRunner::TickResult::kEnd);
    EXPECT_EQ(Windows(2), "A:0 A:1");
}

TEST_F(Runner, EachEntryStaysForItsDwellTickByTick) {
    PollRunner runner(grid_, kv::Clock::System(), stepped_);
    runner.SetList(list_);
    runner.StartPolling();
    EXPECT_TRUE(runner.PollingRuns());
    EXPECT_TRUE(grid_.pollingFlag);
    EXPECT_TRUE(runner.PollThreadRunning());
    // Start detached every window's video without stopping it, and took the record marks.
    const auto detached = journal_.Take();
    EXPECT_NE(std::find(detached.begin(), detached.end(), "A.Change(1,0,0)"), detached.end());
    EXPECT_NE(std::find(detached.begin(), detached.end(), "B.Hide(3)"), detached.end());
    EXPECT_NE(std::find(detached.begin(), detached.end(), "tree 1234:0 closed"), detached.end());
    EXPECT_EQ(
        std::count_if(detached.begin(), detached.end(), [](auto& l) { return l.find("Stop") != l.npos; }), 0);
    EXPECT_EQ(grid_.marks[1], "m--");

    // Tick by tick: the entry on screen, the layout and windows 0 to 3.
    struct Row {
        int tick;
        const char* entry;
        int layout;
        const char* windows;
    };
    const Row rows[] = {
        {1, "X", 4, "A:2 B:0 - -"},  {4, "X", 4, "A:2 B:0 - -"},  {5, "Y", 1, "B:1 B:0 - -"},
        {11, "Y", 1, "B:1 B:0 - -"}, {12, "X", 4, "A:2 B:0 - -"}, {16, "X", 4, "A:2 B:0 - -"},
        {17, "Y", 1, "B:1 B:0 - -"},
    };
    int tick = 0;
    for (const Row& r : rows) {
        while (tick < r.tick) {
            ASSERT_EQ(runner.Tick(), PollRunner::TickResult::kTicked);
            ++tick;
        }
        EXPECT_EQ(runner.CurrentEntryName(), r.entry) << "tick " << tick;
        EXPECT_EQ(grid_.mode, r.layout) << "tick " << tick;
        EXPECT_EQ(Windows(4), r.windows) << "tick " << tick;
        EXPECT_EQ(grid_.page, 0) << "tick " << tick;
    }
    // The first tick opened X into the windows' own surfaces on the main stream and marked it.
    EXPECT_EQ(runner.CurrentEntryName(), "Y");
}

TEST_F(Runner, OpeningAnEntryStartsItsChannelsAndSkipsWhatCannotBeShown) {
    b_->SetStatus(DEVICE_STATUS_OFFLINE);
    PollRunner runner(grid_, kv::Clock::System(), stepped_);
    runner.SetList(list_);
    runner.StartPolling();
    journal_.Clear();
    runner.Tick();
    const auto lines = journal_.Take();
    // Windows 0 and 1 held A:0 and A:1: detached again and marked closed in the group tab
    // first; then X opens: A:2 in window 0 (surface 1000), B is offline (window 1 keeps A:1).
    const std::vector<std::string> want = {
        "group X 1234:0 off", "A.Change(0,0,0)",   "A.Hide(0)",       "group X 1234:1 off",
        "A.Change(1,0,0)",    "A.Hide(1)",         "layout 4 page 0", "A.Start(2,1000,0,0)",
        "A.Change(2,1000,0)", "group X 1234:2 on",
    };
    EXPECT_EQ(lines, want);
    EXPECT_EQ(Windows(2), "A:2 A:1");
    EXPECT_EQ(a_->Stored().IsChannelPlaying(2), 1);
    // A channel that does not open leaves its window named but not playing.
    b_->SetStatus(DEVICE_STATUS_ONLINE);
    b_->SetResult("Start", 0);
    for (int t = 0; t < 4; ++t)
        runner.Tick();  // Y opens at the fifth tick
    EXPECT_EQ(runner.CurrentEntryName(), "Y");
    EXPECT_EQ(grid_.Shows(0), "B:1");
    EXPECT_EQ(b_->Stored().IsChannelPlaying(1), 0);
    EXPECT_TRUE(journal_.With("group Y").empty());
}

TEST_F(Runner, APauseFreezesTheCountdownAndStartResumesWithoutReopening) {
    PollRunner runner(grid_, kv::Clock::System(), stepped_);
    runner.SetList(list_);
    runner.StartPolling();
    runner.Tick();
    runner.Tick();
    EXPECT_EQ(runner.Countdown(), 3);
    runner.PausePolling();
    journal_.Clear();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(runner.Tick(), PollRunner::TickResult::kPaused);
    EXPECT_EQ(runner.Countdown(), 3);
    EXPECT_TRUE(runner.PollThreadRunning());  // the page commands stay refused while paused
    runner.StartPolling();                    // a resume
    EXPECT_TRUE(journal_.Lines().empty());
    runner.Tick();
    runner.Tick();
    EXPECT_EQ(runner.CurrentEntryName(), "X");
    runner.Tick();
    EXPECT_EQ(runner.CurrentEntryName(), "Y");
    EXPECT_TRUE(Starts() == std::vector<std::string>{"B.Start(1,1000,0,0)"});
}

TEST_F(Runner, StopGivesTheGridBackItsLayoutPageAndChannels) {
    a_->SetSoftVersion("46");    // an old device: reopened with the title flag, on its stream kind
    b_->Stored().SetChannelStream(3, 1);  // B's window 127 was on the sub stream: B also gets its main stream
    PollRunner runner(grid_, kv::Clock::System(), stepped_);
    runner.SetList(list_);
    grid_.windows.SetShowTitle(true);
    runner.StartPolling();
    for (int t = 0; t < 6; ++t)
        runner.Tick();
    runner.PausePolling();
    journal_.Clear();
    runner.StopPolling();
    EXPECT_FALSE(runner.PollingRuns());
    EXPECT_FALSE(runner.RoundActive());
    EXPECT_FALSE(runner.PollThreadRunning());
    EXPECT_FALSE(grid_.pollingFlag);
    EXPECT_EQ(grid_.mode, 16);
    EXPECT_EQ(grid_.page, 1);
    // Every window as before the round.
    for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w) {
        const char* want = w == 0 ? "A:0" : w == 1 ? "A:1" : w == 5 ? "B:2" : w == 127 ? "B:3" : "-";
        EXPECT_EQ(grid_.Shows(w), want) << "window " << w;
    }
    // Every stream of the round stopped (every channel of both devices), then the four opened.
    EXPECT_EQ(journal_.With("A.Stop").size(), 4u);
    EXPECT_EQ(journal_.With("B.Stop").size(), 4u);
    EXPECT_EQ(Starts(),
              (std::vector<std::string>{"A.Start(0,1000,1,0)", "A.Start(1,1001,1,0)", "B.Start(2,1005,1,0)",
                                        "B.Start(3,1127,1,1)", "B.Start(3,0,1,0)"}));
    EXPECT_EQ(journal_.With("group rebuilt").size(), 1u);
    EXPECT_EQ(journal_.With("tree 1235:3 open").size(), 1u);
    EXPECT_EQ(b_->Stored().GetChannelStream(3), 1);
    EXPECT_EQ(a_->Stored().IsChannelPlaying(0), 1);
    EXPECT_EQ(a_->Stored().IsChannelPlaying(2), 0);  // X's channel, stopped
    EXPECT_EQ(grid_.marks[1], "m--");
    // A second stop does nothing; the next start is a new round from the first entry.
    journal_.Clear();
    runner.StopPolling();
    EXPECT_TRUE(journal_.Lines().empty());
    runner.StartPolling();
    runner.Tick();
    EXPECT_EQ(runner.CurrentEntryName(), "X");
}

// A recording whose data reaches no file (its drive full) shows no mark where the round marks
// windows (at start, when an entry opens, at the stop), while the device's flag stays on; the
// others of the channel keep theirs. Once its data reaches a file, the next marking shows it.
TEST_F(Runner, ARecordingThatWritesNothingShowsNoMarkUntilItWritesAgain) {
    const int a = a_->GetDeviceId();
    a_->Stored().SetPlanRecording(2, 1);
    a_->Stored().SetAlarmRecording(2, 1);
    grid_.recording.SetWritesNothing(a, 1, RECORD_MARK_MANUAL, true);
    grid_.recording.SetWritesNothing(a, 2, RECORD_MARK_ALARM, true);
    PollRunner runner(grid_, kv::Clock::System(), stepped_);
    runner.SetList(list_);
    grid_.marks[1] = "mta";
    runner.StartPolling();
    EXPECT_EQ(grid_.marks[1], "---") << "start: A:1's manual recording writes nothing";
    runner.Tick();
    ASSERT_EQ(grid_.Shows(0), "A:2");
    EXPECT_EQ(grid_.marks[0], "-t-") << "X opened: A:2's alarm recording writes nothing";

    grid_.recording.SetWritesNothing(a, 2, RECORD_MARK_ALARM, false);
    for (int t = 1; t < 12; ++t)
        runner.Tick();  // Y at the fifth tick, X again at the twelfth
    ASSERT_EQ(runner.CurrentEntryName(), "X");
    ASSERT_EQ(grid_.Shows(0), "A:2");
    EXPECT_EQ(grid_.marks[0], "-ta") << "X opened again while A:2's alarm recording writes";

    runner.StopPolling();
    ASSERT_EQ(grid_.Shows(1), "A:1");
    EXPECT_EQ(grid_.marks[1], "---") << "stop: A:1's manual recording still writes nothing";
    grid_.recording.SetWritesNothing(a, 1, RECORD_MARK_MANUAL, false);
    runner.StartPolling();
    EXPECT_EQ(grid_.marks[1], "m--") << "the next start: A:1's manual recording writes";
    EXPECT_EQ(a_->Stored().IsManualRecording(1), 1);
    EXPECT_EQ(a_->Stored().IsAlarmRecording(2), 1);
}

// Streams held outside the grid (a map pane has A:0 from window 0, a page preview A:2, which
// no window shows and which entry X polls): the round neither detaches, opens, moves nor stops
// them; X's window names A:2 without opening it, and the stop gives window 0 its slot back while
// both streams stay with their holders.
TEST_F(Runner, StreamsHeldElsewhereStayWithTheirHoldersThroughTheRoundAndItsStop) {
    const int a = a_->GetDeviceId();
    grid_.windows.TakeStream(a, 0, "map pane", 77);
    grid_.windows.TakeStream(a, 2, "page preview", 88);
    a_->Stored().SetChannelPlaying(0, 1);
    a_->Stored().SetChannelPlaying(2, 1);
    PollRunner runner(grid_, kv::Clock::System(), stepped_);
    runner.SetList(list_);
    runner.StartPolling();
    runner.Tick();
    EXPECT_EQ(runner.CurrentEntryName(), "X");
    EXPECT_EQ(grid_.Shows(0), "A:2") << "the held channel is named in its window";
    for (int t = 0; t < 5; ++t)
        runner.Tick();
    EXPECT_EQ(runner.CurrentEntryName(), "Y");
    runner.StopPolling();
    EXPECT_EQ(grid_.Shows(0), "A:0");
    EXPECT_EQ(grid_.Shows(1), "A:1");
    for (const std::string& line : journal_.With("A."))
        for (const char* held : {"(0,", "(0)", "(2,", "(2)"})
            EXPECT_EQ(line.find(held), std::string::npos) << "the round touched a held stream: " << line;
    EXPECT_EQ(a_->Stored().IsChannelPlaying(0), 1);
    EXPECT_EQ(a_->Stored().IsChannelPlaying(2), 1);
    ASSERT_TRUE(grid_.windows.Holder(a, 0));
    EXPECT_EQ(grid_.windows.Holder(a, 0)->surface, 77u);
    ASSERT_TRUE(grid_.windows.Holder(a, 2));
    // The stream not held went through the round as before.
    EXPECT_FALSE(journal_.With("A.Start(1,").empty());
}

TEST_F(Runner, AWindowWhoseDeviceWasDeletedStaysEmptyAfterTheRound) {
    PollRunner runner(grid_, kv::Clock::System(), stepped_);
    runner.SetList(list_);
    runner.StartPolling();
    runner.Tick();
    // B goes away during the round (its windows are emptied first, as the device tree does).
    for (int w : {1, 5, 127})
        grid_.windows.Clear(w);
    grid_.devices.RemoveDeviceById(1235);
    b_ = nullptr;
    for (int t = 0; t < 5; ++t)
        runner.Tick();  // Y names a device that is gone: window 0 keeps A:2
    EXPECT_EQ(grid_.Shows(0), "A:2");
    runner.StopPolling();
    EXPECT_EQ(grid_.Shows(0), "A:0");
    EXPECT_EQ(grid_.Shows(5), "-");
    EXPECT_EQ(grid_.Shows(127), "-");
}

TEST_F(Runner, AThirtySixWindowPageIsShownInOneWindowAcrossWindows0To35) {
    CPoll big = Entry("big", 36, 5, {});
    for (int w = 0; w < 36; ++w)
        big.GetPage()->SetWindow(w, w % 4, w % 2 ? "00001235" : "00001234", "", "");
    list_[0] = big;
    PollRunner runner(grid_, kv::Clock::System(), stepped_);
    runner.SetList(list_);
    runner.StartPolling();
    runner.Tick();
    EXPECT_EQ(grid_.mode, 1);
    EXPECT_EQ(grid_.Shows(35), "B:3");
    EXPECT_EQ(journal_.With("B.Start(3,1035,0,0)").size(), 1u);
}

TEST_F(Runner, ARoundWalksTheListItStartedWithWhileANewOneIsApplied) {
    PollRunner runner(grid_, kv::Clock::System(), stepped_);
    runner.SetList(list_);
    runner.StartPolling();
    runner.Tick();
    // The settings page applies a list of three other entries mid-round.
    PollList applied = {Entry("P", 1, 5, {{"00001234", 3}}), Entry("Q", 1, 5, {}), Entry("R", 1, 5, {})};
    runner.SetList(applied);
    for (int t = 0; t < 4; ++t)
        runner.Tick();
    EXPECT_EQ(runner.CurrentEntryName(), "Y");
    EXPECT_EQ(runner.List()->size(), 3u);
    runner.StopPolling();
    runner.StartPolling();
    runner.Tick();
    EXPECT_EQ(runner.CurrentEntryName(), "P");
    EXPECT_EQ(grid_.Shows(0), "A:3");
}

// --- On the runner's own threads ---

class RunnerThreads : public Runner {
protected:
    // Lets the poll thread finish its tick number `ticks` and park on the clock again.
    bool Parked(PollRunner& runner, int ticks) {
        return kvtest::Eventually([&] { return runner.TicksDone() >= ticks && clock_.Waiters() >= 1; });
    }
    kv::ManualClock clock_;
};

TEST_F(RunnerThreads, TheRoundTicksOnTheClockPausesWithoutSpinningAndStops) {
    PollRunner runner(grid_, clock_);
    runner.SetList(list_);
    runner.StartPolling();
    ASSERT_TRUE(Parked(runner, 1));  // the first tick opens X at once
    EXPECT_EQ(grid_.mode, 4);
    for (int tick = 2; tick <= 5; ++tick) {
        EXPECT_EQ(runner.CurrentEntryName(), "X");
        clock_.Advance(1000ms);
        ASSERT_TRUE(Parked(runner, tick));
    }
    EXPECT_EQ(runner.CurrentEntryName(), "Y");  // four seconds after the start
    EXPECT_EQ(grid_.mode, 1);
    // Paused: time passes and nothing changes; the thread sleeps until it is resumed.
    runner.PausePolling();
    clock_.Advance(1000ms);
    ASSERT_TRUE(Parked(runner, 6));  // the tick that finds the pause
    const int countdown = runner.Countdown();
    for (int s = 0; s < 30; ++s)
        clock_.Advance(1000ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(runner.TicksDone(), 6);
    EXPECT_EQ(runner.Countdown(), countdown);
    runner.StartPolling();
    ASSERT_TRUE(Parked(runner, 7));
    EXPECT_EQ(runner.Countdown(), countdown - 1);
    // Stop: the stop thread ends the poll thread and restores the grid.
    runner.StopPolling();
    ASSERT_TRUE(runner.WaitPollStopThread());
    EXPECT_FALSE(runner.RoundActive());
    EXPECT_EQ(grid_.mode, 16);
    EXPECT_EQ(Windows(2), "A:0 A:1");
    EXPECT_TRUE(kvtest::Eventually([&] { return runner.ThreadsEnded(); }));
}

TEST_F(RunnerThreads, AStopIsNotHeldUpByADeviceThatDoesNotAnswer) {
    kvtest::ScriptedDevice& c = grid_.AddDevice("C", 1236, "00001236");
    list_[0] = Entry("X", 4, 5, {{"00001234", 2}, {"00001236", 0}, {"00001235", 1}});
    kv::PollOptions options;
    options.pollThreadStop = 100ms;
    PollRunner runner(grid_, clock_, options);
    runner.SetList(list_);
    c.HoldStarts(true);
    runner.StartPolling();
    ASSERT_TRUE(kvtest::Eventually([&] { return c.HeldStarts() == 1; }));  // opening C:0 hangs
    // The poll lock is free meanwhile: the state reads, a pause and a new list go through.
    EXPECT_EQ(runner.CurrentEntryName(), "X");
    runner.PausePolling();
    runner.SetList(list_);
    runner.StartPolling();  // only a resume
    // The stop gives up on the poll thread after its wait and restores the grid anyway.
    runner.StopPolling();
    ASSERT_TRUE(runner.WaitPollStopThread());
    EXPECT_FALSE(runner.RoundActive());
    EXPECT_EQ(grid_.mode, 16);
    EXPECT_EQ(Windows(2), "A:0 A:1");
    EXPECT_FALSE(runner.ThreadsEnded());  // the poll thread still waits for its device
    c.HoldStarts(false);
    ASSERT_TRUE(kvtest::Eventually([&] { return runner.ThreadsEnded(); }));
    // Its late stream is stopped, it draws nowhere, and nothing more was opened.
    EXPECT_EQ(journal_.With("C.Stop(0)").size(), 2u);  // the stop thread's, then its own
    EXPECT_TRUE(journal_.With("C.Change(0,1001").empty());
    EXPECT_TRUE(journal_.With("B.Start(1,1002").empty());
    EXPECT_EQ(Windows(2), "A:0 A:1");
}

// A round's end reopens a sub stream; the families that keep a hidden main stream get it too,
// on the LAN only.
class RunnerFamilies : public ::testing::TestWithParam<kvtest::FamilyAnswers> {};

TEST_P(RunnerFamilies, RestoringASubStreamAddsTheHiddenMainStreamOfTheFamiliesThatKeepOne) {
    kv::RegisterAllFamilies();
    const auto& f = GetParam();
    for (const int netMode : {0, 1}) {
        kvtest::Journal journal;
        kvtest::FakeGrid grid{journal};
        auto& d = grid.AddDevice("D", 1234, "00001234", 4, f.type);
        d.Stored().SetLoginNetMode(netMode);
        d.Stored().SetChannelStream(3, 1);
        grid.Place(2, &d, 3);
        PollRunner runner(grid, kv::Clock::System(), {.threads = false});
        runner.SetList({Entry("X", 1, 5, {{"00001234", 0}}), Entry("Y", 1, 5, {{"00001234", 1}})});
        runner.StartPolling();
        runner.Tick();
        journal.Clear();
        runner.StopPolling();
        std::vector<std::string> starts;
        for (const auto& line : journal.Lines())
            if (line.find(".Start(") != std::string::npos) starts.push_back(line);
        std::vector<std::string> expected{"D.Start(3,1002,1,1)"};
        if (f.hiddenMainStream && netMode == 0) expected.push_back("D.Start(3,0,1,0)");
        EXPECT_EQ(starts, expected) << "net mode " << netMode;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RunnerFamilies, ::testing::ValuesIn(kvtest::kFamilyAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
