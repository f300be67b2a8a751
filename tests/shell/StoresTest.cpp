// The stores of the monitoring program pinned against hand-written bytes, and what loading
// does with missing, short, long and unreadable files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <tuple>

#include "hub/stores/CUserList.h"
#include "hub/stores/PasswordHash.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "hub/stores/PlatformAccountFile.h"
#include "hub/stores/SecretBox.h"
#include "hub/stores/SettingsFile.h"
#include "hub/stores/SysParam.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "support/DevsimProcess.h"
#include "support/ShellTestKit.h"
#include "support/TestUtil.h"
#include "wire/LayoutCodec.h"

namespace fs = std::filesystem;

namespace {

using kvtest::ShellFixture;

// Copies the raw bytes of a contiguous array, such as the one EncodeToArray returns, into a
// string, so encoded records compare with fixtures and can be joined into files.
std::string Bytes(const auto& array) {
    return std::string(reinterpret_cast<const char*>(array.data()), array.size());
}

// Keeps only the permission bits (mask 0777), so a mode compares with 0600 without the file-type
// bits; if stat fails, st stays zeroed and this returns 0.
unsigned Mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// A cost-4 hash keeps these tests fast; the scheme is the same.
constexpr int kFastCost = 4;

// --- sysparam.dat ---

TEST(SysParamStore, AFirstStartWritesTheDefaultFileByteForByte) {
    kvtest::TempDir home;
    const fs::path path = home / "sysparam.dat";
    _stSysParam p;
    // A missing file is written from the defaults for the given program folder and reported as
    // kCreated, not kLoaded.
    EXPECT_EQ(kv::LoadSysParamFile(path, "/opt/kelvane/", p), kv::SysParamLoad::kCreated);
    EXPECT_EQ(kvtest::ReadFile(path), ShellFixture("sysparam_default.hex"));
    EXPECT_EQ(p, kv::DefaultSysParam("/opt/kelvane/"));
    EXPECT_EQ(p.packageSizeMB, 250u);
    EXPECT_EQ(p.alarmRecordSeconds, 12);
    EXPECT_STREQ(p.recordDrives.data(), "D");
    // Loading it again gives the same record.
    _stSysParam again;
    // A different folder on the second load shows that the record now comes from the file and not
    // from fresh defaults, since it still equals p built for /opt/kelvane/.
    EXPECT_EQ(kv::LoadSysParamFile(path, "/elsewhere/", again), kv::SysParamLoad::kLoaded);
    EXPECT_EQ(again, p);
}

TEST(SysParamStore, ARecordOutOfItsRangesIsRefusedAndTheDefaultsRun) {
    const std::string golden = ShellFixture("sysparam_default.hex");
    struct Case {
        const char* what;
        std::size_t from, to;  // the bytes set to `value`
        char value;
    };
    // Each case overwrites bytes [from, to) of the default file; the drive-list and wave-path
    // cases fill a whole text field, so the text has no end inside it.
    for (const Case& c :
         {Case{"a switch of 2", 18, 19, 2}, Case{"a full-disk choice of 2", 16, 17, 2},
          Case{"a display proportion of 3", 33, 34, 3}, Case{"a drive list without end", 38, 70, 'E'},
          Case{"a wave path without end", 84, 340, 'x'}}) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir home;
        std::string bytes = golden;
        std::fill(bytes.begin() + c.from, bytes.begin() + c.to, c.value);
        kvtest::WriteFile(home / "sysparam.dat", bytes);
        _stSysParam p;
        std::string detail;
        // A refused record leaves the defaults in p, moves the bad bytes to sysparam.dat.bad,
        // writes a fresh default file in its place, and names the rename in detail.
        EXPECT_EQ(kv::LoadSysParamFile(home / "sysparam.dat", "/opt/kelvane/", p, &detail),
                  kv::SysParamLoad::kRefused);
        EXPECT_EQ(p, kv::DefaultSysParam("/opt/kelvane/"));
        EXPECT_EQ(kvtest::ReadFile(home / "sysparam.dat.bad"), bytes);
        EXPECT_EQ(kvtest::ReadFile(home / "sysparam.dat"), golden);
        EXPECT_NE(detail.find("renamed to"), std::string::npos) << detail;
    }
}

TEST(SysParamStore, ASmallMinimumFreeSpaceReadsAs2048AndTheFileKeepsIt) {
    kvtest::TempDir home;
    std::string bytes = ShellFixture("sysparam_default.hex");
    // These two bytes give a minimum free space below the accepted floor; the load raises it to
    // 2048 in memory but leaves the file as it was written.
    bytes[8] = 100;
    bytes[9] = 0;
    kvtest::WriteFile(home / "sysparam.dat", bytes);
    _stSysParam p;
    ASSERT_EQ(kv::LoadSysParamFile(home / "sysparam.dat", "/x/", p), kv::SysParamLoad::kLoaded);
    EXPECT_EQ(p.minFreeSpaceMB, 2048u);
    EXPECT_EQ(kvtest::ReadFile(home / "sysparam.dat"), bytes);
}

TEST(SysParamStore, AFileThatCannotBeReadIsKeptAndTheDefaultsAreUsed) {
    kvtest::TempDir home;
    // A directory at the path exists but cannot be read as a file: kUnreadable, defaults in
    // memory, and the directory left in place rather than renamed.
    fs::create_directory(home / "sysparam.dat");  // exists, but is no file
    _stSysParam p;
    EXPECT_EQ(kv::LoadSysParamFile(home / "sysparam.dat", "/x/", p), kv::SysParamLoad::kUnreadable);
    EXPECT_EQ(p, kv::DefaultSysParam("/x/"));
    EXPECT_TRUE(fs::is_directory(home / "sysparam.dat"));
    // A file far too large to be the record is set aside unread.
    kvtest::WriteFile(home / "big.dat", std::string(1 << 20, '\0'));
    EXPECT_EQ(kv::LoadSysParamFile(home / "big.dat", "/x/", p), kv::SysParamLoad::kRefused);
    // The whole MiB is moved aside unchanged.
    EXPECT_EQ(fs::file_size(home / "big.dat.bad"), 1u << 20);
}

TEST(SysParamStore, SavingWritesTheCurrentRecordAndAFailedSaveKeepsTheOldFile) {
    kvtest::TempDir home;
    _stSysParam p = kv::DefaultSysParam("/opt/kelvane/");
    p.recordDriveIndex = 2;
    ASSERT_TRUE(kv::SaveSysParamFile(home / "sysparam.dat", p));
    std::string expected = ShellFixture("sysparam_default.hex");
    // recordDriveIndex sits at byte 32 of the stored record, so the expected file differs from the
    // default fixture only there.
    expected[32] = 2;
    EXPECT_EQ(kvtest::ReadFile(home / "sysparam.dat"), expected);
    // A missing parent folder makes the save fail and return false instead of creating the folder.
    EXPECT_FALSE(kv::SaveSysParamFile(home / "no-such-folder/sysparam.dat", p));
}

// --- user.dat ---

TEST(SettingsFile, ADamagedFileIsSetAsideAndWhatReadsAsSettingsGoesOn) {
    kvtest::TempDir home;
    const std::string path = (home / "Orvik.ini").string();
    // Three readable settings around a run of 0x01 bytes and a line of high bytes; the check keeps
    // those three, counts them in its notice and moves the original to Orvik.ini.bad.
    const std::string damaged = std::string("[Login]\nbAutoLogin=1\nUserID=guard\n") +
                                std::string(64, '\x01') +
                                "\n\x9c\xff\x02\x13[Serial]\n[RecordDrives]\nD=/srv/rec\n";
    kvtest::WriteFile(home / "Orvik.ini", damaged);
    const kv::SettingsFileCheck check = kv::CheckSettingsFile(path);
    EXPECT_TRUE(check.damaged);
    EXPECT_NE(check.detail.find("Orvik.ini.bad"), std::string::npos) << check.detail;
    EXPECT_NE(check.detail.find("3 setting(s)"), std::string::npos) << check.detail;
    EXPECT_EQ(kvtest::ReadFile(home / "Orvik.ini.bad"), damaged) << "kept aside as it was";
    // CIni reads the rewritten file: the three settings found survive, and a key that was lost
    // gets the caller's default.
    CIni ini(path);
    EXPECT_EQ(ini.GetInt("Login", "bAutoLogin", 0), 1);
    EXPECT_EQ(ini.GetString("Login", "UserID", ""), "guard");
    EXPECT_EQ(ini.GetString("RecordDrives", "D", ""), "/srv/rec");
    EXPECT_EQ(ini.GetInt("Login", "LoginType", 7), 7) << "what was lost takes its default";

    // The next start finds a sound file and says nothing.
    EXPECT_FALSE(kv::CheckSettingsFile(path).damaged);
    // Four KiB of random bytes: nothing readable, still set aside and told.
    std::string noise(4096, '\0');
    // A fixed-seed linear congruential generator whose high bits give each byte, so the noise is
    // the same on every run.
    unsigned v = 12345;
    for (auto& b : noise)
        b = static_cast<char>((v = v * 1103515245u + 12345u) >> 23);
    kvtest::WriteFile(home / "Orvik.ini", noise);
    const kv::SettingsFileCheck again = kv::CheckSettingsFile(path);
    EXPECT_TRUE(again.damaged);
    EXPECT_FALSE(again.detail.empty());
    EXPECT_EQ(kvtest::ReadFile(home / "Orvik.ini.bad"), noise);
    // A missing file is no damage: the defaults run as on a first start.
    std::filesystem::remove(home / "Orvik.ini");
    EXPECT_FALSE(kv::CheckSettingsFile(path).damaged);
}

// A file cut to nothing is set aside and told like one of random bytes. Where nothing reads as a
// setting no new file is written: an empty one would be set aside again at the next start, over
// the one kept for a look.
TEST(SettingsFile, AFileWithoutSettingsIsSetAsideOnce) {
    // The same generator with another seed, so this noise differs from the earlier test's.
    std::string noise(4096, '\0');
    unsigned v = 54321;
    for (auto& b : noise)
        b = static_cast<char>((v = v * 1103515245u + 12345u) >> 23);
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : {Case{"no bytes", ""}, Case{"random bytes", noise}}) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir home;
        const std::string path = (home / "Orvik.ini").string();
        kvtest::WriteFile(home / "Orvik.ini", c.bytes);
        const kv::SettingsFileCheck check = kv::CheckSettingsFile(path);
        EXPECT_TRUE(check.damaged);
        // The notice names the original and the full .bad path it was moved to.
        EXPECT_NE(check.detail.find("Orvik.ini is damaged; it was renamed to " + path + ".bad"),
                  std::string::npos)
            << check.detail;
        ASSERT_TRUE(fs::exists(home / "Orvik.ini.bad"));
        EXPECT_EQ(kvtest::ReadFile(home / "Orvik.ini.bad"), c.bytes);
        // The next start finds nothing to set aside, and the damaged file stays as it was kept.
        EXPECT_FALSE(kv::CheckSettingsFile(path).damaged);
        EXPECT_EQ(kvtest::ReadFile(home / "Orvik.ini.bad"), c.bytes);
    }
}

TEST(UserRecord, EncodesTheGoldenRecord) {
    // Rights are a bit mask with one bit per RIGHT_ constant; the record must encode to the
    // fixture and decode back equal, which pins both directions.
    const CUserData user("operator", "$2b$10$abcdefghijklmnopqrstuuMPDeGNVxUCMoCdpJpn0RVKv9M4tnZdq",
                         (1u << RIGHT_DEVICE) | (1u << RIGHT_LOG) | (1u << RIGHT_PTZ) |
                             (1u << RIGHT_LOCAL_RECORD) | (1u << RIGHT_CAPTURE));
    EXPECT_EQ(Bytes(kv::EncodeToArray(user)), ShellFixture("user_record.hex"));
    CUserData decoded;
    const std::string golden = ShellFixture("user_record.hex");
    ASSERT_TRUE(kv::DecodeLayout<CUserData>(
        {reinterpret_cast<const std::uint8_t*>(golden.data()), golden.size()}, decoded));
    EXPECT_EQ(decoded, user);
    EXPECT_TRUE(decoded.HasRight(RIGHT_CAPTURE));
    EXPECT_FALSE(decoded.HasRight(RIGHT_USER_MANAGER));
}

TEST(UserList, NoFileGivesTheRootAccountSavedPrivately) {
    kvtest::TempDir home;
    // kFastCost keeps the ROOT hash cheap; "first" is the initial password the built-in account
    // gets.
    CUserList users(home / "user.dat", "first", kFastCost);
    users.Load();
    ASSERT_EQ(users.GetCount(), 1);
    EXPECT_EQ(users.GetAt(0)->Name(), "ROOT");
    // ROOT holds all 32 rights bits, and its password is stored only as a hash, case-sensitive on
    // checking.
    EXPECT_EQ(users.GetAt(0)->rights, 0xFFFFFFFFu);
    EXPECT_TRUE(kv::IsPasswordHash(users.GetAt(0)->Password()));
    EXPECT_TRUE(users.Verify("ROOT", "first"));
    EXPECT_FALSE(users.Verify("ROOT", "First"));
    // The file written holds the single ROOT record, 136 bytes, readable and writable by its owner
    // alone.
    EXPECT_EQ(fs::file_size(home / "user.dat"), 136u);
    EXPECT_EQ(Mode(home / "user.dat"), 0600u);
}

TEST(UserList, AnEmptyFileIsSetAsideAndToldAndAnUnreadableOneIsKept) {
    kvtest::TempDir home;
    // An empty file is refused, not read as a list of no users, since nobody could log in; ROOT
    // then runs in memory.
    kvtest::WriteFile(home / "user.dat", "");
    CUserList empty(home / "user.dat", "first", kFastCost);
    const CUserList::LoadResult e = empty.Load();
    EXPECT_EQ(e.outcome, CUserList::Outcome::kRefused) << "a list nobody can log in from is no list";
    EXPECT_NE(e.detail.find("holds no account"), std::string::npos) << e.detail;
    EXPECT_NE(e.detail.find("user.dat.bad"), std::string::npos) << e.detail;
    EXPECT_TRUE(fs::exists(home / "user.dat.bad"));
    ASSERT_EQ(empty.GetCount(), 1);
    EXPECT_TRUE(empty.Verify("ROOT", "first"));

    // A directory stands for a file that exists but cannot be read: kKept, no accounts at all in
    // memory, and Save refuses, so the unread accounts are not replaced.
    fs::create_directory(home / "dir.dat");
    CUserList unreadable(home / "dir.dat", "first", kFastCost);
    const CUserList::LoadResult r = unreadable.Load();
    EXPECT_EQ(r.outcome, CUserList::Outcome::kKept);
    EXPECT_NE(r.detail.find("dir.dat"), std::string::npos) << r.detail;
    EXPECT_EQ(unreadable.GetCount(), 0) << "no ROOT account in place of accounts that exist";
    unreadable.Add(CUserData("x", "y", 1));
    EXPECT_FALSE(unreadable.Save()) << "a file that could not be read is never written over";
    EXPECT_TRUE(fs::is_directory(home / "dir.dat"));
}

// Records of zeros read as nameless accounts with an empty clear password: a file of them is
// no list, and nothing typed logs anybody in.
TEST(UserList, AFileOfZeroRecordsIsSetAsideAndAnEmptyNameNeverLogsIn) {
    // One and two records of zeros are both refused at record 1, so the notice names the first bad
    // record whatever follows it.
    for (std::size_t records : {1u, 2u}) {
        SCOPED_TRACE(records);
        kvtest::TempDir home;
        const std::string zeros(records * CUserData::kSize, '\0');
        kvtest::WriteFile(home / "user.dat", zeros);
        CUserList users(home / "user.dat", "first", kFastCost);
        const CUserList::LoadResult r = users.Load();
        EXPECT_EQ(r.outcome, CUserList::Outcome::kRefused);
        EXPECT_NE(r.detail.find("record 1: its name is empty"), std::string::npos) << r.detail;
        EXPECT_NE(r.detail.find("only the built-in ROOT account"), std::string::npos) << r.detail;
        EXPECT_EQ(kvtest::ReadFile(home / "user.dat.bad"), zeros);
        ASSERT_EQ(users.GetCount(), 1);
        EXPECT_TRUE(users.Verify("ROOT", "first"));
        // An empty name with an empty password still logs nobody in.
        EXPECT_FALSE(users.Verify("", ""));
        EXPECT_EQ(users.ClearPasswordCount(), 0) << "nothing left to hash at the start";
        // What took its place loads at the next start without a word.
        CUserList next(home / "user.dat", "first", kFastCost);
        EXPECT_EQ(next.Load().outcome, CUserList::Outcome::kLoaded);
        EXPECT_EQ(next.GetCount(), 1);
    }
}

// Stored forms the program never writes: each record is refused, the file set aside, and only
// ROOT with the initial password runs.
TEST(UserList, ARecordTheProgramDoesNotWriteRefusesTheFile) {
    const std::string good = kv::HashPassword("1", kFastCost);
    std::string noEnd = Bytes(kv::EncodeToArray(CUserData("a", good, 1)));
    // Fills the first 64 bytes with 'n', so the name has no end within them.
    std::fill_n(noEnd.begin(), 64, 'n');
    std::string expensive = good;
    // Characters 4 and 5 of a "$2b$NN$" hash are the cost digits; this makes it 31.
    expensive.replace(4, 2, "31");
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c :
         {Case{"a name without end", noEnd},
          Case{"a control character", Bytes(kv::EncodeToArray(CUserData("a\x01", "pw", 1)))},
          Case{"a hash of cost 31", Bytes(kv::EncodeToArray(CUserData("a", expensive, 1)))},
          Case{"a hash of cost 11",
               Bytes(kv::EncodeToArray(CUserData("a", good.substr(0, 4) + "11" + good.substr(6), 1)))},
          Case{"an empty name", Bytes(kv::EncodeToArray(CUserData("", good, CUserData::kAllRights)))},
          Case{"a record of zeros", std::string(CUserData::kSize, '\0')},
          Case{"a partial record", Bytes(kv::EncodeToArray(CUserData("a", good, 1))) + std::string(50, 'z')},
          Case{"more than the largest list", std::string((CUserList::kMaxUsers + 1) * 136, '\0')}}) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir home;
        // Each damage follows one sound record, so a single bad record refuses the whole file;
        // afterwards the file holds ROOT alone, 136 bytes.
        const std::string bytes = Bytes(kv::EncodeToArray(CUserData("ok", good, 3))) + c.bytes;
        kvtest::WriteFile(home / "user.dat", bytes);
        CUserList users(home / "user.dat", "first", kFastCost);
        const CUserList::LoadResult r = users.Load();
        EXPECT_EQ(r.outcome, CUserList::Outcome::kRefused);
        EXPECT_NE(r.detail.find("user.dat.bad"), std::string::npos) << r.detail;
        EXPECT_EQ(kvtest::ReadFile(home / "user.dat.bad"), bytes);
        ASSERT_EQ(users.GetCount(), 1);
        EXPECT_TRUE(users.Verify("ROOT", "first"));
        EXPECT_EQ(fs::file_size(home / "user.dat"), 136u);
    }
}

TEST(PasswordHash, ACostTheProgramDoesNotWriteIsNoHashAndMatchesNothing) {
    const std::string good = kv::HashPassword("pw", kFastCost);
    // 03, 11 and 31 keep the hash's shape, so HasPasswordHashForm accepts them, yet IsPasswordHash
    // does not, and they match neither the password nor themselves as clear text.
    for (const char* cost : {"03", "11", "31"}) {
        SCOPED_TRACE(cost);
        std::string stored = good;
        stored.replace(4, 2, cost);
        EXPECT_TRUE(kv::HasPasswordHashForm(stored));
        ASSERT_FALSE(kv::IsPasswordHash(stored)) << "checking it could take days";
        EXPECT_FALSE(kv::VerifyPassword("pw", stored));
        EXPECT_FALSE(kv::VerifyPassword(stored, stored)) << "nor is it a clear password";
    }
    // Hashing at cost 31 is refused and gives an empty string.
    EXPECT_TRUE(kv::HashPassword("pw", 31).empty());
    EXPECT_TRUE(kv::VerifyPassword("pw", good));
}

TEST(UserList, ClearPasswordsAreCheckedAsTheyAreAndHashedInBoundedPasses) {
    kvtest::TempDir home;
    // An older file: 40 passwords in the clear, names differing in case.
    std::string legacy = Bytes(kv::EncodeToArray(CUserData("admin", "888888", 255))) +
                         Bytes(kv::EncodeToArray(CUserData("Admin", "", 3)));
    // With "admin" and "Admin", 38 more users make 40 clear passwords, more than one pass takes.
    for (int i = 0; i < 38; ++i)
        legacy +=
            Bytes(kv::EncodeToArray(CUserData("user" + std::to_string(i), "pw" + std::to_string(i), 1)));
    kvtest::WriteFile(home / "user.dat", legacy);
    CUserList users(home / "user.dat", "x", kFastCost);
    ASSERT_EQ(users.Load().outcome, CUserList::Outcome::kLoaded);
    ASSERT_EQ(users.GetCount(), 40);
    // Loading hashes nothing: that is the worker's, a bounded pass at a time.
    EXPECT_EQ(users.GetAt(0)->Password(), "888888");
    EXPECT_EQ(users.ClearPasswordCount(), 40);
    EXPECT_TRUE(users.Verify("admin", "888888"));
    EXPECT_FALSE(users.Verify("admin", "88888"));
    EXPECT_TRUE(users.Verify("Admin", "")) << "names differing in case are two accounts";
    // Loading is read-only here: clear passwords stay clear both in memory and on disk until a
    // pass replaces them.
    EXPECT_EQ(kvtest::ReadFile(home / "user.dat"), legacy) << "loading does not rewrite the file";

    std::vector<CUserList::ClearPassword> pass = users.ClearPasswords();
    // One pass takes kMaxHashedAtOnce accounts in file order: admin, Admin and user0 to user13, as
    // the counts below show, 16 in all.
    ASSERT_EQ(pass.size(), CUserList::kMaxHashedAtOnce);
    EXPECT_EQ(pass[0].name, "admin");
    // A stop asked before the pass leaves every hash unmade.
    CUserList::HashClearPasswords(pass, kFastCost, [] { return true; });
    EXPECT_EQ(users.ReplaceClearPasswords(pass), 0);
    // No stop this time: every entry of the pass gets its hash.
    CUserList::HashClearPasswords(pass, kFastCost);
    // The operator changed admin's password meanwhile: that account is left as it is now.
    CUserList changed(home / "user.dat", "x", kFastCost);
    changed.Load();
    changed.Modify("admin", CUserData("admin", "new", 255));
    ASSERT_TRUE(changed.Save());
    // Storing reads the file again; admin's password there is now "new", not the clear one the
    // pass was made from, so that entry is skipped and 15 of 16 are written.
    EXPECT_EQ(CUserList::StoreHashedPasswords(home / "user.dat", pass), 15);
    // In memory, users still holds admin's old clear password, so all 16 entries replace.
    EXPECT_EQ(users.ReplaceClearPasswords(pass), 16);

    CUserList reread(home / "user.dat", "x", kFastCost);
    reread.Load();
    // Of 40 clear passwords, the 15 stored are hashed: 25 stay clear, admin's "new" and user14 to
    // user37.
    EXPECT_EQ(reread.ClearPasswordCount(), 40 - 15);
    EXPECT_EQ(reread.GetAt(0)->Password(), "new");
    EXPECT_TRUE(kv::IsPasswordHash(reread.GetAt(1)->Password()));
    EXPECT_TRUE(reread.Verify("Admin", ""));
    EXPECT_TRUE(reread.Verify("user13", "pw13"));
    // Once hashed, an account's clear password no longer appears anywhere in the file.
    EXPECT_EQ(kvtest::ReadFile(home / "user.dat").find("pw13"), std::string::npos);
    // The next pass takes the next accounts.
    EXPECT_EQ(reread.ClearPasswords().front().name, "admin");
    EXPECT_EQ(reread.ClearPasswords()[1].name, "user14");
}

TEST(UserList, AddDeleteModifyAndFindFollowTheNames) {
    kvtest::TempDir home;
    CUserList users(home / "user.dat", "x", kFastCost);
    users.Load();  // ROOT alone
    EXPECT_TRUE(users.Add(CUserData("admin", "h1", 255)));
    EXPECT_TRUE(users.Add(CUserData("guard", "h2", 8)));
    // Names compare case-sensitively: a second "admin" fails, while "ADMIN" is another account.
    EXPECT_FALSE(users.Add(CUserData("admin", "h3", 1)));
    EXPECT_TRUE(users.Add(CUserData("ADMIN", "h3", 1)));
    // Renaming onto another account's name fails; keeping one's own name does not.
    EXPECT_FALSE(users.Modify("guard", CUserData("admin", "h", 1)));
    EXPECT_TRUE(users.Modify("guard", CUserData("guard", "h9", 9)));
    // Renaming to a free name works and moves the account, so the old name is no longer found.
    EXPECT_TRUE(users.Modify("guard", CUserData("night", "h9", 9)));
    EXPECT_FALSE(users.Modify("nobody", CUserData("x", "h", 1)));
    CUserData found;
    EXPECT_FALSE(users.Find("guard", found));
    ASSERT_TRUE(users.Find("night", found));
    EXPECT_EQ(found.rights, 9u);
    EXPECT_TRUE(users.Delete("admin"));
    EXPECT_FALSE(users.Delete("admin"));
    EXPECT_EQ(users.GetCount(), 3) << "ROOT, ADMIN and night";
    // An empty name is no account, neither added nor renamed to: what is saved loads again.
    EXPECT_FALSE(users.Add(CUserData("", kv::HashPassword("", kFastCost), 255)));
    EXPECT_FALSE(users.Modify("night", CUserData("", "h9", 9)));
    EXPECT_FALSE(users.Verify("", ""));
    ASSERT_TRUE(users.Find("night", found));
    ASSERT_TRUE(users.Save());
    CUserList reread(home / "user.dat", "x", kFastCost);
    EXPECT_EQ(reread.Load().outcome, CUserList::Outcome::kLoaded);
    EXPECT_EQ(reread.GetCount(), 3);
}

TEST(UserRights, RefusalTextsFollowTheBits) {
    // Each right bit maps to its own refusal text; bits 8 and 9 share the capture text, and bit 11
    // has none, giving nullptr.
    EXPECT_STREQ(kv::RightRefusalText(RIGHT_DEVICE), "no premission to manage device and area");
    EXPECT_STREQ(kv::RightRefusalText(RIGHT_LOG), "no permission to query the log,tips");
    EXPECT_STREQ(kv::RightRefusalText(8), "no permission to capture");
    EXPECT_STREQ(kv::RightRefusalText(9), "no permission to capture");
    EXPECT_STREQ(kv::RightRefusalText(RIGHT_USER_MANAGER), "no permission to usermanager");
    EXPECT_EQ(kv::RightRefusalText(11), nullptr);
    EXPECT_TRUE(CUserData("a", "", 255).HasAllBasicRights());
    // 0x1FF is 255 plus bit 8, and HasAllBasicRights is false for it, so the check is not a plain
    // superset test on the low bits.
    EXPECT_FALSE(CUserData("a", "", 0x1FF).HasAllBasicRights());
}

// --- bcrypt against Python's crypt module (libxcrypt underneath, an outside judge) ---

std::string Python(const std::string& script, const std::vector<std::string>& args, int* rc) {
    kvtest::TempDir dir;
    // Warnings are turned off, so the captured output holds only what the script prints.
    std::vector<std::string> argv = {"/usr/bin/python3", "-W", "ignore", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    *rc = kvtest::RunToFile(argv, dir / "out");
    std::string out = kvtest::ReadFile(dir / "out");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST(PasswordHash, OurHashesVerifyInPythonAndPythonsVerifyHere) {
    const std::string password = "Pa55 wörd!";
    const std::string ours = kv::HashPassword(password);
    ASSERT_TRUE(kv::IsPasswordHash(ours)) << ours;
    // Without a cost argument the hash uses cost 10 and the "$2b$" variant.
    EXPECT_EQ(ours.substr(0, 7), "$2b$10$");
    int rc = -1;
    Python("import crypt,sys; sys.exit(0 if crypt.crypt(sys.argv[1], sys.argv[2]) == sys.argv[2] else 1)",
           {password, ours}, &rc);
    EXPECT_EQ(rc, 0) << "Python does not accept " << ours;
    Python("import crypt,sys; sys.exit(0 if crypt.crypt(sys.argv[1], sys.argv[2]) == sys.argv[2] else 1)",
           {"other", ours}, &rc);
    EXPECT_EQ(rc, 1);

    const std::string theirs = Python(
        "import crypt,sys; print(crypt.crypt(sys.argv[1], crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=16)))",
        {password}, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(kv::IsPasswordHash(theirs)) << theirs;
    EXPECT_TRUE(kv::VerifyPassword(password, theirs));
    EXPECT_FALSE(kv::VerifyPassword("Pa55 word!", theirs));
    // The "$2y$" spelling of other tools is the same hash.
    std::string y = theirs;
    // Character 2 is the variant letter of "$2b$"; swapping it to 'y' must still verify.
    y[2] = 'y';
    EXPECT_TRUE(kv::VerifyPassword(password, y));
}

TEST(PasswordHash, OnlyTheBcryptFormCountsAsAHash) {
    const std::string h = kv::HashPassword("x", kFastCost);
    EXPECT_TRUE(kv::IsPasswordHash(h));
    EXPECT_NE(kv::HashPassword("x", kFastCost), h) << "every hash has its own salt";
    // Empty, short, one character short of the 60 of a bcrypt hash, one too long, the "$2c"
    // variant and the "$1$" scheme are all rejected.
    for (const std::string& plain : {std::string(""), std::string("$2b$10$short"), h.substr(0, 59), h + "x",
                                     "$2c" + h.substr(3), "$1$" + h.substr(3)})
        EXPECT_FALSE(kv::IsPasswordHash(plain)) << plain;
    EXPECT_TRUE(kv::VerifyPassword("$2b$10$short", "$2b$10$short")) << "a plain value compares as text";
}

// --- Platform.ini ---

class PlatformAccountTest : public ::testing::Test {
protected:
    // The key has a folder of its own, so tests can tell whether it was created and with which
    // mode.
    kvtest::TempDir home, cfg;
    kv::SecretBox box{(cfg / "kelvane/secret.key").string()};
    // The account file lives in another temporary folder, kept apart from the key.
    std::string ini = (home / "Platform.ini").string();
};

TEST_F(PlatformAccountTest, AMissingFileGivesTheDefaults) {
    CPlatformData d;
    kv::LoadPlatformData(ini, d, box);
    EXPECT_STREQ(d.Name.data(), "x");
    EXPECT_STREQ(d.Psd.data(), kv::kPlatformPasswordPlaceholder);
    EXPECT_STREQ(d.PlatformIp.data(), "0.0.0.0.");
    EXPECT_STREQ(d.DBServerIp.data(), "0.0.0.0");
    EXPECT_EQ(d.Enable, 0);
    EXPECT_EQ(d.PlatformPort, 0);
    EXPECT_EQ(d.DwPower, 0);
    EXPECT_FALSE(fs::exists(cfg / "kelvane/secret.key")) << "reading makes no key";
}

TEST_F(PlatformAccountTest, APlainPasswordIsReadAndSavedSealedWithEveryKeyInOrder) {
    // CRLF line ends and the file's own key order are read; the save below keeps the existing keys
    // in that order and appends the missing DwPower and DBServerIp.
    kvtest::WriteFile(ini,
                      "[Platform]\r\nName=desk1\r\nPsd=plain15chars!!!\r\nEnable=3\r\nPlatformPort=6000\r\n"
                      "PlatformIp=10.1.2.3\r\n");
    CPlatformData d;
    kv::LoadPlatformData(ini, d, box);
    EXPECT_STREQ(d.Psd.data(), "plain15chars!!!");
    d.DwPower = 0x4FF;
    ASSERT_TRUE(kv::SavePlatformData(ini, d, box));
    const CIni file(ini);
    EXPECT_EQ(file.GetKeyNames("Platform"),
              (std::vector<std::string>{"Name", "Psd", "Enable", "PlatformPort", "PlatformIp", "DwPower",
                                        "DBServerIp"}));
    const std::string stored = file.GetString("Platform", "Psd");
    EXPECT_TRUE(kv::SecretBox::IsSealed(stored)) << stored;
    // The clear password appears nowhere in the saved file, only sealed.
    EXPECT_EQ(kvtest::ReadFile(ini).find("plain15chars"), std::string::npos);
    EXPECT_EQ(file.GetString("Platform", "PlatformIp"), "10.1.2.3");
    EXPECT_EQ(file.GetString("Platform", "DBServerIp"), "0.0.0.0");
    EXPECT_EQ(file.GetInt("Platform", "Enable"), 3);
    // The account file and the key it creates are both readable by the owner alone.
    EXPECT_EQ(Mode(ini), 0600u);
    EXPECT_EQ(Mode(cfg / "kelvane/secret.key"), 0600u);
    CPlatformData again;
    kv::LoadPlatformData(ini, again, box);
    EXPECT_STREQ(again.Psd.data(), "plain15chars!!!");
    EXPECT_EQ(again.DwPower, 0x4FF);
}

// Texts that fill their fields with characters of several bytes read back the same after a
// save (a longer text refuses the file: see the damaged-store tests).
TEST_F(PlatformAccountTest, TextsThatFillTheirFieldsReadBackTheSameAfterASave) {
    const CPlatformData sizes;
    // For each character of two, three and four bytes and 0 to 3 leading letters, the text is cut
    // with Utf8Prefix to one byte less than each field, so the cut lands at every offset within a
    // character.
    for (const std::string character : {"é", "前", "😀"}) {
        for (int lead = 0; lead < 4; ++lead) {
            std::string text(static_cast<std::size_t>(lead), 'a');
            while (text.size() < 40)
                text += character;
            SCOPED_TRACE(text);
            const std::string name(kv::Utf8Prefix(text, sizes.Name.size() - 1));
            const std::string psd(kv::Utf8Prefix(text, sizes.Psd.size() - 1));
            const std::string db(kv::Utf8Prefix(text, sizes.DBServerIp.size() - 1));
            kvtest::WriteFile(ini, "[Platform]\nName=" + name + "\nPsd=" + psd +
                                       "\nPlatformIp=10.1.2.3\nPlatformPort=8000\nDBServerIp=" + db + "\n");
            CPlatformData first;
            // Loading a full field must neither refuse it nor cut the last character short.
            ASSERT_EQ(kv::LoadPlatformData(ini, first, box).outcome, kv::PlatformFileLoad::kLoaded);
            EXPECT_EQ(kv::FieldToString(first.Name.data(), first.Name.size()), name);
            EXPECT_EQ(kv::FieldToString(first.DBServerIp.data(), first.DBServerIp.size()), db);
            ASSERT_TRUE(kv::SavePlatformData(ini, first, box));
            CPlatformData second;
            ASSERT_EQ(kv::LoadPlatformData(ini, second, box).outcome, kv::PlatformFileLoad::kLoaded);
            EXPECT_EQ(second.Name, first.Name);
            EXPECT_EQ(second.Psd, first.Psd);
            EXPECT_EQ(second.PlatformIp, first.PlatformIp);
            EXPECT_EQ(second.DBServerIp, first.DBServerIp);
        }
    }
}

TEST_F(PlatformAccountTest, ANewFileGetsTheKeysInTheirWriteOrder) {
    CPlatformData d;
    kv::LoadPlatformData(ini, d, box);
    ASSERT_TRUE(kv::SavePlatformData(ini, d, box));
    // With no file to follow, the keys come out in the save function's own order, unlike the kept
    // order in the test above.
    EXPECT_EQ(CIni(ini).GetKeyNames("Platform"),
              (std::vector<std::string>{"Enable", "Name", "Psd", "PlatformIp", "PlatformPort", "DwPower",
                                        "DBServerIp"}));
}

TEST_F(PlatformAccountTest, APasswordSealedWithAnotherKeyReadsAsEmpty) {
    CPlatformData d;
    kv::CopyToField(d.Psd.data(), d.Psd.size(), "secret");
    kv::CopyToField(d.PlatformIp.data(), d.PlatformIp.size(), "10.1.2.3");
    d.PlatformPort = 6000;
    ASSERT_TRUE(kv::SavePlatformData(ini, d, box));
    kv::SecretBox stranger((cfg / "other/secret.key").string());
    CPlatformData read;
    // A key from another folder cannot open the sealed password, which then reads empty rather
    // than failing the load.
    kv::LoadPlatformData(ini, read, stranger);
    EXPECT_STREQ(read.Psd.data(), "");
    // A damaged value opens with no key.
    EXPECT_FALSE(box.Open("DPX1:AAAA"));
    EXPECT_FALSE(box.Open("DPX1:not base64!"));
    std::string sealed = box.Seal("abc");
    // One character near the end is flipped between A and B, so the sealed bytes change and
    // opening fails.
    sealed[sealed.size() - 3] = sealed[sealed.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(box.Open(sealed));
    EXPECT_EQ(box.Open(box.Seal("abc")), "abc");
}

TEST_F(PlatformAccountTest, AValueAPlatformLoginCannotUseRefusesTheFile) {
    const std::string head = "[Platform]\nEnable=1\nPsd=pw\nDwPower=255\nName=";
    // Refused: the default address "0.0.0.0.", port 0, port 65536, a 0xFF byte in the address, and
    // the long name.
    for (const std::string& tail :
         {std::string("desk1\nPlatformIp=0.0.0.0.\nPlatformPort=6000\n"),
          std::string("desk1\nPlatformIp=10.1.2.3\nPlatformPort=0\n"),
          std::string("desk1\nPlatformIp=10.1.2.3\nPlatformPort=65536\n"),
          std::string("desk1\nPlatformIp=10.1.2\xff\nPlatformPort=1\n"),
          std::string("a name of twenty bytes\nPlatformIp=10.1.2.3\nPlatformPort=6000\n")}) {
        SCOPED_TRACE(tail);
        kvtest::WriteFile(ini, head + tail);
        CPlatformData d;
        EXPECT_EQ(kv::LoadPlatformData(ini, d, box).outcome, kv::PlatformFileLoad::kRefused);
        EXPECT_EQ(kvtest::ReadFile(ini + ".bad"), head + tail);
        // After a refusal, d holds the defaults, not any value read before the bad one.
        EXPECT_STREQ(d.Name.data(), "x");
        EXPECT_EQ(d.DwPower, 0);
    }
    // Dotted addresses and host names with dots or hyphens are both accepted.
    for (const char* address : {"10.1.2.3", "plt.example.net", "server-2"}) {
        SCOPED_TRACE(address);
        kvtest::WriteFile(ini, head + "desk1\nPlatformIp=" + address + "\nPlatformPort=6000\n");
        CPlatformData d;
        EXPECT_EQ(kv::LoadPlatformData(ini, d, box).outcome, kv::PlatformFileLoad::kLoaded);
        EXPECT_STREQ(d.PlatformIp.data(), address);
        EXPECT_EQ(d.DwPower, 255);
    }
}

// A text holding control bytes is no text the program writes: the file is refused and kept, and
// what runs instead reads back the same after a save. A name that a vertical tab and NUL bytes
// began was read empty, written empty and read back as the default "x" (found by fuzzing).
TEST_F(PlatformAccountTest, ATextHoldingControlBytesRefusesTheFileAndASaveReadsBackTheSame) {
    const std::string tail = "PlatformIp=10.1.2.3\nPlatformPort=9000\n";
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"NUL bytes after a vertical tab begin the name",
         "[Platform]\nEnable=1\nName=\v" + std::string("\0\0\0admin", 8) + "\n" + tail},
        {"a carriage return inside the name", "[Platform]\nEnable=1\nName=a\rb\n" + tail},
        {"a control byte in the password", "[Platform]\nEnable=1\nPsd=pw\x01\n" + tail},
        {"NUL before the database server address", "[Platform]\nEnable=1\nDBServerIp=" +
                                                       std::string("\0"
                                                                   "10.0.0.9",
                                                                   9) +
                                                       "\n" + tail},
    };
    // Compares every stored field at once: equal means what the refused load left is exactly what
    // a save writes and a load reads back.
    const auto fields = [](const CPlatformData& d) {
        return std::make_tuple(d.Enable, d.Name, d.Psd, d.PlatformIp, d.PlatformPort, d.DBServerIp,
                               d.DwPower);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::WriteFile(ini, c.file);
        // An earlier case's .bad copy is removed first, so each check sees only its own file.
        fs::remove(ini + ".bad");
        CPlatformData first;
        EXPECT_EQ(kv::LoadPlatformData(ini, first, box).outcome, kv::PlatformFileLoad::kRefused);
        EXPECT_EQ(kvtest::ReadFile(ini + ".bad"), c.file);
        ASSERT_TRUE(kv::SavePlatformData(ini, first, box));
        CPlatformData second;
        kv::LoadPlatformData(ini, second, box);
        EXPECT_TRUE(fields(second) == fields(first));
    }
}

// --- Damaged stores: each is refused with a notice, kept as *.bad, and the program runs on ---

std::string Garbage(std::size_t size) {
    // Fixed seed 31: a given size gives the same bytes on every run, each the low byte of a 32-bit
    // draw.
    std::mt19937 random(31);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

TEST(DamagedStores, EachStoreRefusesWhatIsNotItsFormatKeepsItAndSaysWhatRuns) {
    const std::string users =
        Bytes(kv::EncodeToArray(CUserData("admin", kv::HashPassword("pw", kFastCost), 255))) +
        Bytes(kv::EncodeToArray(CUserData("guard", "clear", 3)));
    const std::string sysparam = ShellFixture("sysparam_default.hex");
    const std::string platform =
        "[Platform]\nEnable=1\nName=desk1\nPsd=pw\nPlatformIp=10.1.2.3\nPlatformPort=6000\nDwPower=255\n";
    struct Case {
        const char* store;
        const char* damage;
        std::string bytes;
        bool refused;
    };
    const Case cases[] = {
        {"user.dat", "truncated", users.substr(0, 200), true},
        {"user.dat", "garbage", Garbage(30 * CUserData::kSize), true},
        // An empty user list holds no account: nobody could log in, so it is set aside and told.
        {"user.dat", "empty", "", true},
        {"sysparam.dat", "truncated", sysparam.substr(0, 200), true},
        {"sysparam.dat", "garbage", Garbage(_stSysParam::kSize), true},
        {"sysparam.dat", "empty", "", true},
        {"Platform.ini", "truncated", platform.substr(0, 40), true},
        {"Platform.ini", "garbage", Garbage(4096), true},
        {"Platform.ini", "empty", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.store) + " " + c.damage);
        kvtest::TempDir home, cfg;
        const std::string path = (home / c.store).string();
        kvtest::WriteFile(path, c.bytes);
        std::string notice;
        // Each store is loaded through its own loader, and each gives its notice in its own way.
        if (std::string_view(c.store) == "user.dat") {
            CUserList list(path, "initial", kFastCost);
            const CUserList::LoadResult r = list.Load();
            notice = r.detail;
            if (c.refused) {
                // Only ROOT with the initial password, and the automatic login shows the dialog.
                EXPECT_EQ(r.outcome, CUserList::Outcome::kRefused);
                ASSERT_EQ(list.GetCount(), 1);
                EXPECT_TRUE(list.Verify("ROOT", "initial"));
            } else {
                EXPECT_EQ(list.GetCount(), 0);
            }
        } else if (std::string_view(c.store) == "sysparam.dat") {
            _stSysParam p;
            const kv::SysParamLoad r = kv::LoadSysParamFile(path, "/opt/kelvane/", p, &notice);
            EXPECT_EQ(r, kv::SysParamLoad::kRefused);
            EXPECT_EQ(p, kv::DefaultSysParam("/opt/kelvane/"));
            // A refused record also leaves a new default file at the path, equal to the fixture.
            EXPECT_EQ(kvtest::ReadFile(path), sysparam) << "the defaults are written as on a first start";
        } else {
            kv::SecretBox box((cfg / "secret.key").string());
            CPlatformData d;
            const kv::PlatformFileResult r = kv::LoadPlatformData(path, d, box);
            notice = r.detail;
            // No login is made from it: the defaults, which name no server.
            EXPECT_EQ(r.outcome, kv::PlatformFileLoad::kRefused);
            EXPECT_STREQ(d.PlatformIp.data(), "0.0.0.0.");
            // The default address is not usable, so no login can start from a refused file.
            EXPECT_FALSE(kv::UsablePlatformAddress(d.PlatformIp.data()));
        }
        if (c.refused) {
            // The notice names the file and the .bad path, and the .bad copy holds the damaged
            // bytes unchanged.
            EXPECT_NE(notice.find(path), std::string::npos) << notice;
            EXPECT_NE(notice.find("renamed to " + path + ".bad"), std::string::npos) << notice;
            EXPECT_EQ(kvtest::ReadFile(path + ".bad"), c.bytes);
        } else {
            EXPECT_EQ(notice, "");
            EXPECT_FALSE(fs::exists(path + ".bad"));
            EXPECT_EQ(kvtest::ReadFile(path), c.bytes);
        }
    }
}

// --- Plan records ---

template <class Record>
void ExpectGolden(const Record& r, const char* fixture) {
    SCOPED_TRACE(fixture);
    const std::string golden = ShellFixture(fixture);
    // The record must encode to the fixture, and decoding the fixture must give back the record,
    // so both directions are pinned.
    EXPECT_EQ(Bytes(kv::EncodeToArray(r)), golden);
    // Value-initialized, so any field the decoder leaves unset compares as zero.
    Record decoded{};
    ASSERT_TRUE(kv::DecodeLayout<Record>(
        {reinterpret_cast<const std::uint8_t*>(golden.data()), golden.size()}, decoded));
    EXPECT_EQ(decoded, r);
}

// Sets on and narrows each time to a byte; times are not range-checked here.
_stTimeSegment Segment(int sh, int sm, int ss, int eh, int em, int es) {
    _stTimeSegment s;
    s.on = 1;
    s.startHour = static_cast<std::uint8_t>(sh);
    s.startMinute = static_cast<std::uint8_t>(sm);
    s.startSecond = static_cast<std::uint8_t>(ss);
    s.endHour = static_cast<std::uint8_t>(eh);
    s.endMinute = static_cast<std::uint8_t>(em);
    s.endSecond = static_cast<std::uint8_t>(es);
    return s;
}

TEST(PlanRecords, EveryRecordEncodesItsGoldenBytes) {
    _stDeviceRecordInfo record;
    record.deviceId = 1240;
    record.channel = 2;
    record.recordOn = 1;
    record.weekdays[1] = Segment(8, 0, 0, 18, 0, 0);
    record.everyDay = Segment(20, 0, 0, 22, 30, 0);
    ExpectGolden(record, "record_plan.hex");

    _stDeviceTimeSnapInfo snap;
    snap.deviceId = 1241;
    snap.captureOn = 1;
    snap.weekdays[6] = Segment(9, 30, 15, 17, 45, 50);
    snap.intervalSeconds = 60;
    snap.countLimit = 500;
    snap.countLimitOn = 1;
    snap.taken = 37;
    // 1700000000 is only a value to pin the encoding.
    snap.lastCapture = 1700000000;
    ExpectGolden(snap, "timesnap_plan.hex");

    _stDeviceAlarmRecordInfo alarm;
    alarm.deviceId = 1242;
    alarm.channel = 3;
    alarm.onMotion = 1;
    alarm.sensorMask = 9;
    alarm.recordSeconds = 30;
    alarm.startTime = 1700000123;
    ExpectGolden(alarm, "alarmrecord_plan.hex");

    _stDeviceContactRecordInfo link;
    link.sourceDeviceId = 1243;
    link.sourceChannel = 1;
    link.targetDeviceId = 1244;
    link.targetChannel = 5;
    link.linkOn = 1;
    link.recordSeconds = 45;
    link.alarmType = 2;
    ExpectGolden(link, "contactrecord_plan.hex");

    _stDeviceSnapInfo capture;
    capture.deviceId = 1245;
    capture.channel = 7;
    capture.sensorMask = 2;
    ExpectGolden(capture, "snap_plan.hex");
}

TEST(PlanRecords, StoredPointerFieldsAreIgnoredOnReading) {
    std::string bytes = ShellFixture("record_plan.hex");
    // Bytes 76 to 83 hold the stored pointer field; decoding ignores them, so re-encoding gives
    // back the untouched fixture.
    for (int i = 76; i < 84; ++i)
        bytes[i] = '\x5a';
    _stDeviceRecordInfo r;
    ASSERT_TRUE(kv::DecodeLayout<_stDeviceRecordInfo>(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, r));
    EXPECT_EQ(Bytes(kv::EncodeToArray(r)), ShellFixture("record_plan.hex"));
}

TEST(PlanRecords, TimeSegmentsMatchStrictlyBetweenTheirEnds) {
    const _stTimeSegment day = Segment(8, 0, 0, 18, 0, 0);
    const _stTimeSegment night = Segment(22, 0, 0, 6, 0, 0);
    const _stTimeSegment allDay = Segment(0, 0, 0, 23, 59, 59);
    struct Case {
        const _stTimeSegment& s;
        int h, m, sec;
        bool in;
    } cases[] = {
        {day, 8, 0, 0, false},       {day, 8, 0, 1, true},     {day, 17, 59, 59, true},
        {day, 18, 0, 0, false},      {day, 7, 59, 59, false},  {night, 23, 0, 0, false},
        {night, 2, 0, 0, false},     {allDay, 0, 0, 0, false}, {allDay, 12, 0, 0, true},
        {allDay, 23, 59, 59, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::IsInTimeSegment(c.s, c.h, c.m, c.sec), c.in) << c.h << ":" << c.m << ":" << c.sec;
    _stTimeSegment off = day;
    off.on = 0;
    EXPECT_TRUE(kv::IsInTimeSegment(off, 12, 0, 0)) << "the on flag is the caller's to test";
}

TEST(PlanRecords, APartialLastRecordLoadsWithZeroesAndAnOversizedFileIsKept) {
    kvtest::TempDir home;
    const std::string one = ShellFixture("snap_plan.hex");
    // One full record plus its first 6 bytes: the second record keeps the fields those bytes cover
    // and zeros for the rest, with partialLast set.
    kvtest::WriteFile(home / "snap.dat", one + one.substr(0, 6));
    const auto f = PlanFile<_stDeviceSnapInfo>::Read(home / "snap.dat");
    ASSERT_EQ(f.read.result, kv::StoreRead::kOk);
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_TRUE(f.partialLast);
    EXPECT_EQ(f.records[1].deviceId, 1245u);
    EXPECT_EQ(f.records[1].channel, 7);
    EXPECT_EQ(f.records[1].sensorMask, 0u);

    kvtest::WriteFile(home / "big.dat",
                      std::string((PlanFile<_stDeviceSnapInfo>::kMaxRecords + 1) * 20, '\0'));
    EXPECT_EQ(PlanFile<_stDeviceSnapInfo>::Read(home / "big.dat").read.result, kv::StoreRead::kTooLarge);
}

}  // namespace
