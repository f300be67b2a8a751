// The remote playback dialog's rules: speed steps at their ends, the slider's time mapping,
// the record list's rows, the search span and the forms of folders and server addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/remoteplay/PlaybackRules.h"

namespace {

using namespace kv::remote;

// Presses from the start (step 1): the step each press sends, "-" where it sends nothing.
TEST(PlaybackRules, SpeedStepsStopAtTheirEnds) {
    struct Case {
        const char* presses;  // 'f' fast, 's' slow
        const char* sent;
        int last;
    };
    const Case cases[] = {
        {"ffff", "2 3 4 -", 4},
        {"ssssss", "0 -1 -2 -3 -4 -", -4},
        {"fffffs", "2 3 4 - - 3", 3},  // the step stays at the end, so one slow comes back
        {"ssssssf", "0 -1 -2 -3 -4 - -3", -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.presses);
        int step = 1;
        std::string sent;
        for (const char* p = c.presses; *p; ++p) {
            const SpeedChange ch = *p == 'f' ? FastStep(step) : SlowStep(step);
            step = ch.step;
            if (!sent.empty()) sent += ' ';
            sent += ch.send ? std::to_string(ch.step) : "-";
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(step, c.last);
    }
}

TEST(PlaybackRules, SliderMapsPercentToTimeAndBack) {
    // Times past 2038 need the 64-bit arithmetic: p x (end - begin) overflows 32 bits.
    const std::int64_t big = 4'000'000'000;
    struct Case {
        std::int64_t begin, end;
        int percent;
        std::int64_t time;
    };
    const Case cases[] = {
        {1000, 2000, 0, 1000},
        {1000, 2000, 100, 2000},
        {1000, 2000, 50, 1500},
        {1000, 1003, 50, 1001},  // truncated
        {1000, 2000, -5, 1000},
        {1000, 2000, 140, 2000},  // clamped
        {big, big + 86400, 25, big + 21600},
        {0, 100'000'000, 99, 99'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.begin << ".." << c.end << " at " << c.percent);
        EXPECT_EQ(SliderTime(c.begin, c.end, c.percent), c.time);
        if (c.percent >= 0 && c.percent <= 100 && (c.end - c.begin) % 100 == 0) {
            EXPECT_EQ(SliderPercent(c.begin, c.end, c.time), c.percent);
        }
    }
    EXPECT_EQ(SliderPercent(1000, 2000, 500), 0);
    EXPECT_EQ(SliderPercent(1000, 2000, 9999), 100);
    EXPECT_EQ(SliderPercent(1000, 1000, 1000), 0);  // an empty span does not divide by 0
}

TEST(PlaybackRules, RecordRowsAreOrderedOnceEachWithTheirTexts) {
    setenv("TZ", "UTC0", 1);
    tzset();
    auto rec = [](std::uint32_t start, std::uint32_t end, std::uint8_t type, std::uint32_t size) {
        _stRemoteFileInfo r;
        r.channel = 1;
        r.startTime = start;
        r.endTime = end;
        r.recordType = type;
        r.fileSize = size;
        return r;
    };
    // As a library thread may deliver them: out of order, one twice.
    const auto rows = BuildRecordRows({
        rec(1'700'003'600, 1'700'004'500, 1, 3 * 1048576 - 1),
        rec(1'700'000'000, 1'700'001'800, 0, 20 * 1048576),
        rec(1'700'003'600, 1'700'004'500, 1, 3 * 1048576 - 1), rec(1'700'002'000, 1'700'002'100, 9, 512),
        rec(1'700'002'000, 1'700'002'100, 6, 512),  // same span, another type: a row of its own
    }, 6);
    struct Want {
        const char *type, *start, *end, *size;
    };
    const Want want[] = {
        {"Timer Recording", "2023-11-14 22:13:20", "2023-11-14 22:43:20", "20M"},
        {"Manual recording", "2023-11-14 22:46:40", "2023-11-14 22:48:20", "0M"},
        {"unknown type", "2023-11-14 22:46:40", "2023-11-14 22:48:20", "0M"},
        {"detection alarm", "2023-11-14 23:13:20", "2023-11-14 23:28:20", "2M"},
    };
    ASSERT_EQ(rows.size(), std::size(want));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].type, want[i].type);
        EXPECT_EQ(rows[i].start, want[i].start);
        EXPECT_EQ(rows[i].end, want[i].end);
        EXPECT_EQ(rows[i].size, want[i].size);
    }
    EXPECT_EQ(rows[0].record.fileSize, 20u * 1048576);
    const std::pair<int, const char*> types[] = {
        {2, "sensor alarm"}, {3, "video loss linkage record"}, {4, "unknown type"}, {255, "unknown type"}};
    for (const auto& [type, text] : types)
        EXPECT_STREQ(EngineRecordTypeText(static_cast<std::uint8_t>(type)), text);
}

// Each family's code gets the text of the search choice that finds it: LangChi's bits, XiongMai's
// file types, the engines' numbers for the others (the maker's engine lists by those too).
TEST(PlaybackRules, ARecordTypeIsNamedByTheChoiceThatFindsItInItsFamily) {
    struct Case {
        int deviceType;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {2, 8, "Timer Recording"}, {2, 1, "Manual recording"}, {2, 2, "detection alarm"},
        {2, 4, "sensor alarm"},    {2, 0, "unknown type"},     {2, 0xFF, "unknown type"},
        {5, 3, "Timer Recording"}, {5, 4, "Manual recording"}, {5, 2, "detection alarm"},
        {5, 1, "sensor alarm"},    {5, 0, "unknown type"},     {6, 0, "Timer Recording"},
        {6, 6, "Manual recording"}, {3, 1, "detection alarm"}, {1, 3, "video loss linkage record"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(RecordTypeText(c.deviceType, static_cast<std::uint8_t>(c.code)), c.text)
            << "type " << c.deviceType << " code " << c.code;
}

TEST(PlaybackRules, SearchSpanFolderAndServerForms) {
    EXPECT_FALSE(SearchSpanProblem(100, 100));  // equal times are accepted
    EXPECT_FALSE(SearchSpanProblem(100, 101));
    EXPECT_EQ(SearchSpanProblem(101, 100).value_or(""), "Begin time cannot be later than end time!");
    // "all" covers every recording whatever the chosen times; "by time" the chosen span.
    const struct {
        int queryType;
        std::int64_t begin, end, wantBegin, wantEnd;
    } spans[] = {
        {kQueryAll, 1'700'000'000, 1'700'086'399, kAllRecordsBegin, kAllRecordsEnd},
        {kQueryAll, 100, 100, kAllRecordsBegin, kAllRecordsEnd},
        {kQueryByTime, 1'700'000'000, 1'700'086'399, 1'700'000'000, 1'700'086'399},
        {kQueryByTime, 100, 100, 100, 100},
    };
    for (const auto& c : spans) {
        const SearchSpan span = QuerySpan(c.queryType, c.begin, c.end);
        EXPECT_EQ(span.begin, c.wantBegin) << c.queryType << " " << c.begin;
        EXPECT_EQ(span.end, c.wantEnd) << c.queryType << " " << c.begin;
    }

    const std::pair<const char*, const char*> folders[] = {
        {"C:\\Clips", "C:/Clips/"}, {"/home/op/clips/", "/home/op/clips/"}, {"/tmp", "/tmp/"}, {"", ""}};
    for (const auto& [in, out] : folders)
        EXPECT_EQ(DownloadFolderText(in), out) << in;

    // Two devices on one address give one server; an address that begins with another is a
    // server of its own.
    EXPECT_EQ(ServerAddresses({"127.0.0.1", "127.0.0.11", "127.0.0.1", "10.0.0.5"}),
              (std::vector<std::string>{"127.0.0.1", "127.0.0.11", "10.0.0.5"}));
}


// A playback whose pictures stopped: at its record's end by the last picture's time where the
// engine tells it (an engine's 100 also stands for a broken transfer), else by the percent.
TEST(PlaybackRules, APlaybackReachedItsEndByItsLastPictureElseByThePercent) {
    constexpr std::int64_t end = 1'700'001'800;
    const struct {
        std::optional<std::int64_t> lastPictureMs;
        int percent;
        bool ended;
    } cases[] = {
        {(end - 1) * 1000 + 960, 100, true},
        {(end - kEndSlackSeconds) * 1000, 100, true},
        {(end - kEndSlackSeconds - 1) * 1000 + 999, 100, false},
        {(end - 1500) * 1000, 100, false},  // the device dropped early: the engine said 100
        {(end - 1) * 1000, 40, true},
        {std::nullopt, 99, true},
        {std::nullopt, 100, true},
        {std::nullopt, 98, false},
        {std::nullopt, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaybackReachedEnd(c.lastPictureMs, end, c.percent), c.ended)
            << c.lastPictureMs.value_or(-1) << " " << c.percent;
}

}  // namespace
