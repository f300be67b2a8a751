// The record index: its table exactly as the file format has always defined it, the typed
// operations in push order with hostile texts, pausing for a reader, reopening, the drive
// query, and the sqlite3 program as an outside judge of what lands in the file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "record/CRecordDatabase.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;

namespace {

// patch is the path up to its last backslash, without it; "D:\a" gives "D:". time and endTime
// start out equal, fileLen is text, and the channel is 1.
RecordIndexRow Row(const std::string& path, char drive, std::int64_t time, const std::string& name = "Gate") {
    RecordIndexRow r;
    r.allPatch = path;
    r.patch = path.substr(0, path.rfind('\\'));
    r.severName = name;
    r.recDrive = std::string(1, drive);
    r.time = time;
    r.endTime = time;
    r.fileLen = "0";
    r.recordType = "SCH";
    r.chanId = 1;
    return r;
}

// Output of the sqlite3 program (empty when it is not installed).
std::string Sqlite3(const std::string& db, const std::string& command) {
    // The whole line goes through the shell, with the database and command in single quotes; none
    // of the commands used here contains one. stderr is merged in, so an error message comes back
    // as output. If popen fails, the result is empty.
    const std::string line = "sqlite3 '" + db + "' '" + command + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(line.c_str(), "r"), pclose);
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p.get()))
        out += buf;
    return out;
}

class RecordIndexTest : public ::testing::Test {
protected:
    // Every test gets a fresh temporary folder with a newly opened Orvik.db whose table has just
    // been created.
    void SetUp() override {
        ASSERT_TRUE(db.Open(path()));
        EXPECT_TRUE(db.CreateTable());
    }
    std::string path() const { return (home / "Orvik.db").string(); }

    kvtest::TempDir home;
    CRecordDatabase db;
};

TEST_F(RecordIndexTest, TableIsCreatedWithTheExactStatementAndKeptOnReopen) {
    // A second connection reads sqlite_master directly, so the exact CREATE statement text is
    // checked, and so is the fact that there is only one table.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT sql FROM sqlite_master WHERE type='table'", -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(
        reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
        "CREATE TABLE [RecordFileName] ([AllPatch] TEXT,[Patch] TEXT,[SeverName] TEXT,[RecDrive] TEXT,"
        "[Time] INT,[EndTime] INT,[FileLen] TEXT,[RecordType] TEXT,[ChanID] INT)");
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << "one table only";
    sqlite3_finalize(s);
    sqlite3_close(raw);

    db.PushInsert(Row("D:\\Record\\Gate\\01\\20260131\\a.H264", 'D', 100));
    ASSERT_TRUE(db.WaitIdle(5s));
    ASSERT_TRUE(db.Close());
    CRecordDatabase again;
    ASSERT_TRUE(again.Open(path()));
    // CreateTable returns false when the table already exists, and the row written before Close
    // must still be there.
    EXPECT_FALSE(again.CreateTable()) << "an existing table is kept";
    EXPECT_EQ(again.AllRows().size(), 1u);

    const std::string schema = Sqlite3(path(), ".schema RecordFileName");
    if (schema.empty()) GTEST_SKIP() << "the sqlite3 program is not installed";
    EXPECT_NE(schema.find(
                  "CREATE TABLE [RecordFileName] ([AllPatch] TEXT,[Patch] TEXT,[SeverName] TEXT,"
                  "[RecDrive] TEXT,[Time] INT,[EndTime] INT,[FileLen] TEXT,[RecordType] TEXT,[ChanID] INT);"),
              std::string::npos)
        << schema;
    // WAL mode is stored in the database file, so a separate process opening it reports "wal".
    EXPECT_EQ(Sqlite3(path(), "PRAGMA journal_mode"), "wal\n");
}

TEST_F(RecordIndexTest, OperationsRunInPushOrderWithHostileTextsStoredUnchanged) {
    const std::string odd = "D:\\Record\\O'Brien\"; DROP TABLE RecordFileName; --\\01\\x.H264";
    RecordIndexRow scanned = Row("E:\\Record\\b.H264", 'E', 50, "it's");
    scanned.chanId.reset();
    scanned.fileLen = "4096";
    // The expected result is two rows. The odd path keeps time 100 from its insert:
    // kInsertIfAbsent finds the path already present and leaves it alone. The update sets endTime
    // 160 and stores the length as the text "2097152". Path c is inserted and then deleted. An
    // update that matches no row does not count as a failure.
    db.PushInsert(Row(odd, 'D', 100, "O'Brien"));
    db.PushInsert(scanned);
    db.PushUpdate(odd, 160, 2097152);
    db.PushUpdate("D:\\nothing", 170, 1);  // no row: nothing changes, no failure
    OPEARTIONDATABASE again{OPEARTIONDATABASE::kInsertIfAbsent, Row(odd, 'D', 999)};
    db.PushOperation(again);
    db.PushInsert(Row("D:\\Record\\c.H264", 'D', 10));
    db.PushDelete("D:\\Record\\c.H264");
    ASSERT_TRUE(db.WaitIdle(5s));

    const auto rows = db.AllRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].allPatch, odd);
    EXPECT_EQ(rows[0].severName, "O'Brien");
    EXPECT_EQ(rows[0].time, 100);
    EXPECT_EQ(rows[0].endTime, 160);
    EXPECT_EQ(rows[0].fileLen, "2097152");
    EXPECT_EQ(rows[0].chanId, 1);
    EXPECT_EQ(rows[1].severName, "it's");
    EXPECT_FALSE(rows[1].chanId.has_value()) << "a scanned row has no channel";
    EXPECT_EQ(db.GetStats().failed, 0u);

    const std::string typed =
        Sqlite3(path(), "SELECT typeof(Time),typeof(FileLen),typeof(ChanID) FROM RecordFileName");
    if (!typed.empty()) {
        // The scanned row, with no channel, stores NULL in ChanID, while the lengths stay text in
        // both rows.
        EXPECT_EQ(typed, "integer|text|integer\ninteger|text|null\n");
    }
}

TEST_F(RecordIndexTest, PushesWhilePausedWaitAndRunInOrderAfterResume) {
    db.PushInsert(Row("D:\\a", 'D', 1));
    ASSERT_TRUE(db.WaitIdle(5s));
    db.PauseWorker();
    db.PushUpdate("D:\\a", 5, 10);
    db.PushDelete("D:\\a");
    db.PushInsert(Row("D:\\a", 'D', 7));
    // While paused, the three pushes must still be waiting, and a reader still sees endTime 1 from
    // the first insert.
    std::this_thread::sleep_for(30ms);  // the worker would have run them by now
    EXPECT_EQ(db.Queued(), 3u);
    {
        auto rows = db.QueryByDrives("D");
        ASSERT_TRUE(rows);
        RecordIndexRow r;
        ASSERT_TRUE(rows->Next(r));
        EXPECT_EQ(r.endTime, 1) << "the reader sees the index as it was when paused";
    }
    db.ResumeWorker();
    ASSERT_TRUE(db.WaitIdle(5s));
    const auto rows = db.AllRows();
    ASSERT_EQ(rows.size(), 1u);
    // If the delete had run last there would be no row, and if the update had run last the row
    // would show endTime 5. A single row with time 7 is only possible with the order update,
    // delete, insert.
    EXPECT_EQ(rows[0].time, 7) << "update, delete, insert ran in that order";
}

TEST_F(RecordIndexTest, DriveQueryGivesTheLettersRowsOldestFirstAndFailsWithoutLetters) {
    db.PushInsert(Row("D:\\3", 'D', 300));
    db.PushInsert(Row("E:\\1", 'E', 100));
    db.PushInsert(Row("F:\\2", 'F', 200));
    db.PushInsert(Row("D:\\0", 'D', 50));
    ASSERT_TRUE(db.WaitIdle(5s));
    // Each letter in the string is one drive. F's row is left out, and the rest come back ordered
    // by time: 50, 100, 300.
    auto rows = db.QueryByDrives("DE");
    ASSERT_TRUE(rows);
    std::string order;
    RecordIndexRow r;
    while (rows->Next(r))
        order += r.allPatch + " ";
    EXPECT_EQ(order, "D:\\0 E:\\1 D:\\3 ");
    // The cursor is released before the next query. An empty letter string gives no result at all.
    rows.reset();
    EXPECT_FALSE(db.QueryByDrives(""));
}

TEST_F(RecordIndexTest, CloseRunsWhatIsQueuedAndLaterOperationsFail) {
    for (int i = 0; i < 1000; ++i)
        db.PushInsert(Row("D:\\" + std::to_string(i), 'D', i));
    // Close returns only after all 1000 queued inserts have run, as the count after reopening
    // shows.
    ASSERT_TRUE(db.Close());
    CRecordDatabase again;
    ASSERT_TRUE(again.Open(path()));
    again.CreateTable();
    EXPECT_EQ(again.AllRows().size(), 1000u);
    again.Close();
    // Pushing after Close is still accepted and WaitIdle still returns true, but the insert is
    // counted in failed.
    again.PushInsert(Row("D:\\late", 'D', 1));
    ASSERT_TRUE(again.WaitIdle(5s));
    EXPECT_EQ(again.GetStats().failed, 1u);
}

TEST(RecordIndexOpen, AFileThatIsNoDatabaseIsReportedNotOverwritten) {
    kvtest::TempDir home;
    const auto path = home / "Orvik.db";
    kvtest::WriteFile(path, std::string(4096, 'x'));
    CRecordDatabase db;
    // Open may or may not succeed on such a file. If it does, CreateTable must fail. Either way,
    // the 4096 bytes must be left exactly as they were.
    if (db.Open(path.string())) {
        EXPECT_FALSE(db.CreateTable());
    }
    db.Close();
    EXPECT_EQ(kvtest::ReadFile(path), std::string(4096, 'x'));
}

}  // namespace
