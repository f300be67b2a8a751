// kill -9 of a program in the middle of recording, then a restart: the recording simulator
// records onto a small drive of its own and is killed at a few moments; each time the files
// left read back up to their last whole packet, no row claims data that is not there, and the
// index opens and passes SQLite's integrity check. Also the simulator's own check of a whole run.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recorder/CRecordFile.h"
#include "record/RecordFileReader.h"
#include "record/support/RecorderTestKit.h"
#include "support/TestUtil.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string Recsim() {
    const char* bin = std::getenv("KV_BIN_DIR");
    return std::string(bin ? bin : "bin") + "/recsim";
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(RecordKill, AKilledRecordingLeavesReadableFilesAndATrueIndex) {
    // Killed at two moments after the first file appeared (its appearance is waited for, so a
    // loaded machine that starts the recorder late still kills it mid-recording).
    for (const auto delay : {200ms, 1300ms}) {
        kvtest::ScratchMount disk(64);
        if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
        kvtest::TempDir home;
        const std::vector<std::string> common = {Recsim(), "--home", home.str(), "--drive",
                                                 "D=" + disk.Folder()};
        std::vector<std::string> run = common;
        for (const char* a :
             {"--channels", "4", "--mbps", "24", "--seconds", "30", "--package", "3", "--min-free", "1"})
            run.push_back(a);
        const pid_t pid = Spawn(run);
        ASSERT_GT(pid, 0);
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (kvtest::RecordingFilesUnder(disk.Folder()).empty() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        EXPECT_EQ(Wait(pid), 128 + SIGKILL);
        EXPECT_FALSE(kvtest::RecordingFilesUnder(disk.Folder()).empty()) << "it was recording";

        std::vector<std::string> verify = common;
        verify.push_back("--verify-only");
        verify.push_back("--allow-unfinished");
        EXPECT_EQ(Wait(Spawn(verify)), 0) << "after " << delay.count() << " ms";

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home / "Orvik.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
}

// kill -9 at random moments of a low bit rate recording (a buffer would take minutes to fill)
// into a plain folder: each channel loses at most the writer's flush age, and after the
// start's repair every row matches its finished file.
TEST(RecordKill, AKillAtARandomMomentLosesAtMostTheFlushAgeAndTheRepairedRowsMatchTheirFiles) {
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 3; ++round) {
        kvtest::TempDir home, drive;
        const std::vector<std::string> common = {Recsim(), "--home", home.str(), "--folder",
                                                 "D=" + drive.str()};
        std::vector<std::string> run = common;
        for (const char* a : {"--channels", "4", "--mbps", "0.2", "--seconds", "600", "--min-free", "1"})
            run.push_back(a);
        const pid_t pid = Spawn(run);
        ASSERT_GT(pid, 0);
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (kvtest::RecordingFilesUnder(drive.str()).size() < 4 &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        const std::int64_t killedAt = std::time(nullptr);
        ::kill(pid, SIGKILL);
        EXPECT_EQ(Wait(pid), 128 + SIGKILL);
        const auto files = kvtest::RecordingFilesUnder(drive.str());
        ASSERT_EQ(files.size(), 4u) << "one file a channel, in " << round;

        // The packets carry the moment they were sent (whole seconds).
        std::map<int, std::int64_t> lastSent;
        for (const auto& path : files) {
            const auto reader = kv::RecordFileReader::Open(path);
            ASSERT_TRUE(reader) << path;
            for (const auto& p : reader->Packets())
                lastSent[p.channel] = std::max<std::int64_t>(lastSent[p.channel], p.time);
        }
        ASSERT_EQ(lastSent.size(), 4u);
        const auto bound = std::chrono::seconds(CRecordFile::kFlushAge).count() + 1;
        for (const auto& [channel, last] : lastSent)
            EXPECT_LE(killedAt - last, bound) << "channel " << channel << " in " << round;

        std::vector<std::string> verify = common;
        verify.push_back("--verify-only");
        verify.push_back("--repair");
        EXPECT_EQ(Wait(Spawn(verify)), 0) << "rows and files after the repair, in " << round;
    }
}

// The simulator on two drives of their own, with splits and a move of the current drive mid-way:
// every file reads back whole, each channel's packets run from the first to the last without a
// gap, and the rows match the files. Losing a channel's last file with its row is found.
TEST(RecordSim, SplitsAndADriveChangeReadBackWithoutAGapAndWithTrueRows) {
    kvtest::ScratchMount d(64), e(64);
    if (!d.Mounted() || !e.Mounted()) GTEST_SKIP() << d.Reason();
    kvtest::TempDir home;
    const std::vector<std::string> common = {
        Recsim(),     "--home", home.str(),  "--drive", "D=" + d.Folder(), "--drive", "E=" + e.Folder(),
        "--channels", "4",      "--seconds", "8"};
    std::vector<std::string> run = common;
    for (const char* a :
         {"--mbps", "12", "--package", "4", "--min-free", "1", "--switch-at", "4", "--fast", "--verify"})
        run.push_back(a);
    ASSERT_EQ(Wait(Spawn(run)), 0);
    // 6 MB a channel, split at 3 MiB: at least two files a channel, on both drives. (Fed this
    // fast, a channel whose first buffer is written after the switch starts on E already.)
    const auto onD = kvtest::RecordingFilesUnder(d.Folder()).size();
    const auto onE = kvtest::RecordingFilesUnder(e.Folder()).size();
    EXPECT_GE(onD, 1u);
    EXPECT_GE(onE, 1u);
    EXPECT_GE(onD + onE, 8u);
    std::vector<std::string> verify = common;
    verify.push_back("--verify-only");
    EXPECT_EQ(Wait(Spawn(verify)), 0) << "a later check of the same home";

    // The newest file of channel 2 (the E drive, the latest name) goes with its row.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home / "Orvik.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT max(AllPatch) FROM RecordFileName WHERE ChanID = 2", -1, &s, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const std::string last = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    ASSERT_EQ(last.rfind("E:\\", 0), 0u) << last;
    ASSERT_EQ(sqlite3_exec(db, ("DELETE FROM RecordFileName WHERE AllPatch = '" + last + "'").c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string native = e.Folder() + "/" + last.substr(3);
    std::replace(native.begin(), native.end(), '\\', '/');
    ASSERT_TRUE(std::filesystem::remove(native)) << native;
    EXPECT_EQ(Wait(Spawn(verify)), 1) << "channel 2 no longer ends at its last packet";
}

}  // namespace
