// "local playback" looks for Player beside the running program, never in the operator's home
// folder, and tells the operator which file is missing when there is none; so does the manual.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/AppPaths.h"
#include "shell/view/COrvikView.h"
#include "shell/view/ViewCommandIds.h"
#include "support/MainWindowKit.h"
#include "support/TestUtil.h"

TEST(LocalPlaybackTest, APlayerMissingBesideTheProgramIsReportedWithItsPath) {
    kvtest::MainWindowKit kit;
    const std::string expected = kv::ExecutableFolder() + "Player";
    ASSERT_FALSE(std::filesystem::exists(expected)) << "the test program's folder holds no Player";
    // A "Player" in the home folder is not the one installed with the program.
    const std::string stray = kit.Home() + "Player";
    kvtest::WriteFile(stray, "#!/bin/sh\nexit 0\n");
    ::chmod(stray.c_str(), 0700);
    COrvikView& view = kit.Open(kit.Root());
    view.OnCommand(kv::ID_LOCAL_PLAYBACK);
    EXPECT_EQ(
        kit.Notices(),
        (std::vector<kv::Notice>{{"the local playback program cannot be found\n" + expected, "tips", 0x30}}));
}

// The help menu's manual is a file of the program folder: when there is none, the operator is
// told which file is missing instead of the menu item doing nothing.
TEST(LocalPlaybackTest, AMissingManualIsReportedWithItsPath) {
    kvtest::MainWindowKit kit;
    COrvikView& view = kit.Open(kit.Root());
    const std::string expected = kit.Home() + "Kelvane-EN.doc";
    ASSERT_FALSE(std::filesystem::exists(expected));
    view.OnCommand(kv::ID_HELP_MANUAL);
    EXPECT_EQ(kit.Notices(),
              (std::vector<kv::Notice>{{"the manual cannot be found\n" + expected, "tips", 0x30}}));
}
