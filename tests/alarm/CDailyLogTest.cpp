/*
 * Checks the daily alarm log: CDailyLog appends fixed 120-byte records to one file per UTC day
 * under a home folder, and ReadDayFile reads them back. Each test sets the record time on a
 * ManualClock, writes through WriteAlarm, WriteLogin or WriteLink, then inspects the file on disk
 * by its size, its raw bytes or its decoded records. The fixture builds its members in declaration
 * order, so the log is constructed with a home folder and clock that already exist.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "alarm/CDailyLog.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Builds a time point from UTC fields with timegm, so the result does not depend on the TZ a test
// sets; tm_year counts from 1900 and tm_mon from 0, so Utc(2024, 3, 6, ...) stores 124 and 2.
kv::Clock::Wall Utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Sets the process's time zone for one test.
class ScopedTimeZone {
public:
    // The member's constructor sets TZ before this body runs, so tzset makes localtime_r use the
    // new zone at once.
    explicit ScopedTimeZone(const char* tz) : env_("TZ", tz) { tzset(); }
    ~ScopedTimeZone() { tzset(); }

private:
    kvtest::ScopedEnv env_;
};

class CDailyLogTest : public ::testing::Test {
protected:
    kvtest::TempDir home;
    kv::ManualClock clock;
    // The tests join home.str() to bare file names by plain concatenation and expect that path to
    // exist, which holds only if the string ends with a separator.
    CDailyLog log{home.str(), clock};

    // A failed read marks the test failed without stopping it, and the caller still gets an empty
    // vector to check.
    std::vector<LogRecord> Read(const std::string& name) {
        std::vector<LogRecord> out;
        EXPECT_TRUE(CDailyLog::ReadDayFile(home.str() + name, out));
        return out;
    }
};

TEST_F(CDailyLogTest, TheDayFileIsNamedByTheUtcDateNotTheLocalOne) {
    ScopedTimeZone tz("CST-8");                 // eight hours east of UTC
    // 23:30 UTC plus eight hours is 07:30 the next day, so the local date and the UTC date differ.
    clock.SetWall(Utc(2024, 3, 6, 23, 30, 0));  // 07:30 on 7 March local time
    ASSERT_TRUE(log.WriteAlarm("Cam-1", "192.168.1.10", 3, LOG_KIND_SENSOR_ALARM));

    // The record must go into the file for the UTC day, 6 March, even though local time already
    // reads 7 March.
    EXPECT_TRUE(fs::exists(home / "2024-03-06.log"));
    EXPECT_FALSE(fs::exists(home / "2024-03-07.log"));
    const auto recs = Read("2024-03-06.log");
    ASSERT_EQ(recs.size(), 1u);
    // Shown in local time, the record is 07:30 on 7 March.
    const std::time_t t = recs[0].time;
    // localtime_r applies the CST-8 zone set above, turning the stored UTC seconds back into local
    // fields.
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_mday, 7);
    EXPECT_EQ(local.tm_hour, 7);
    EXPECT_EQ(local.tm_min, 30);

    // These are day-name edge cases: midnight UTC starts a new file, the last second of a leap day
    // stays on 29 February, and a year before 2000 keeps all four digits.
    const struct {
        kv::Clock::Wall when;
        const char* name;
    } names[] = {{Utc(2024, 3, 7, 0, 0, 0), "2024-03-07.log"},
                 {Utc(2024, 2, 29, 23, 59, 59), "2024-02-29.log"},
                 {Utc(1999, 12, 31, 12, 0, 0), "1999-12-31.log"}};
    for (const auto& n : names) {
        // DayFileName and DayFilePath take seconds since the epoch, not a clock time point.
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(n.when.time_since_epoch()).count();
        EXPECT_EQ(CDailyLog::DayFileName(secs), n.name);
        EXPECT_EQ(log.DayFilePath(secs), home.str() + n.name);
    }
}

TEST_F(CDailyLogTest, EveryRecordGrowsTheFileByExactly120BytesAndCarriesItsFields) {
    clock.SetWall(Utc(2024, 3, 7, 10, 0, 0));
    const std::string path = home.str() + "2024-03-07.log";
    ASSERT_FALSE(fs::exists(path));

    ASSERT_TRUE(log.WriteLogin("admin", 1));
    EXPECT_EQ(fs::file_size(path), 120u);
    // Record times are whole seconds from the ManualClock, so this step gives the second record t0
    // + 1.
    clock.Advance(1s);
    ASSERT_TRUE(log.WriteLogin("admin", 0));
    EXPECT_EQ(fs::file_size(path), 240u);
    ASSERT_TRUE(log.WriteLink("NVR hall", "10.0.0.5", 0, 1));
    ASSERT_TRUE(log.WriteLink("NVR hall", "10.0.0.5", 0, 0));
    ASSERT_TRUE(log.WriteLink("NVR hall", "10.0.0.5", 0, 7));  // any flag but 1: disconnected
    ASSERT_TRUE(log.WriteAlarm("Cam-2", "10.0.0.6", 1, 0));    // kind 0 is still written
    ASSERT_TRUE(log.WriteAlarm("Cam-2", "10.0.0.6", 2, 77));   // unknown kinds are kept as given
    // Seven records at 120 bytes each make 840 bytes, with nothing written between them.
    EXPECT_EQ(fs::file_size(path), 7 * 120u);

    const auto r = Read("2024-03-07.log");
    ASSERT_EQ(r.size(), 7u);
    const auto t0 = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(Utc(2024, 3, 7, 10, 0, 0).time_since_epoch())
            .count());
    EXPECT_EQ(r[0].time, t0);
    EXPECT_EQ(r[1].time, t0 + 1);
    // WriteLogin stores the user as the name, an empty address, its flag as the channel, and kind
    // 8. WriteLink turns flag 1 into kind 9 and any other flag into kind 10. WriteAlarm keeps the
    // channel and kind it is given.
    const struct {
        const char* name;
        const char* address;
        int channel;
        int kind;
    } want[] = {{"admin", "", 1, 8},
                {"admin", "", 0, 8},
                {"NVR hall", "10.0.0.5", 0, 9},
                {"NVR hall", "10.0.0.5", 0, 10},
                {"NVR hall", "10.0.0.5", 0, 10},
                {"Cam-2", "10.0.0.6", 1, 0},
                {"Cam-2", "10.0.0.6", 2, 77}};
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].name, want[i].name);
        EXPECT_EQ(r[i].address, want[i].address);
        EXPECT_EQ(r[i].channel, want[i].channel);
        EXPECT_EQ(r[i].kind, want[i].kind);
    }
}

TEST_F(CDailyLogTest, AppendingNeverDisturbsEarlierBytes) {
    clock.SetWall(Utc(2024, 3, 7, 10, 0, 0));
    const std::string path = home.str() + "2024-03-07.log";
    ASSERT_TRUE(log.WriteAlarm("A", "1.1.1.1", 0, 1));
    const std::string before = kvtest::ReadFile(path);
    ASSERT_TRUE(log.WriteAlarm("B", "2.2.2.2", 1, 3));
    const std::string after = kvtest::ReadFile(path);
    ASSERT_EQ(after.size(), 240u);
    // The first 120 bytes must match byte for byte, so a second write appends and never rewrites
    // what is there.
    EXPECT_EQ(after.substr(0, 120), before);
}

TEST_F(CDailyLogTest, ARaggedFileIsReadFromTheEndIgnoringOddBytesAtTheFront) {
    clock.SetWall(Utc(2024, 3, 7, 10, 0, 0));
    ASSERT_TRUE(log.WriteAlarm("first", "1.1.1.1", 0, 1));
    ASSERT_TRUE(log.WriteAlarm("second", "2.2.2.2", 1, 2));
    const std::string path = home.str() + "2024-03-07.log";
    // 37 stray bytes in front give 37 + 240 = 277 bytes. The reader counts whole records back from
    // the end, so 277 / 120 gives 2 records starting at byte 37, and the 37 leading bytes are
    // skipped.
    kvtest::WriteFile(path, std::string(37, '\x7f') + kvtest::ReadFile(path));

    const auto r = Read("2024-03-07.log");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, "first");
    EXPECT_EQ(r[1].name, "second");

    // Fewer than 120 bytes: no whole record.
    kvtest::WriteFile(path, std::string(119, '\0'));
    // A 119-byte file still reads successfully, but it yields no records.
    EXPECT_TRUE(Read("2024-03-07.log").empty());
    std::vector<LogRecord> none;
    // A day file that does not exist is a failed read, unlike a short file, which reads as empty.
    EXPECT_FALSE(CDailyLog::ReadDayFile(home.str() + "1999-01-01.log", none));
}

TEST_F(CDailyLogTest, AFolderThatCannotBeWrittenLosesTheRecordQuietly) {
    // A regular file at the log's home path means no day file can be created beneath it, so the
    // write must return false rather than throw.
    kvtest::WriteFile(home / "blocked", "not a folder");
    CDailyLog blocked(home.str() + "blocked", clock);
    EXPECT_FALSE(blocked.WriteAlarm("Cam", "1.1.1.1", 0, 1));
}

TEST_F(CDailyLogTest, ConcurrentWritersNeverShareAnOffset) {
    clock.SetWall(Utc(2024, 3, 7, 10, 0, 0));
    constexpr int kThreads = 6;
    constexpr int kEach = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Each thread writes through its own CDailyLog on the same folder and clock. 6 × 150 =
            // 900 records must give 900 × 120 = 108000 bytes, which holds only if no two appends
            // overlap.
            CDailyLog own(home.str(), clock);  // the lock is process-wide, not per object
            for (int i = 0; i < kEach; ++i) {
                // The thread number goes in as the channel and the loop index as the address, so
                // each record names its writer and its place in that writer's sequence.
                own.WriteLink("dev" + std::to_string(t), std::to_string(i), static_cast<std::uint8_t>(t), 1);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    const auto r = Read("2024-03-07.log");
    ASSERT_EQ(r.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(fs::file_size(home / "2024-03-07.log"), kThreads * kEach * 120u);
    // next[c] is the address expected next from writer c; records from different writers may
    // interleave in any order.
    std::vector<int> next(kThreads, 0);
    for (const auto& rec : r) {
        ASSERT_EQ(rec.kind, LOG_KIND_CONNECTED);
        ASSERT_LT(rec.channel, kThreads);
        EXPECT_EQ(rec.name, "dev" + std::to_string(rec.channel));
        // Each writer's records appear in its own order.
        EXPECT_EQ(rec.address, std::to_string(next[rec.channel]++));
    }
}

}  // namespace
