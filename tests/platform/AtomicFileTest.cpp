#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ChildProcess.h"
#include "ScopedUmask.h"
#include "support/TestUtil.h"

namespace {

unsigned ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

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
    mask.Set(0077);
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
    chmod(dir.path().c_str(), 0755);
    chmod(folder.c_str(), 0555);
    const int rc = kvtest::RunInChild(
        [&] { return kv::WriteFileAtomic(file.string(), "replacement", 0644) ? 1 : 0; }, /*dropRoot=*/true);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(rc, 0) << "the save into a read-only folder should fail";
    EXPECT_EQ(kvtest::ReadFile(file), "precious");
    EXPECT_EQ(EntriesIn(folder), 1u);

    EXPECT_FALSE(kv::WriteFileAtomic((dir / "no/such/folder/f").string(), "x"));
    EXPECT_FALSE(kv::WriteFileAtomic((dir / "trailing/").string(), "x"));
}

TEST(AtomicFile, ReadWholeFileRejectsWhatIsNotAFile) {
    kvtest::TempDir dir;
    std::string out = "keep";
    EXPECT_FALSE(kv::ReadWholeFile((dir / "missing").string(), out));
    EXPECT_FALSE(kv::ReadWholeFile(dir.path().string(), out));
    EXPECT_EQ(out, "keep");
    std::string big(200000, 'x');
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
    EXPECT_FALSE(kv::MakeDirs((dir / "file").string()));
    EXPECT_FALSE(kv::MakeDirs((dir / "file/sub").string()));
}

}  // namespace
