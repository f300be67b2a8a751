/*
 * Drives the debug log through InitLog, WriteLog, kv::LogLine and kv::CloseDebugLog against a
 * temporary home, then reads back the files under its "log" folder. Helper functions check each
 * line's 25-byte time stamp head, each file's name pattern and the order of the files. With them
 * the tests can assert which file a line went to, how large a file grew before a roll-over and
 * where the roll mark sits. They also assert that no line is cut mid-character, lost, or mixed
 * with another thread's line. The fixture closes the log and drops the sink after every test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "program/DebugLog.h"
#include "support/TestUtil.h"

namespace fs = std::filesystem;

namespace {

// Matches `text` against a pattern in which '#' stands for one decimal digit. (No std::regex:
// GCC 12 warns inside it in the sanitizer builds.)
bool MatchDigits(std::string_view text, std::string_view pattern) {
    // A length mismatch fails first, so each '#' matches exactly one character and a pattern never
    // matches a mere prefix.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == '#' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
    }
    return true;
}

// The head is 25 characters: date, blank, time with milliseconds, blank, tab. The roll-over and
// truncation tests count on this 25.
constexpr std::string_view kHead = "####/##/## ##:##:##:### \t";

// One log line: the time stamp head, then exactly `message`.
bool IsLine(std::string_view line, std::string_view message) {
    // The whole line must be head plus message, so an extra character anywhere, or a second line,
    // fails.
    return line.size() == kHead.size() + message.size() && MatchDigits(line.substr(0, kHead.size()), kHead) &&
           line.substr(kHead.size()) == message;
}

// "log_<prefix>" + 14 digits + optional "_<n>" + ".txt".
bool IsFileName(const std::string& name, const std::string& prefix) {
    const std::string head = "log_" + prefix;
    if (!name.starts_with(head) || !name.ends_with(".txt")) return false;
    // Drops the head and the 4 bytes of ".txt", leaving the 14 digits and any "_<n>".
    const std::string rest = name.substr(head.size(), name.size() - head.size() - 4);
    if (rest.size() < 14 || !MatchDigits(rest.substr(0, 14), "##############")) return false;
    if (rest.size() == 14) return true;
    // The size > 15 check demands at least one digit after '_', so a bare trailing underscore is
    // rejected.
    return rest[14] == '_' && rest.size() > 15 &&
           rest.find_first_not_of("0123456789", 15) == std::string::npos;
}

// Log files of a folder, oldest first (names carry the start time, then the collision counter).
std::vector<fs::path> LogFiles(const fs::path& home) {
    std::vector<fs::path> files;
    if (!fs::exists(home / "log")) return files;
    for (const auto& e : fs::directory_iterator(home / "log"))
        files.push_back(e.path());
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        auto key = [](const fs::path& p) {
            const std::string s = p.stem().string();
            // The search starts at 4 to skip the underscore of "log_". The name and stamp then
            // compare as text and the counter as a number, so "_10" sorts after "_2". A stem
            // without a counter gets 0 and sorts before "_1".
            const auto us = s.find('_', 4);
            const int counter = us == std::string::npos ? 0 : std::stoi(s.substr(us + 1));
            return std::make_pair(s.substr(0, us), counter);
        };
        return key(a) < key(b);
    });
    return files;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Each piece keeps its '\n', so tests can compare lengths with kLogLineMax and demand the
    // newline. A final piece without one is still kept, and empty text gives no lines.
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, nl - start + 1));
        start = nl + 1;
    }
    return out;
}

class DebugLogTest : public ::testing::Test {
protected:
    // Closing the log and dropping the sink keeps one test's open file or sink from receiving the
    // next test's lines.
    void TearDown() override {
        kv::CloseDebugLog();
        kv::SetLogSink(nullptr);
    }
    void Init(int limit) { InitLog("Kelvane", limit, home.str().c_str()); }

    kvtest::TempDir home;
};

TEST_F(DebugLogTest, FirstLineCreatesLogFolderAndNamedFileWithExactLineFormat) {
    ASSERT_FALSE(fs::exists(home / "log"));
    Init(kDefaultLogSizeLimit);
    WriteLog("record index opened: %s (%d)\n", "Orvik.db", 0);
    WriteLog("second\n");

    const auto files = LogFiles(home.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(IsFileName(files[0].filename().string(), "Kelvane")) << files[0];
    EXPECT_EQ(kv::DebugLogFilePath(), files[0].string());

    const std::string text = kvtest::ReadFile(files[0]);
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_TRUE(IsLine(lines[0], "record index opened: Orvik.db (0)\n")) << lines[0];
    EXPECT_TRUE(IsLine(lines[1], "second\n")) << lines[1];

    // The name's time stamp is the start time, written like the line's date and time.
    const std::string stamp = files[0].stem().string().substr(std::string("log_Kelvane").size(), 14);
    // Picks the digits out of the first line at offsets 0, 5, 8, 11, 14 and 17. Both strings then
    // have 14 digits in the same order, so comparing them as text compares the times.
    const std::string lineStamp = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) +
                                  text.substr(11, 2) + text.substr(14, 2) + text.substr(17, 2);
    EXPECT_LE(stamp, lineStamp);
}

TEST_F(DebugLogTest, WithoutFolderTheFilesGoUnderTheProgramFolder) {
    // Resetting the directory cache before and after makes the program folder follow KELVANE_HOME
    // here and nowhere else.
    kvtest::ScopedEnv env("KELVANE_HOME", home.str());
    kv::ResetAppDirectoryCache();
    InitLog("Player", kDefaultLogSizeLimit, nullptr);
    WriteLog("hello\n");
    kv::CloseDebugLog();
    const auto files = LogFiles(home.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(IsFileName(files[0].filename().string(), "Player")) << files[0];
    // The length equals "log_Player.txt" plus the 14 digits, so the name carries no "_<n>"
    // counter.
    EXPECT_EQ(files[0].filename().string().size(), std::string("log_Player.txt").size() + 14);
    kv::ResetAppDirectoryCache();
}

TEST_F(DebugLogTest, RollsOnlyWhenALineIsWrittenWhileTheFileIsLargerThanTheLimit) {
    // Every line is exactly 50 bytes: 25 of time stamp, blank and tab, 25 of message.
    const std::string msg = "0123456789abcdefghijklmn\n";
    Init(100);
    for (int i = 0; i < 4; ++i)
        WriteLog("%s", msg.c_str());

    const auto files = LogFiles(home.path());
    ASSERT_EQ(files.size(), 2u);
    const std::string first = kvtest::ReadFile(files[0]);
    const std::string second = kvtest::ReadFile(files[1]);
    // 50 and 100 bytes are not larger than 100, so the third line still goes into the first
    // file; at 150 bytes the fourth line starts the new one.
    EXPECT_EQ(first.size(), 3 * 50 + std::string(kv::kLogRollMark).size());
    EXPECT_TRUE(first.ends_with(kv::kLogRollMark));
    EXPECT_EQ(Lines(second).size(), 1u);
    EXPECT_TRUE(second.ends_with(msg));
}

TEST_F(DebugLogTest, RealLimitFileGrowsJustPastOneMebibyteThenEndsWithTheMark) {
    Init(kDefaultLogSizeLimit);
    const std::string msg(100, 'x');
    std::size_t lines = 0;
    // The cap ends the loop if no roll happens. 20000 lines of 126 bytes exceed two mebibytes,
    // well past the limit.
    while (LogFiles(home.path()).size() < 2 && lines < 20000) {
        WriteLog("%s\n", msg.c_str());
        ++lines;
    }
    const auto files = LogFiles(home.path());
    ASSERT_EQ(files.size(), 2u);
    const std::string old = kvtest::ReadFile(files[0]);
    ASSERT_TRUE(old.ends_with(kv::kLogRollMark));
    const std::size_t body = old.size() - std::string(kv::kLogRollMark).size();
    const std::size_t lineSize = 25 + msg.size() + 1;
    // The line that crossed 1048576 bytes still went into the old file. So the body is over the
    // limit by less than one line, and it holds only whole 126-byte lines.
    EXPECT_GT(body, 1048576u);
    EXPECT_LE(body - lineSize, 1048576u);
    EXPECT_EQ(body % lineSize, 0u);
    EXPECT_EQ(Lines(kvtest::ReadFile(files[1])).size(), 1u);
}

TEST_F(DebugLogTest, ANewFileInTheSameSecondNeverEmptiesTheEarlierOne) {
    Init(kDefaultLogSizeLimit);
    WriteLog("first run\n");
    // WriteLog after CloseDebugLog opens a fresh file without another Init. Two files, each ending
    // with its own line, show the second did not overwrite the first.
    kv::CloseDebugLog();  // as if the program started again at once
    WriteLog("second run\n");
    const auto files = LogFiles(home.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(kvtest::ReadFile(files[0]).ends_with("first run\n"));
    EXPECT_TRUE(kvtest::ReadFile(files[1]).ends_with("second run\n"));
}

TEST_F(DebugLogTest, OverlongMessagesAndLinesAreCutOnACharacterBoundary) {
    Init(kDefaultLogSizeLimit);
    std::string wide;
    // Each pair of bytes is one two-byte UTF-8 character, so a cut at an odd byte would leave an
    // invalid sequence.
    for (int i = 0; i < 3000; ++i)
        wide += "\xC3\xA9";  // é, 6000 bytes
    WriteLog("%s\n", wide.c_str());
    WriteLog("%s\n", std::string(600, 'a').c_str());
    const auto lines = Lines(kvtest::ReadFile(LogFiles(home.path()).at(0)));
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_LE(line.size(), kv::kLogLineMax);
        EXPECT_TRUE(kv::IsValidUtf8(line));
        EXPECT_EQ(line.back(), '\n');
    }
    EXPECT_EQ(lines[1].size(), kv::kLogLineMax);
    // A 2-byte character cannot end exactly at 510 after a 25-byte head: one byte is left out.
    EXPECT_EQ(lines[0].size(), kv::kLogLineMax - 1);
}

TEST_F(DebugLogTest, LowerLayersLogIntoTheDebugLog) {
    Init(kDefaultLogSizeLimit);
    // The format has no newline, yet IsLine expects one, so LogLine's line reaches the file with
    // '\n' added.
    kv::LogLine("platform says %d", 7);
    const std::string text = kvtest::ReadFile(LogFiles(home.path()).at(0));
    EXPECT_TRUE(IsLine(text, "platform says 7\n")) << text;
}

TEST_F(DebugLogTest, AFileThatCannotBeOpenedIsRetriedAtTheNextLine) {
    // A plain file stands where the folder must go, so opening fails and the first line is
    // dropped.
    kvtest::WriteFile(home / "log", "a file where the folder should be");
    Init(kDefaultLogSizeLimit);
    WriteLog("lost\n");
    EXPECT_EQ(kv::DebugLogFilePath(), "");
    fs::remove(home / "log");
    // Once the obstacle is gone, the next line opens the file, and only this line lands in it.
    WriteLog("kept\n");
    const auto files = LogFiles(home.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string text = kvtest::ReadFile(files[0]);
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_TRUE(text.ends_with("kept\n"));
}

TEST_F(DebugLogTest, ManyThreadsNeverInterleaveOrLoseLinesAcrossRollOvers) {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 400;
    // Each line is 25 + 23 = 48 bytes, so 3200 lines make 153600 bytes. Against a 20000-byte limit
    // this forces several roll-overs while the threads race.
    Init(20000);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i)
                WriteLog("thread %d line %04d end\n", t, i);
        });
    }
    for (auto& th : threads)
        th.join();
    kv::CloseDebugLog();

    const auto files = LogFiles(home.path());
    ASSERT_GT(files.size(), 3u);

    std::vector<int> seen(kThreads * kLinesEach, 0);
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::string text = kvtest::ReadFile(files[f]);
        // Every file but the newest must end with the roll mark. Stripping it leaves only whole
        // lines to parse.
        if (f + 1 < files.size()) {
            ASSERT_TRUE(text.ends_with(kv::kLogRollMark)) << files[f];
            text.resize(text.size() - std::string(kv::kLogRollMark).size());
        }
        for (const auto& l : Lines(text)) {
            ASSERT_TRUE(l.size() > kHead.size() && MatchDigits(l.substr(0, kHead.size()), kHead)) << l;
            const std::string msg = l.substr(kHead.size());
            // A line mixed with another thread's fails this pattern. msg[7] is the thread digit,
            // and offset 14 starts the four-digit index.
            ASSERT_TRUE(MatchDigits(msg, "thread # line #### end\n")) << l;
            const int t = msg[7] - '0';
            const int i = std::stoi(msg.substr(14, 4));
            ++seen[t * kLinesEach + i];
        }
    }
    // Requiring exactly one per slot catches both lost lines (0) and doubled ones (2).
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kLinesEach);
}

}  // namespace
