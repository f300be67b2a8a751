/*
 * These tests check how the application home directory is chosen. KELVANE_HOME comes first;
 * without it, the executable's folder is used if it is writable, and otherwise the kelvane folder
 * under XDG_DATA_HOME. The chosen folder is created and cached until the cache is reset. They also
 * check that NativePath turns backslashes into slashes, and that FindAsset looks in the home, then
 * next to the program, and otherwise returns the home path.
 */
#include "platform/AppPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ChildProcess.h"
#include "support/TestUtil.h"

namespace {

class AppPaths : public testing::Test {
protected:
    // The cache is shared by the whole process, so it is reset on both sides of each test. Each
    // test then resolves the home from its own environment and leaves nothing cached for the next
    // one.
    void SetUp() override { kv::ResetAppDirectoryCache(); }
    void TearDown() override { kv::ResetAppDirectoryCache(); }
};

TEST_F(AppPaths, HomeComesFromKelvaneHomeAndIsCreated) {
    kvtest::TempDir dir;
    const std::string home = (dir / "home/nested").string();
    kvtest::ScopedEnv env("KELVANE_HOME", home);
    // A trailing slash is added, and the missing nested folders are created.
    EXPECT_EQ(GetAppDirectory(), home + "/");
    EXPECT_TRUE(std::filesystem::is_directory(home));

    // Cached until reset.
    kvtest::ScopedEnv other("KELVANE_HOME", dir.str() + "other/");
    // The changed variable is not seen until the cache is reset; after the reset, the value comes
    // back exactly as given, trailing slash included.
    EXPECT_EQ(GetAppDirectory(), home + "/");
    kv::ResetAppDirectoryCache();
    EXPECT_EQ(GetAppDirectory(), dir.str() + "other/");
}

TEST_F(AppPaths, WithoutKelvaneHomeTheWritableExecutableFolderIsHome) {
    kvtest::ScopedEnv env("KELVANE_HOME", std::nullopt);
    const std::string exe = kv::ExecutableFolder();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(exe + kv::ExecutableName()));
    EXPECT_EQ(kv::ExecutableName(), "kv_platform_files_test");
    ASSERT_EQ(access(exe.c_str(), W_OK), 0) << "the test folder should be writable";
    EXPECT_EQ(GetAppDirectory(), exe);
}

TEST_F(AppPaths, AReadOnlyExecutableFolderFallsBackToXdgDataHome) {
    const std::string exe = kv::ExecutableFolder();
    // The fallback can only be reached if the child cannot write the executable folder: either
    // root drops to nobody, or the folder is already read-only.
    if (geteuid() != 0 && access(exe.c_str(), W_OK) == 0)
        GTEST_SKIP() << "needs root (to test as nobody) or a read-only test folder";
    kvtest::TempDir dir;
    // The temporary folder is opened to everyone, so the child running as nobody can create
    // kelvane inside it.
    chmod(dir.path().c_str(), 0777);
    // The child runs as nobody, for whom the build folder is not writable.
    const int rc = kvtest::RunInChild(
        [&] {
            setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
            unsetenv("KELVANE_HOME");
            // Reset in the child, so the home is worked out from the child's own environment and
            // user.
            kv::ResetAppDirectoryCache();
            // Each failing check returns its own code: 2 means the folder was still writable and
            // the fallback would not be tested, 3 means the wrong path came back, and 4 means the
            // folder was not created.
            if (access(exe.c_str(), W_OK) == 0) return 2;
            if (GetAppDirectory() != dir.str() + "kelvane/") return 3;
            return std::filesystem::is_directory(dir / "kelvane") ? 0 : 4;
        },
        /*dropRoot=*/true);
    EXPECT_EQ(rc, 0);
}

TEST_F(AppPaths, NativePathTurnsBackslashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"res\\loginbg.png", "res/loginbg.png"},
        {"\\skin\\frame.png", "/skin/frame.png"},
        {"log\\", "log/"},
        {"plain.ini", "plain.ini"},
        {"", ""},
    };
    // Only the separators change; for example, a leading backslash becomes a leading slash, and an
    // empty path stays empty.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(kv::NativePath(in), out) << in;
}

TEST_F(AppPaths, AssetsAreLookedUpInTheHomeThenNextToTheProgram) {
    kvtest::TempDir home;
    kvtest::ScopedEnv env("KELVANE_HOME", home.path().string());
    const std::string exe = kv::ExecutableFolder();
    // Something that exists next to the test program only.
    EXPECT_EQ(kv::FindAsset(kv::ExecutableName()), exe + kv::ExecutableName());
    // The home copy wins once there is one.
    std::filesystem::create_directories(home / "res");
    kvtest::WriteFile(home / "res/loginbg.png", "png");
    EXPECT_EQ(kv::FindAsset("res\\loginbg.png"), home.str() + "res/loginbg.png");
    // A leading backslash still resolves under the home, not at the filesystem root.
    EXPECT_EQ(kv::FindAsset("\\res\\loginbg.png"), home.str() + "res/loginbg.png");
    // Neither: the home path, where a caller may create it.
    EXPECT_EQ(kv::FindAsset("ALARM.WAV"), home.str() + "ALARM.WAV");
}

}  // namespace
