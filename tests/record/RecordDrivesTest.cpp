// The record drives: logical paths to folders of this machine and back, hostile paths that
// would leave a drive's folder, the letter table of "Orvik.ini", and which folders count as a
// drive (a mounted file system of its own, writable) on real mounts.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include "record/DriveChoice.h"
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

// What the operator is told of a letter that cannot take recordings: its folder is not there,
// is a plain folder that was never chosen, cannot be written, or has no room.
TEST(RecordDrives, EachLetterSaysWhyItCannotTakeRecordings) {
    kvtest::TempDir plain;
    std::filesystem::create_directories(plain / "rec");
    kvtest::WriteFile(plain / "file", "x");
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    struct Case {
        std::string folder;
        bool chosen;
        std::uint64_t minimum;
        kv::DriveState state;
    } cases[] = {
        {(plain / "rec").string(), true, 0, kv::DriveState::Usable},
        {(plain / "rec").string(), true, kAll, kv::DriveState::Full},
        {(plain / "rec").string(), false, 0, kv::DriveState::NotOwnDisk},
        {(plain / "missing").string(), true, 0, kv::DriveState::Missing},
        {(plain / "missing").string(), false, 0, kv::DriveState::Missing},
        {(plain / "file").string(), true, 0, kv::DriveState::Missing},
    };
    for (const auto& c : cases) {
        kv::RecordDrives d;
        ASSERT_TRUE(d.Map('D', c.folder, c.chosen));
        EXPECT_EQ(d.State('D', c.minimum), c.state) << c.folder << (c.chosen ? " chosen" : "");
        EXPECT_EQ(d.State('E', c.minimum), kv::DriveState::Unmapped);
    }

    kvtest::ScratchMount disk(4);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
    kv::RecordDrives d;
    d.Map('D', disk.Folder());
    EXPECT_EQ(d.State('D', 0), kv::DriveState::Usable);
    ASSERT_EQ(::mount(nullptr, disk.Folder().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(d.State('D', 0), kv::DriveState::ReadOnly);
}

TEST(RecordDrives, TheRefusalNamesEachLetterThatCannotTakeRecordings) {
    using kv::DriveState;
    const std::string none = "no record drive is set up: choose one on the record disk page of the local settings";
    const std::string missing = "the record drive's folder is not there";
    const std::string full = "the record drive has no room above its minimum free space";
    struct Case {
        std::vector<kv::DriveReport> drives;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, {none}},
        {{{'D', "", DriveState::Unmapped}, {'E', "", DriveState::Unmapped}}, {none}},
        {{{'D', "/srv/d", DriveState::Missing}}, {missing, "D: /srv/d"}},
        {{{'D', "/srv/d", DriveState::ReadOnly}}, {"the record drive's folder cannot be written", "D: /srv/d"}},
        {{{'D', "/home/rec", DriveState::NotOwnDisk}},
         {"the record drive's folder is no disk of its own and was not chosen as a record folder",
          "D: /home/rec"}},
        // Unmapped letters among mapped ones say nothing; each other letter in its order.
        {{{'D', "/srv/d", DriveState::Full}, {'E', "", DriveState::Unmapped}, {'F', "/mnt/f", DriveState::Missing}},
         {full, "D: /srv/d", missing, "F: /mnt/f"}},
        // A usable letter has nothing to say: the refusal came from elsewhere.
        {{{'D', "/srv/d", DriveState::Usable}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drives.size());
        EXPECT_EQ(kv::DriveProblemLines(c.drives), c.lines);
    }
}

TEST(RecordDrives, FolderChainsAreMadeLevelByLevel) {
    kvtest::TempDir home;
    EXPECT_TRUE(kv::MakeFolderChain((home / "a/b/c").string()));
    EXPECT_TRUE(std::filesystem::is_directory(home / "a/b/c"));
    EXPECT_TRUE(kv::MakeFolderChain((home / "a/b/c").string()));
    kvtest::WriteFile(home / "file", "x");
    EXPECT_FALSE(kv::MakeFolderChain((home / "file/d").string()));
}

// A mountinfo text as the kernel writes it: the root on an ext4 partition, a USB disk under
// /run/media with a blank in its name, the same disk bound a second time over /srv/a, a
// network share, a DVD, a remounted folder that hides an earlier mount, and the kernel's own.
constexpr char kMountInfo[] =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "24 22 0:22 / /sys rw - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw - devtmpfs udev rw,size=8g\n"
    "26 22 0:24 / /run rw - tmpfs tmpfs rw\n"
    "27 22 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
    "28 26 8:17 / /run/media/op/USB\\040DISK rw,nosuid - exfat /dev/sdb1 rw\n"
    "29 22 8:2 /srv/a /srv/a rw - ext4 /dev/sda2 rw\n"
    "30 22 0:40 / /mnt/share rw - nfs4 server:/share rw\n"
    "31 22 11:0 / /media/dvd ro - iso9660 /dev/sr0 ro\n"
    "32 22 8:33 / /mnt/old rw - ext4 /dev/sdc1 rw\n"
    "33 22 8:34 / /mnt/old rw - xfs /dev/sdc2 rw\n"
    "34 22 8:49 / /mnt/ro ro,relatime - ext4 /dev/sdd1 rw\n"
    "35 22 0:50 / /mnt/ram rw - tmpfs tmpfs rw,size=1g\n"
    "36 23 0:51 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n"
    "a line that is not a mount\n";

TEST(DriveChoice, MountsAreOfferedOnlyWhenTheyAreDisksOfTheirOwnThatCanBeWritten) {
    const std::vector<kv::MountEntry> mounts = kv::ParseMountInfo(kMountInfo);
    const std::string root = kv::RootDevice(mounts);
    EXPECT_EQ(root, "8:2");
    struct Case {
        const char* point;
        const char* type;
        kv::MountVerdict verdict;
    } cases[] = {
        {"/", "ext4", kv::MountVerdict::SystemDisk},
        {"/proc", "proc", kv::MountVerdict::KernelFileSystem},
        {"/sys", "sysfs", kv::MountVerdict::KernelFileSystem},
        {"/dev", "devtmpfs", kv::MountVerdict::KernelFileSystem},
        {"/run", "tmpfs", kv::MountVerdict::Memory},
        {"/boot/efi", "vfat", kv::MountVerdict::SystemFolder},
        {"/run/media/op/USB DISK", "exfat", kv::MountVerdict::Offered},
        {"/srv/a", "ext4", kv::MountVerdict::SystemDisk},  // a folder of the root bound elsewhere
        {"/mnt/share", "nfs4", kv::MountVerdict::Offered},
        {"/media/dvd", "iso9660", kv::MountVerdict::ReadOnlyMedium},
        {"/mnt/old", "xfs", kv::MountVerdict::Offered},  // the later mount hides the ext4 one
        {"/mnt/ro", "ext4", kv::MountVerdict::ReadOnlyMount},
        {"/mnt/ram", "tmpfs", kv::MountVerdict::Memory},
        {"/proc/sys/fs/binfmt_misc", "binfmt_misc", kv::MountVerdict::KernelFileSystem},
    };
    ASSERT_EQ(mounts.size(), std::size(cases));
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        EXPECT_EQ(mounts[i].point, cases[i].point) << i;
        EXPECT_EQ(mounts[i].type, cases[i].type) << cases[i].point;
        EXPECT_EQ(kv::JudgeMount(mounts[i], root), cases[i].verdict) << cases[i].point;
        EXPECT_STRNE(kv::MountVerdictText(cases[i].verdict), "");
    }
    EXPECT_TRUE(kv::ParseMountInfo("").empty());
    // Without a root line nothing counts as the system disk but "/" itself.
    EXPECT_EQ(kv::JudgeMount({"8:2", "/srv/a", "ext4", false}, ""), kv::MountVerdict::Offered);
    EXPECT_EQ(kv::JudgeMount({"8:2", "/run/mediax", "ext4", false}, ""), kv::MountVerdict::SystemFolder);
}

TEST(DriveChoice, ANewDriveTakesTheFirstFreeLetterFromDToY) {
    const std::pair<std::string, char> cases[] = {
        {"", 'D'},
        {"D", 'E'},
        {"CDEZ", 'F'},
        {"EF", 'D'},  // a gap is filled first
        {"DEFGHIJKLMNOPQRSTUVWX", 'Y'},
        {"DEFGHIJKLMNOPQRSTUVWXY", 0},  // C and Z are never handed out
    };
    for (const auto& [taken, letter] : cases)
        EXPECT_EQ(kv::FreeDriveLetter(taken), letter) << taken;
}

}  // namespace
