/*
 * Checks the log viewer and its Excel export. LoadLogView reads a day file and builds a page for
 * one view (login, alarm or link), MakeLogView does the same from records in memory, SortLogRows
 * reorders rows, and CExcelExport writes rows to an xlsx workbook. SetUp writes a golden day file
 * into a temp folder, and TZ is held at UTC so the displayed times match the golden rows. The
 * export tests read the workbook back through the xlsx2csv and unzip commands, so both tools must
 * be on the path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "alarm/CExcelExport.h"
#include "alarm/LogViewRows.h"
#include "support/TestUtil.h"

namespace {

using kv::alarm::LogView;
using kv::alarm::LogViewRow;

// This text conversion hands back its input unchanged, so the expected rows show names exactly as
// they are stored.
std::string Same(const char* text) {
    return text;
}

// Local times are those of UTC for the golden rows.
class LogViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::tzset();
        kvtest::WriteFile(dir_ / "2024-03-07.log",
                          kvtest::FromHex(kvtest::ReadFile(kvtest::SourceDir() /
                                                           "tests/fixtures/alarm/day_2024-03-07.hex")));
    }
    kv::alarm::LogViewPage Load(LogView view) {
        return kv::alarm::LoadLogView((dir_ / "2024-03-07.log").string(), view, Same);
    }
    // Copies the six display columns of each row into strings so that whole pages compare with one
    // EXPECT_EQ.
    static std::vector<std::vector<std::string>> Texts(const std::vector<LogViewRow>& rows) {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : rows)
            out.push_back({r.columns, r.columns + 6});
        return out;
    }

    kvtest::ScopedEnv tz_{"TZ", "UTC"};
    kvtest::TempDir dir_;
};

TEST_F(LogViewerTest, GoldenDayFileInEachView) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        LogView view;
        const char* header;
        Rows rows;
        std::vector<std::optional<std::uint32_t>> colours;
    } cases[] = {
        {LogView::Login,
         "operator",
         {{"0", "2024-03-07  9:05:00", "ROOT", "", "system logout", ""},
          {"1", "2024-03-07  9:00:00", "ROOT", "", "system login", ""}},
         {std::nullopt, std::nullopt}},
        {LogView::Alarm,
         "device name",
         {{"0", "2024-03-07  9:06:00", "Z'ap", "channel16", "unknown error", "10.0.0.7"},
          {"1", "2024-03-07  9:04:00", "Yard", "channel2", "unknown error", "10.0.0.6"},
          {"2", "2024-03-07  9:02:00", "Yard", "channel1", "detection alarm", "10.0.0.6"},
          {"3", "2024-03-07  9:01:00", "Gate", "channel3", "sensor alarm", "10.0.0.5"}},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {LogView::Link,
         "device name",
         {{"0", "2024-03-07  9:03:00", "Gate", "channel1", "device disconnect", "10.0.0.5"},
          {"1", "2024-03-07  9:00:05", "Gate", "channel1", "device connect", "10.0.0.5"}},
         {0x00FF00, 0xCDCDCF}},
    };
    // Each view filters the same file. The login view has header "operator" and the other two
    // "device name". Rows run newest first and are numbered from 0, and only link rows carry a
    // background colour, one value for connect and another for disconnect.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.view));
        const auto page = Load(c.view);
        EXPECT_TRUE(page.read);
        EXPECT_EQ(page.nameHeader, c.header);
        EXPECT_EQ(Texts(page.rows), c.rows);
        std::vector<std::optional<std::uint32_t>> colours;
        for (const auto& r : page.rows)
            colours.push_back(r.background);
        EXPECT_EQ(colours, c.colours);
    }
    // A day of logins only: the alarm view shows nothing and leaves the header as it was.
    const auto none = kv::alarm::MakeLogView(
        {LogRecord{.time = 1, .name = "ROOT", .address = "", .channel = 1, .kind = 8}}, LogView::Alarm, Same);
    EXPECT_TRUE(none.rows.empty());
    // When no records match, nameHeader stays unset and is not filled with a default.
    EXPECT_FALSE(none.nameHeader);
    // A missing day file gives read == false.
    EXPECT_FALSE(kv::alarm::LoadLogView((dir_ / "missing.log").string(), LogView::Alarm, Same).read);
    // ListLogDays names each day file by its date, without the .log extension.
    EXPECT_EQ(kv::alarm::ListLogDays(dir_.str()), std::vector<std::string>{"2024-03-07"});
}

TEST_F(LogViewerTest, SortsDescendingKeepingTheNumbers) {
    auto rows = Load(LogView::Alarm).rows;
    // Sorting by column 2 orders names descending, while column 0 still reads 0 to 3 down the
    // rows, so each number is a row position, not part of the record.
    kv::alarm::SortLogRows(rows, 2);  // by name
    std::vector<std::string> names, numbers;
    for (const auto& r : rows) {
        names.push_back(r.columns[2]);
        numbers.push_back(r.columns[0]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Z'ap", "Yard", "Yard", "Gate"}));
    EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2", "3"}));
    kv::alarm::SortLogRows(rows, 1);  // by time: the newest first again
    EXPECT_EQ(rows[0].columns[1], "2024-03-07  9:06:00");
    EXPECT_EQ(rows[3].columns[1], "2024-03-07  9:01:00");
}

// The workbook read back with xlsx2csv: sheet name, header, every row, texts unchanged.
TEST_F(LogViewerTest, ExcelExportReadsBackUnchanged) {
    // tm_year 124 and tm_mon 2 give March 2024, and the default name is YYYYMMDDhhmmss followed by
    // .xlsx.
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(CExcelExport::DefaultFileName(t), "20240307140509.xlsx");

    const std::string sheet = "九九乘法口诀表";
    const std::vector<std::string> headers = {"ID", "time", "h3", "h4", "h5", "h6", "h7", "h8", "h9", "h10"};
    const std::vector<std::vector<std::string>> rows = {
        {"0", "2024-03-07 09:06:00", "'lead", "门口摄像机", "a,b", "=1+1", "007", "x", "ninth", "tenth"},
        {"1", "2024-03-07 09:01:00", "it's", "", "q\"q", "-", "1e3", "y"},
    };
    const std::string path = (dir_ / "out dir/sub/log.xlsx").string();
    // Its folders are made, and an older export of the name is replaced.
    ASSERT_TRUE(CExcelExport::ExportRows(path, "old", {"old"}, {{"old"}}));
    ASSERT_TRUE(CExcelExport::ExportRows(path, sheet, headers, rows));
    // An export with no rows fails and leaves no file behind.
    EXPECT_FALSE(CExcelExport::ExportRows((dir_ / "empty.xlsx").string(), sheet, headers, {}));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "empty.xlsx"));

    const std::string csv = (dir_ / "out.csv").string();
    // -a converts every sheet and prints a "-------- N - name" line before each one, and -q all
    // quotes every field.
    const std::string cmd = "xlsx2csv -a -q all '" + path + "' > '" + csv + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // Only the first eight header columns come back, so the export keeps at most eight columns.
    // The second row has eight fields, so rows need not match the header's length. Texts that look
    // like formulas, numbers with leading zeros, quotes or a leading apostrophe come back as
    // written.
    const std::string expected =
        "-------- 1 - " + sheet +
        "\n"
        "\"ID\",\"time\",\"h3\",\"h4\",\"h5\",\"h6\",\"h7\",\"h8\"\n"
        "\"0\",\"2024-03-07 09:06:00\",\"'lead\",\"门口摄像机\",\"a,b\",\"=1+1\",\"007\",\"x\"\n"
        "\"1\",\"2024-03-07 09:01:00\",\"it's\",\"\",\"q\"\"q\",\"-\",\"1e3\",\"y\"\n";
    EXPECT_EQ(kvtest::ReadFile(csv), expected);
}

// What a spreadsheet shows of a stored text: "_xHHHH_" is the character HHHH.
std::string AsShown(const std::string& stored) {
    // Undoes the _xHHHH_ escape only for codes below 0x80 and copies every other byte unchanged.
    // For example, "_x0041_" becomes "A", while "_x12_" has too few hex digits and stays as it is.
    std::string out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored.compare(i, 2, "_x") == 0 && i + 6 < stored.size() && stored[i + 6] == '_' &&
            std::all_of(stored.begin() + i + 2, stored.begin() + i + 6, [](char c) { return std::isxdigit(c); })) {
            const auto code = std::stoul(stored.substr(i + 2, 4), nullptr, 16);
            if (code < 0x80) {
                out += static_cast<char>(code);
                i += 6;
                continue;
            }
        }
        out += stored[i];
    }
    return out;
}

// Runs the command with its output sent to a file and returns that file's contents. A non-zero
// exit fails the test, but whatever was written is still read.
std::string Shell(const std::string& cmd, const std::filesystem::path& out) {
    const std::string full = cmd + " > '" + out.string() + "'";
    EXPECT_EQ(std::system(full.c_str()), 0) << full;
    return kvtest::ReadFile(out);
}

// Rows past a sheet's limit go on to further sheets, each with the header; texts that look like
// the format's own escapes read back as written.
TEST_F(LogViewerTest, ExcelExportContinuesPastTheSheetLimitAndKeepsEscapesLiteral) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 7; ++i)
        rows.push_back({std::to_string(i), i == 5 ? "_x0041_ and _x005f_ and _x12_" : "t"});
    const std::string path = (dir_ / "split.xlsx").string();
    // A limit of 4 rows per sheet, one of them the header, leaves 3 data rows per sheet, so the 7
    // rows fill sheets of 3, 3 and 1.
    ASSERT_TRUE(CExcelExport::ExportRows(path, "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二", {"ID", "text"}, rows, 4));
    // The output goes through AsShown, so row 5, whose text contains _xHHHH_ sequences of its own,
    // must still come back literally.
    const std::string csv = AsShown(Shell("xlsx2csv -a -q all '" + path + "'", dir_ / "split.csv"));
    // Sheet names are held to 31 characters. The 32-character name loses one character, and the
    // later sheets cut it to 27 so that " (2)" still fits within 31.
    const std::string name = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一";
    const std::string cut = "一二三四五六七八九十一二三四五六七八九十一二三四五六七";
    EXPECT_EQ(csv, "-------- 1 - " + name + "\n\"ID\",\"text\"\n\"0\",\"t\"\n\"1\",\"t\"\n\"2\",\"t\"\n"
                   "-------- 2 - " + cut + " (2)\n\"ID\",\"text\"\n\"3\",\"t\"\n\"4\",\"t\"\n"
                   "\"5\",\"_x0041_ and _x005f_ and _x12_\"\n"
                   "-------- 3 - " + cut + " (3)\n\"ID\",\"text\"\n\"6\",\"t\"\n");
}

// A day one row longer than a sheet holds: the last row is on the second sheet, not dropped.
TEST_F(LogViewerTest, ExcelExportOfMoreRowsThanASheetHoldsLosesNone) {
    // kMaxSheetRows data rows plus the header are one more than a sheet holds, so the last data
    // row moves to sheet 2, which repeats the header.
    std::vector<std::vector<std::string>> rows(CExcelExport::kMaxSheetRows, std::vector<std::string>{"r"});
    rows.back() = {"last"};
    const std::string path = (dir_ / "big.xlsx").string();
    ASSERT_TRUE(CExcelExport::ExportRows(path, "log", {"ID"}, rows));
    // Releases the large row vector before the shell checks run.
    rows.clear();
    rows.shrink_to_fit();
    // Reads the second sheet's raw XML straight out of the xlsx zip archive.
    const std::string second = Shell("unzip -p '" + path + "' xl/worksheets/sheet2.xml", dir_ / "sheet2.xml");
    EXPECT_NE(second.find(">ID<"), std::string::npos) << second;
    EXPECT_NE(second.find(">last<"), std::string::npos) << second;
    const std::string book = Shell("unzip -p '" + path + "' xl/workbook.xml", dir_ / "book.xml");
    // The second sheet takes the first sheet's name with " (2)" appended.
    EXPECT_NE(book.find("name=\"log (2)\""), std::string::npos) << book;
}

}  // namespace
