// kill -9 of a program in the middle of recording, then a restart: the recording simulator
// records onto a small drive of its own and is killed at a few moments; each time the files
// left read back up to their last whole packet, no row claims data that is not there, and the
// index opens and passes SQLite's integrity check.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
    for (const auto delay : {1200ms, 2300ms}) {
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

}  // namespace
