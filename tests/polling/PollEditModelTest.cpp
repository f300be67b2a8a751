// The polling settings page's model: entries added, updated and deleted, channels moved with
// "<<" and ">>", Auto Config, Apply, and what the page lists when it opens.
#include <gtest/gtest.h>

#include "liveview/polling/PollEditModel.h"

namespace {

using kv::PollEditModel;

class FakeSettingsHost : public kv::IPollSettingsHost {
public:
    std::shared_ptr<const PollList> CurrentPollList() override {
        return std::make_shared<const PollList>(list);
    }
    std::vector<kv::CandidateDevice> CandidateDevices() override { return devices; }
    void ApplyPollList(const PollList& applied) override {
        list = applied;
        ++applies;
    }
    void ShowMessage(const std::string& text, const std::string& caption, bool warning) override {
        messages.push_back(caption + (warning ? "!" : "") + ": " + text);
    }
    void FocusTimeEdit() override { ++focus; }

    PollList list;
    std::vector<kv::CandidateDevice> devices;
    std::vector<std::string> messages;
    int applies = 0;
    int focus = 0;
};

constexpr char kTimeText[] = "tips: parameter error,the time range is 5 and 999 second";
constexpr char kExists[] = "warning!: this video channel already exists!";

class PollEdit : public ::testing::Test {
protected:
    void SetUp() override {
        host_.devices = {{"DVR A", "00001234", {"a0", "a1", "a2", "a3"}},
                         {"NVR B", "00001235", {"b0", "b1", "b2", "b3", "b4", "b5"}}};
    }
    // Adds an entry through the fields and the button.
    void Add(PollEditModel& m, const std::string& name, const char* time, int modeIndex) {
        m.name = name;
        m.timeText = time;
        m.modeIndex = modeIndex;
        m.AddEntry();
    }
    static std::vector<std::string> ChannelKeys(const PollEditModel& m) {
        std::vector<std::string> out;
        for (const auto& r : m.ChannelRows())
            out.push_back(r.deviceNumber.substr(4) + ":" + std::to_string(r.channel));
        return out;
    }
    static std::vector<std::string> WindowKeys(const PollEditModel& m) {
        std::vector<std::string> out;
        for (const auto& r : m.WindowRows())
            out.push_back(r.deviceNumber.empty() ? "-" : r.deviceNumber.substr(4) + ":" + r.channel);
        return out;
    }
    // Checks the channel rows with these keys.
    static void Check(PollEditModel& m, const std::vector<std::string>& keys) {
        const auto all = ChannelKeys(m);
        for (std::size_t i = 0; i < all.size(); ++i)
            m.SetChannelChecked(static_cast<int>(i),
                                std::find(keys.begin(), keys.end(), all[i]) != keys.end());
    }
    static int RowOf(const PollEditModel& m, const std::string& key) {
        const auto all = ChannelKeys(m);
        return static_cast<int>(std::find(all.begin(), all.end(), key) - all.begin());
    }

    FakeSettingsHost host_;
};

TEST_F(PollEdit, OpeningWithAnEmptyListShowsTheFirstValues) {
    PollEditModel m(&host_, "roundrobin");
    m.Open();
    EXPECT_TRUE(m.EntryRows().empty());
    EXPECT_TRUE(m.WindowRows().empty());
    EXPECT_EQ(m.name, "roundrobin");
    EXPECT_EQ(m.timeText, "20");
    EXPECT_EQ(m.modeIndex, 0);
    EXPECT_EQ(ChannelKeys(m).size(), 10u);
    // Without the view nothing is listed and nothing applied.
    PollEditModel orphan(nullptr, "roundrobin");
    orphan.Open();
    orphan.Apply();
    EXPECT_TRUE(orphan.ChannelRows().empty());
}

TEST_F(PollEdit, TheModeTablesAndTheirEdges) {
    const std::pair<std::uint32_t, const char*> modes[] = {
        {1, "single"},          {4, "four screen"},        {6, "six screen"},
        {8, "eight screen"},    {9, "nine screen"},        {13, "thirteen screen"},
        {16, "sixteen screen"}, {36, "thirty six screen"}, {64, "sixty four screen"}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(PollEditModel::IndexToMode(i), modes[i].first);
        EXPECT_EQ(PollEditModel::ModeToIndex(modes[i].first), i);
        EXPECT_EQ(PollEditModel::ModeText(modes[i].first), modes[i].second);
    }
    EXPECT_EQ(PollEditModel::ModeToIndex(25), 0);
    EXPECT_EQ(PollEditModel::ModeText(25), "");
    EXPECT_EQ(PollEditModel::IndexToMode(9), 0u);
    EXPECT_EQ(PollEditModel::IndexToMode(-1), 0u);
}

TEST_F(PollEdit, AddChecksTheTimeRangeAndUniqueNames) {
    PollEditModel m(&host_, "roundrobin");
    m.Open();
    for (const char* t : {"4", "1000", "-5"}) {
        Add(m, "x", t, 0);
        EXPECT_EQ(host_.messages.back(), kTimeText) << t;
    }
    EXPECT_EQ(host_.focus, 3);
    EXPECT_TRUE(m.EntryRows().empty());
    Add(m, "roundrobin", "5", 1);
    Add(m, "last", "999", 6);
    ASSERT_EQ(m.EntryRows().size(), 2u);
    EXPECT_EQ(m.EntryRows()[0].dwell, "5");
    EXPECT_EQ(m.EntryRows()[0].modeText, "four screen");
    EXPECT_EQ(m.EntryRows()[1].modeText, "sixteen screen");
    // The new entry is shown, with its empty windows.
    EXPECT_EQ(m.SelectedEntry(), 1);
    EXPECT_EQ(m.WindowRows().size(), 16u);
    EXPECT_EQ(m.WindowRows()[15].id, "16");
    host_.messages.clear();
    Add(m, "roundrobin", "20", 0);
    EXPECT_EQ(host_.messages,
              std::vector<std::string>{"tips: you input round robin name already exists, please re-enter!"});
    Add(m, "Roundrobin", "20", 0);  // names compare case-sensitively
    EXPECT_EQ(m.EntryRows().size(), 3u);
    // A time that is no whole number: the prompt, and nothing else.
    host_.messages.clear();
    Add(m, "other", "2x", 0);
    EXPECT_EQ(host_.messages, std::vector<std::string>{std::string(": ") + PollEditModel::kIntegerPrompt});
    EXPECT_EQ(m.EntryRows().size(), 3u);
}

TEST_F(PollEdit, ChannelsGoIntoWindowsWithTheDoubleArrowAndComeBackWithTheOther) {
    PollEditModel m(&host_, "roundrobin");
    m.Open();
    Add(m, "e", "20", 1);  // four windows
    // Without checked rows: the selected channel into the first empty window.
    m.ClickChannel(RowOf(m, "1234:2"));
    m.AddChannels();
    EXPECT_EQ(WindowKeys(m), (std::vector<std::string>{"1234:2", "-", "-", "-"}));
    EXPECT_EQ(RowOf(m, "1234:2"), static_cast<int>(ChannelKeys(m).size()));  // gone from the list
    // Onto a window that shows a device: refused.
    m.ClickWindow(0);
    m.ClickChannel(RowOf(m, "1235:0"));
    m.AddChannels();
    EXPECT_EQ(host_.messages.back(), kExists);
    // Windows 1 and 3 (from 1) hold channels, 2 is empty: the first checked channel goes to
    // window 2 and the second replaces window 3's.
    m.ClickWindow(2);
    m.ClickChannel(RowOf(m, "1235:5"));
    m.AddChannels();
    EXPECT_EQ(WindowKeys(m), (std::vector<std::string>{"1234:2", "-", "1235:5", "-"}));
    Check(m, {"1235:0", "1235:1"});
    m.AddChannels();
    EXPECT_EQ(WindowKeys(m), (std::vector<std::string>{"1234:2", "1235:0", "1235:1", "-"}));
    EXPECT_EQ(RowOf(m, "1235:1"), static_cast<int>(ChannelKeys(m).size()));
    // The page itself holds them, with their names.
    const PollWindow& w = *m.Entries()[0].GetPage()->GetWindow(1);
    EXPECT_EQ(w.channel, 0);
    EXPECT_EQ(w.deviceName, "NVR B");
    EXPECT_EQ(w.channelName, "b0");
    // ">>" empties the window (its texts stay in the page) and lists the channel again.
    m.ClickWindow(1);
    m.RemoveChannel();
    EXPECT_EQ(WindowKeys(m), (std::vector<std::string>{"1234:2", "-", "1235:1", "-"}));
    EXPECT_EQ(m.Entries()[0].GetPage()->GetWindow(1)->channel, -1);
    EXPECT_EQ(m.Entries()[0].GetPage()->GetWindow(1)->channelName, "b0");
    EXPECT_EQ(ChannelKeys(m).back(), "1235:0");
    // ">>" on an empty window: nothing visible, no row.
    const auto rows = ChannelKeys(m).size();
    m.ClickWindow(3);
    m.RemoveChannel();
    EXPECT_EQ(ChannelKeys(m).size(), rows);
}

TEST_F(PollEdit, TheDoubleArrowTakesExactlyThePlacedRowsOffTheList) {
    // A hand-made file holds 1235:3 in two entries: deleting the first gives it back to the
    // channel list although the second still shows it.
    PollList list(2);
    for (CPoll& e : list) {
        e.SetDwell(20);
        e.SetMode(&e == &list[0] ? 1 : 4);
        e.AddPage(MakePollPage(e.GetMode()));
        e.GetPage()->SetWindow(0, 3, "00001235", "b3", "NVR B");
    }
    list[0].SetName("first");
    list[1].SetName("second");
    list[1].GetPage()->SetWindow(1, 0, "00001234", "a0", "DVR A");
    host_.list = list;
    PollEditModel m(&host_, "roundrobin");
    m.Open();
    m.DeleteEntry();  // "first": 1235:3 is listed again; "second" is shown
    m.ClickWindow(1);
    m.RemoveChannel();  // 1234:0 is listed again, after it
    Check(m, {"1235:3", "1234:0"});
    m.AddChannels();
    // 1235:3 was skipped (the page holds it) and stays listed and checked; 1234:0 was placed
    // in the first empty window and is gone from the list.
    EXPECT_EQ(WindowKeys(m), (std::vector<std::string>{"1235:3", "1234:0", "-", "-"}));
    EXPECT_LT(RowOf(m, "1235:3"), static_cast<int>(ChannelKeys(m).size()));
    EXPECT_TRUE(m.ChannelRows()[static_cast<std::size_t>(RowOf(m, "1235:3"))].checked);
    EXPECT_EQ(RowOf(m, "1234:0"), static_cast<int>(ChannelKeys(m).size()));
}

TEST_F(PollEdit, CheckedChannelsBeyondTheLastWindowStayAndNoEmptyWindowMeansNothing) {
    PollEditModel m(&host_, "roundrobin");
    m.Open();
    Add(m, "e", "20", 1);
    Check(m, {"1234:0", "1234:1", "1234:2", "1234:3", "1235:0"});
    m.AddChannels();
    EXPECT_EQ(WindowKeys(m), (std::vector<std::string>{"1234:0", "1234:1", "1234:2", "1234:3"}));
    EXPECT_EQ(ChannelKeys(m).front(), "1235:0");
    EXPECT_TRUE(m.ChannelRows().front().checked);
    const auto rows = ChannelKeys(m);
    m.AddChannels();
    EXPECT_EQ(ChannelKeys(m), rows);
}

TEST_F(PollEdit, UpdateKeepsOrGivesBackTheWindowsAndChecksNothing) {
    PollEditModel m(&host_, "roundrobin");
    m.Open();
    Add(m, "a", "20", 1);
    Check(m, {"1234:0", "1234:1"});
    m.AddChannels();
    Add(m, "b", "20", 0);
    m.ClickEntry(0);
    // Same mode: the windows stay; a time of 0 and another entry's name are taken.
    m.name = "b";
    m.timeText = "0";
    m.UpdateEntry();
    EXPECT_EQ(m.EntryRows()[0].name, "b");
    EXPECT_EQ(m.EntryRows()[0].dwell, "0");
    EXPECT_EQ(WindowKeys(m), (std::vector<std::string>{"1234:0", "1234:1", "-", "-"}));
    EXPECT_TRUE(host_.messages.empty());
    // Another mode: every channel goes back and the new page is empty.
    const auto before = ChannelKeys(m).size();
    m.modeIndex = 2;  // six windows
    m.UpdateEntry();
    EXPECT_EQ(ChannelKeys(m).size(), before + 2);
    m.ClickEntry(0);
    EXPECT_EQ(WindowKeys(m), std::vector<std::string>(6, "-"));
    EXPECT_EQ(m.EntryRows()[0].modeText, "six screen");
}

TEST_F(PollEdit, DeleteGivesTheChannelsBackAndChannelsInUseAreNotOffered) {
    PollList list(1);
    list[0].SetName("kept");
    list[0].SetMode(1);
    list[0].SetDwell(9);
    list[0].AddPage(MakePollPage(1));
    list[0].GetPage()->SetWindow(0, 4, "00001235", "b4", "NVR B");
    host_.list = list;
    PollEditModel m(&host_, "roundrobin");
    m.Open();
    ASSERT_EQ(m.EntryRows().size(), 1u);
    EXPECT_EQ(m.SelectedEntry(), 0);
    EXPECT_TRUE(m.WindowRows().empty());  // shown only once clicked
    EXPECT_EQ(RowOf(m, "1235:4"), static_cast<int>(ChannelKeys(m).size()));
    m.DeleteEntry();
    EXPECT_TRUE(m.EntryRows().empty());
    EXPECT_EQ(ChannelKeys(m).back(), "1235:4");
    // Deleting everything and applying leaves the view with an empty list.
    m.Apply();
    EXPECT_EQ(host_.applies, 1);
    EXPECT_TRUE(host_.list.empty());
}

TEST_F(PollEdit, AutoConfigMakesEntriesOfTheModeFromEveryChannel) {
    PollEditModel m(&host_, "roundrobin");
    m.Open();
    Add(m, "old", "20", 0);
    m.timeText = "30";
    m.modeIndex = 1;  // four windows; ten channels
    m.AutoConfig();
    const auto rows = m.EntryRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "0");
    EXPECT_EQ(rows[2].name, "2");
    EXPECT_EQ(rows[1].dwell, "30");
    EXPECT_EQ(rows[1].modeText, "four screen");
    m.ClickEntry(0);
    EXPECT_EQ(WindowKeys(m), (std::vector<std::string>{"1234:0", "1234:1", "1234:2", "1234:3"}));
    m.ClickEntry(2);
    EXPECT_EQ(WindowKeys(m), (std::vector<std::string>{"1235:4", "1235:5", "-", "-"}));
    EXPECT_TRUE(m.ChannelRows().empty());
    // Out of range: the message, nothing changes.
    m.timeText = "3";
    m.AutoConfig();
    EXPECT_EQ(host_.messages.back(), kTimeText);
    EXPECT_EQ(m.EntryRows().size(), 3u);
    // Apply hands the list over; the view's list changes only then.
    EXPECT_TRUE(host_.list.empty());
    m.timeText = "30";
    m.Apply();
    EXPECT_EQ(host_.list.size(), 3u);
}

TEST_F(PollEdit, ClicksSelectTheMatchingRowsAndTheMenuChecksAll) {
    PollEditModel m(&host_, "roundrobin");
    m.Open();
    Add(m, "e", "20", 1);
    Check(m, {"1235:1"});
    m.AddChannels();  // window 1: 1235:1
    m.ClickChannel(RowOf(m, "1235:0"));
    EXPECT_EQ(m.SelectedWindow(), -1);  // no window shows 1235:0
    m.ClickWindow(0);
    EXPECT_EQ(m.SelectedChannel(), RowOf(m, "1235:0"));  // the first row of that device
    m.CheckAll(true);
    EXPECT_TRUE(
        std::all_of(m.ChannelRows().begin(), m.ChannelRows().end(), [](auto& r) { return r.checked; }));
    m.CheckAll(false);
    EXPECT_TRUE(
        std::none_of(m.ChannelRows().begin(), m.ChannelRows().end(), [](auto& r) { return r.checked; }));
}

}  // namespace
