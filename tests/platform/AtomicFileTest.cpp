/*
 * These tests check the atomic file helpers. WriteFileAtomic writes a temporary file and renames
 * it over the store, sets the exact mode it is given whatever the umask, leaves old content in
 * place when it fails, and removes leftover temporaries of killed saves of the same store.
 * ReadWholeFile returns whole files, embedded NULs included, and rejects paths that are missing or
 * are folders. MakeDirs creates parent folders and accepts folders that already exist. ModeOf and
 * EntriesIn read back the mode and the count of entries in a folder.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ChildProcess.h"
#include "ScopedUmask.h"
#include "support/TestUtil.h"

namespace {

// Keeps the permission, setuid, setgid and sticky bits and drops the file type bits. If stat
// fails, the zeroed struct gives mode 0.
unsigned ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Counts every entry, hidden temporaries included, so a file left behind shows up in the count.
std::size_t EntriesIn(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

TEST(AtomicFile, ReplacesContentWithTheGivenModeWhateverTheUmask) {
    kvtest::TempDir dir;
    const auto file = dir / "user.dat";
    kvtest::ScopedUmask mask(0);
    ASSERT_TRUE(kv::WriteFileAtomic(file.string(), "first", kv::kSecretFileMode));
    EXPECT_EQ(ModeOf(file), 0600u);
    // With umask 0077, a mode passed only to creation would give 0644 & ~0077 = 0600. Getting 0644
    // back shows that the mode is set explicitly.
    mask.Set(0077);
    // A 15-byte string with an embedded NUL checks that the content is written by length, not as a
    // C string.
    ASSERT_TRUE(kv::WriteFileAtomic(file.string(), std::string("second\0with nul", 15), kv::kPlainFileMode));
    EXPECT_EQ(ModeOf(file), 0644u);
    std::string back;
    ASSERT_TRUE(kv::ReadWholeFile(file.string(), back));
    EXPECT_EQ(back, std::string("second\0with nul", 15));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);  // no temporary file left behind

    ASSERT_TRUE(kv::WriteFileAtomic(file.string(), "", 0600));
    ASSERT_TRUE(kv::ReadWholeFile(file.string(), back));
    EXPECT_EQ(back, "");
}

TEST(AtomicFile, OldContentSurvivesAFailedSave) {
    kvtest::TempDir dir;
    const auto folder = dir / "store";
    std::filesystem::create_directory(folder);
    const auto file = folder / "group.dat";
    ASSERT_TRUE(kv::WriteFileAtomic(file.string(), "precious", 0644));
    // The folder is made read-only so the temporary cannot be created there. The child drops root,
    // because root would bypass the permission check; it returns 0 when the save fails.
    chmod(dir.path().c_str(), 0755);
    chmod(folder.c_str(), 0555);
    const int rc = kvtest::RunInChild(
        [&] { return kv::WriteFileAtomic(file.string(), "replacement", 0644) ? 1 : 0; }, /*dropRoot=*/true);
    // Write permission is given back so the temporary folder can be cleaned up.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(rc, 0) << "the save into a read-only folder should fail";
    EXPECT_EQ(kvtest::ReadFile(file), "precious");
    EXPECT_EQ(EntriesIn(folder), 1u);

    EXPECT_FALSE(kv::WriteFileAtomic((dir / "no/such/folder/f").string(), "x"));
    EXPECT_FALSE(kv::WriteFileAtomic((dir / "trailing/").string(), "x"));
}

TEST(AtomicFile, ReadWholeFileRejectsWhatIsNotAFile) {
    kvtest::TempDir dir;
    // Both failed reads below must leave the output string untouched.
    std::string out = "keep";
    EXPECT_FALSE(kv::ReadWholeFile((dir / "missing").string(), out));
    EXPECT_FALSE(kv::ReadWholeFile(dir.path().string(), out));
    EXPECT_EQ(out, "keep");
    std::string big(200000, 'x');
    // The NUL sits in the middle of the 200000-byte file, and the read must return all of it, not
    // stop at the NUL.
    big[123456] = '\0';
    kvtest::WriteFile(dir / "big", big);
    ASSERT_TRUE(kv::ReadWholeFile((dir / "big").string(), out));
    EXPECT_EQ(out, big);
}

TEST(AtomicFile, MakeDirsCreatesParentsAndAcceptsExisting) {
    kvtest::TempDir dir;
    const auto deep = dir / "a/b/c";
    EXPECT_TRUE(kv::MakeDirs(deep.string()));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(kv::MakeDirs(deep.string() + "/"));
    kvtest::WriteFile(dir / "file", "x");
    // A path that is a file, or that lies under a file, cannot become a folder.
    EXPECT_FALSE(kv::MakeDirs((dir / "file").string()));
    EXPECT_FALSE(kv::MakeDirs((dir / "file/sub").string()));
}

// A save killed between its temporary and the rename leaves that temporary behind: the next save
// of the same store removes it, but not the temporary of a save still running (it is locked), of
// another store, of a name mkostemp never makes, or a link.
TEST(AtomicFile, NextSaveRemovesTheTemporariesOfKilledSaves) {
    kvtest::TempDir dir;
    const auto file = dir / "device.dat";
    kvtest::WriteFile(dir / ".device.dat.tmp-AbC123", "a killed save");
    kvtest::WriteFile(dir / ".device.dat.tmp-XyZ789", "a save still running");
    // Its suffix has seven characters, while mkostemp fills in six.
    kvtest::WriteFile(dir / ".device.dat.tmp-toolong", "not a temporary");
    kvtest::WriteFile(dir / ".group.dat.tmp-Abc123", "another store's");
    kvtest::WriteFile(dir / "elsewhere", "precious");
    std::filesystem::create_symlink(dir / "elsewhere", dir / ".device.dat.tmp-Lnk123");
    // An exclusive flock held on this file stands for a save still running, and the cleanup skips
    // locked temporaries.
    const int running = open((dir / ".device.dat.tmp-XyZ789").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(0, flock(running, LOCK_EX));

    ASSERT_TRUE(kv::WriteFileAtomic(file.string(), "saved", 0600));
    EXPECT_EQ("saved", kvtest::ReadFile(file));
    EXPECT_FALSE(std::filesystem::exists(dir / ".device.dat.tmp-AbC123"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".device.dat.tmp-XyZ789"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".device.dat.tmp-toolong"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".group.dat.tmp-Abc123"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ".device.dat.tmp-Lnk123"));
    EXPECT_EQ("precious", kvtest::ReadFile(dir / "elsewhere"));
    // Six entries are left: the store, the running, overlong and other-store temporaries, the link
    // target and the link.
    EXPECT_EQ(6u, EntriesIn(dir.path()));
    close(running);
}

// The same with real kills: a child saves a large store again and again and is killed in the
// middle; after the next save only the store itself is left.
TEST(AtomicFile, KilledSavesLeaveNothingAfterTheNextSave) {
    kvtest::TempDir dir;
    const auto file = dir / "device.dat";
    // 4 << 20 = 4194304 bytes, so each write lasts long enough to be killed part way through.
    const std::string big(4 << 20, 'd');
    for (int round = 0; round < 8; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child never returns. SIGKILL cannot be caught, so it stops the child wherever it is
        // and can leave a temporary behind.
        if (pid == 0) {
            for (;;)
                kv::WriteFileAtomic(file.string(), big, 0600);
        }
        // The delay grows from 5 ms to 26 ms over the eight rounds, so the kill lands at different
        // points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * round));
        kill(pid, SIGKILL);
        // Reaping the child before the next round makes sure it is gone, and its flock locks are
        // released when its descriptors close on exit, so the last save can remove its temporary.
        waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(kv::WriteFileAtomic(file.string(), "last", 0600));
    EXPECT_EQ(1u, EntriesIn(dir.path()));
    EXPECT_EQ("last", kvtest::ReadFile(file));
}

}  // namespace
