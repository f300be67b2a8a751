// The record drives: logical paths to folders of this machine and back, hostile paths that
// would leave a drive's folder, the letter table of "Orvik.ini", and which folders count as a
// drive (a mounted file system of its own, writable) on real mounts.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include "record/RecordDrives.h"
#include "record/support/RecorderTestKit.h"
#include "support/TestUtil.h"

namespace {

kv::RecordDrives Drives() {
    kv::RecordDrives d;
    EXPECT_TRUE(d.Map('D', "/srv/recD/"));
    EXPECT_TRUE(d.Map('e', "/srv/recD/usb"));
    EXPECT_FALSE(d.Map('B', "/srv/b")) << "A and B are never record drives";
    EXPECT_FALSE(d.Map('F', "relative/f"));
    return d;
}

TEST(RecordDrives, LogicalPathsBecomeFoldersOfTheirDriveOnly) {
    const kv::RecordDrives d = Drives();
    struct Case {
        const char* logical;
        const char* native;  // nullptr: refused
    } cases[] = {
        {R"(D:\Record\Gate\01\20260131\[Gate][20260131][090503007][01][MAN].H264)",
         "/srv/recD/Record/Gate/01/20260131/[Gate][20260131][090503007][01][MAN].H264"},
        {R"(d:\Snap\x.BMP)", "/srv/recD/Snap/x.BMP"},
        {R"(E:\Record)", "/srv/recD/usb/Record"},
        {R"(D:\)", "/srv/recD"},
        {R"(D:\Record\..\..\etc\passwd)", nullptr},
        {R"(D:\Record\.\x)", nullptr},
        {R"(D:\Record\a/..\..\b)", nullptr},
        {R"(D:\Record\\x)", nullptr},
        {R"(F:\Record\x)", nullptr},
        {R"(D:Record)", nullptr},
        {"/srv/recD/Record", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = d.ToNative(c.logical);
        if (c.native)
            EXPECT_EQ(got.value_or("<refused>"), c.native) << c.logical;
        else
            EXPECT_FALSE(got) << c.logical << " -> " << got.value_or("");
    }
    EXPECT_FALSE(d.ToNative(std::string("D:\\a\0b", 6)));
}

TEST(RecordDrives, FoldersGoBackToTheLongestMappedDrive) {
    const kv::RecordDrives d = Drives();
    EXPECT_EQ(d.ToLogical("/srv/recD/usb/Record/Gate/a.H264").value_or(""), R"(E:\Record\Gate\a.H264)");
    EXPECT_EQ(d.ToLogical("/srv/recD/Record/x").value_or(""), R"(D:\Record\x)");
    EXPECT_FALSE(d.ToLogical("/srv/recDX/Record"));
    EXPECT_FALSE(d.ToLogical("/srv/recD/Record/back\\slash"));
    for (const char* p : {"/srv/recD/usb/Record/a b/[x].H264", "/srv/recD/Snap/01/y.BMP"})
        EXPECT_EQ(d.ToNative(d.ToLogical(p).value_or("")).value_or(""), p);
}

TEST(RecordDrives, TheLetterTableComesFromOrvikIni) {
    kvtest::TempDir home;
    kvtest::WriteFile(home / "Orvik.ini",
                      "[Login]\nLoginType=1\n[RecordDrives]\nD=/mnt/d\ne=/mnt/e\nZ=relative\nDX=/mnt/x\n"
                      "EFolder=1\nDFolder=0\nXFolder=1\n");
    const auto d = kv::RecordDrives::FromIni((home / "Orvik.ini").string());
    EXPECT_EQ(d.Letters(), (std::vector<char>{'D', 'E'})) << "the flag alone maps no letter";
    EXPECT_EQ(d.Folder('e').value_or(""), "/mnt/e");
    EXPECT_TRUE(d.ChosenFolder('E'));
    EXPECT_FALSE(d.ChosenFolder('D'));
}

// A plain folder of the system disk is a drive only when the operator chose it; then it is one
// while it exists as a writable folder. A mount of its own stays one either way.
TEST(RecordDrives, AFolderOfTheSystemDiskIsADriveOnlyWhenChosen) {
    kvtest::TempDir plain;
    std::filesystem::create_directories(plain / "rec");
    kvtest::WriteFile(plain / "file", "x");
    struct Case {
        std::string folder;
        bool chosen;
        kv::DriveKind kind;
    } cases[] = {
        {(plain / "rec").string(), false, kv::DriveKind::None},
        {(plain / "rec").string(), true, kv::DriveKind::SharedDisk},
        {(plain / "missing").string(), true, kv::DriveKind::None},
        {(plain / "file").string(), true, kv::DriveKind::None},
    };
    for (const auto& c : cases) {
        kv::RecordDrives d;
        ASSERT_TRUE(d.Map('D', c.folder, c.chosen));
        EXPECT_EQ(d.Kind('D'), c.kind) << c.folder << (c.chosen ? " chosen" : "");
        EXPECT_EQ(d.IsUsable('D'), c.kind != kv::DriveKind::None);
        EXPECT_EQ(d.Space('D').has_value(), c.kind != kv::DriveKind::None) << c.folder;
    }
    kv::RecordDrives d;
    d.Map('D', (plain / "rec").string(), true);
    std::filesystem::remove_all(plain / "rec");
    EXPECT_EQ(d.Kind('D'), kv::DriveKind::None) << "a chosen folder that went is no drive";

    kvtest::ScratchMount disk(4);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    d.Map('D', disk.Folder(), true);
    EXPECT_EQ(d.Kind('D'), kv::DriveKind::OwnDisk);
    ASSERT_EQ(::mount(nullptr, disk.Folder().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(d.Kind('D'), kv::DriveKind::None) << "read-only, chosen or not";
}

TEST(RecordDrives, OnlyAWritableMountOfItsOwnIsADrive) {
    kvtest::TempDir plain;
    EXPECT_FALSE(kv::RecordDrives::IsWritableMount(plain.str())) << "a folder of the system disk is no drive";
    EXPECT_FALSE(kv::RecordDrives::IsWritableMount((plain / "missing").string()));

    kvtest::ScratchMount disk(4);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    EXPECT_TRUE(kv::RecordDrives::IsWritableMount(disk.Folder()));
    EXPECT_TRUE(kv::RecordDrives::IsWritableMount(disk.Folder() + "/"));
    EXPECT_FALSE(kv::RecordDrives::IsWritableMount(disk.Folder() + "/sub"))
        << "a folder inside is not the mount";

    kv::RecordDrives d;
    d.Map('D', disk.Folder());
    d.Map('E', plain.str());
    EXPECT_TRUE(d.IsUsable('D'));
    EXPECT_FALSE(d.IsUsable('E'));
    const auto space = d.Space('D');
    ASSERT_TRUE(space);
    EXPECT_EQ(space->totalBytes, 4u * 1024 * 1024);
    EXPECT_GT(space->freeBytes, 3u * 1024 * 1024);
    EXPECT_FALSE(d.Space('E'));

    // Read-only, and unmounted: the folder left behind is not the drive any more.
    ASSERT_EQ(::mount(nullptr, disk.Folder().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_FALSE(d.IsUsable('D'));
    disk.Unmount();
    EXPECT_FALSE(d.IsUsable('D'));
}

TEST(RecordDrives, FolderChainsAreMadeLevelByLevel) {
    kvtest::TempDir home;
    EXPECT_TRUE(kv::MakeFolderChain((home / "a/b/c").string()));
    EXPECT_TRUE(std::filesystem::is_directory(home / "a/b/c"));
    EXPECT_TRUE(kv::MakeFolderChain((home / "a/b/c").string()));
    kvtest::WriteFile(home / "file", "x");
    EXPECT_FALSE(kv::MakeFolderChain((home / "file/d").string()));
}

}  // namespace
