// The configuration archive: an export that unzip accepts, with the members in order under
// their bare names, and imports that either put every configuration file in place or leave the
// program folder exactly as it was and say why. Hostile archives are built here byte by byte,
// independently of the zip code under test.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "shell/config/ConfigArchive.h"
#include "support/DevsimProcess.h"
#include "support/TestUtil.h"

namespace fs = std::filesystem;

namespace {

// One member of a hand-made archive (stored, not compressed).
struct Entry {
    // Zip member name written into both the local header and the central directory record, with
    // any folder prefix and slash or backslash exactly as given.
    std::string name;
    std::string data;
    std::uint16_t madeBy = 20;  // DOS
    // External attributes for the central directory; in the Unix layout used by the symbolic link
    // case, the high 16 bits carry the file mode.
    std::uint32_t external = 0;
    // General-purpose flags, written to both headers; the encrypted-member case sets bit 0, which
    // the zip format defines as encryption.
    std::uint16_t flags = 0;
    // Flips bits of the CRC in both headers, so the stored bytes no longer match their declared
    // checksum.
    bool badCrc = false;
    std::int64_t claimedSize = -1;  // uncompressed size written, -1 for the real one
    // Selects method 8 (deflate) instead of method 0 (stored) and sends the bytes through Deflate.
    bool deflate = false;
    std::uint64_t zeros = 0;  // with deflate: the data is this many zero bytes instead
};

// Appends the low 16 bits of v little-endian, as every zip header field is laid out.
void U16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so for example 0x04034b50 becomes the bytes 50 4b 03 04.
void U32(std::string& s, std::uint32_t v) {
    U16(s, v & 0xFFFF);
    U16(s, v >> 16);
}

// Raw deflate of the entry's data, fed in pieces so that large members of zeros are never held
// whole. Returns the compressed bytes, the CRC and the size of the data.
std::string Deflate(const Entry& e, std::uint32_t& crc, std::uint64_t& size) {
    // Negative window bits ask zlib for a raw deflate stream with no zlib header or trailer, the
    // form zip members carry.
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // One shared 1 MiB block of zeros is fed again and again, so an entry of 8u << 20 zeros takes
    // eight passes and never exists whole in memory.
    const std::string zeros(e.zeros ? 1u << 20 : 0, '\0');
    std::string out;
    crc = 0;
    size = 0;
    // With zeros set, the data string is ignored; otherwise the whole string goes in one pass
    // because the piece is capped by its own size.
    std::uint64_t left = e.zeros ? e.zeros : e.data.size();
    std::vector<unsigned char> buffer(1 << 16);
    do {
        const std::string& source = e.zeros ? zeros : e.data;
        // Each pass takes at most one source's worth: for 1.5 MiB of zeros, 1 MiB and then 0.5
        // MiB.
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, source.size()));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.data()));
        z.avail_in = static_cast<uInt>(piece);
        // The CRC is chained across pieces, so it covers the whole uncompressed member as the
        // headers declare it.
        crc = static_cast<std::uint32_t>(crc32(crc, z.next_in, z.avail_in));
        size += piece;
        left -= piece;
        // Z_FINISH only on the last piece closes the stream; empty data gives a single finishing
        // pass with a zero-length piece.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // Drains deflate until it leaves room in the buffer, which means it has taken all input
        // for this piece.
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    return out;
}

// A zip as the published format lays it out: local headers with data, central directory, end
// record. `centralCount` overrides the member count of the end record.
std::string MakeZip(const std::vector<Entry>& entries, int centralCount = -1) {
    std::string out, central;
    constexpr std::uint32_t kDosTime = (12u << 11) | (30u << 5);                  // 12:30:00
    constexpr std::uint32_t kDosDate = ((2024u - 1980u) << 9) | (5u << 5) | 17u;  // 2024-05-17
    for (const Entry& e : entries) {
        std::uint32_t crc = 0;
        // For deflated entries Deflate overwrites this with the size it really fed; stored entries
        // keep the data length.
        std::uint64_t real = e.data.size();
        const std::string stored = e.deflate ? Deflate(e, crc, real) : e.data;
        if (!e.deflate)
            crc = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        // Applied after either CRC path, so the damage hits stored and deflated members alike.
        if (e.badCrc) crc ^= 0x5A5A5A5A;
        const std::uint32_t method = e.deflate ? 8 : 0;
        const std::uint32_t size = static_cast<std::uint32_t>(stored.size());
        // A non-negative claimedSize replaces the true uncompressed size in both headers, for
        // example 344 declared for 70000 real bytes.
        const std::uint32_t claimed =
            static_cast<std::uint32_t>(e.claimedSize < 0 ? real : static_cast<std::uint64_t>(e.claimedSize));
        // Position of this local header, which the central directory record points back to.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        // Local file header signature followed by version needed, flags, method, time, date, CRC,
        // compressed size, uncompressed size, name length and extra length.
        U32(out, 0x04034b50);
        U16(out, 20);
        U16(out, e.flags);
        U16(out, method);
        U16(out, kDosTime);
        U16(out, kDosDate);
        U32(out, crc);
        U32(out, size);
        U32(out, claimed);
        U16(out, static_cast<std::uint32_t>(e.name.size()));
        U16(out, 0);
        out += e.name;
        out += stored;

        // Central directory record: the same fields as the local header plus creator version,
        // comment length, disk, internal attributes, external attributes and local offset.
        U32(central, 0x02014b50);
        U16(central, e.madeBy);
        U16(central, 20);
        U16(central, e.flags);
        U16(central, method);
        U16(central, kDosTime);
        U16(central, kDosDate);
        U32(central, crc);
        U32(central, size);
        U32(central, claimed);
        U16(central, static_cast<std::uint32_t>(e.name.size()));
        U16(central, 0);
        // Three zero fields in a row: comment length, starting disk and internal attributes.
        U16(central, 0);
        U16(central, 0);
        U16(central, 0);
        U32(central, e.external);
        U32(central, offset);
        central += e.name;
    }
    // The central directory begins straight after the last member's data.
    const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    // An override lets the end record claim members that the archive does not contain:
    // MakeZip({goodPoll}, 3) claims three but holds one.
    const std::uint32_t n = centralCount < 0 ? static_cast<std::uint32_t>(entries.size())
                                             : static_cast<std::uint32_t>(centralCount);
    // End of central directory record: both disk numbers zero, the member count twice, directory
    // size and offset, then a zero comment length.
    U32(out, 0x06054b50);
    U16(out, 0);
    U16(out, 0);
    U16(out, n);
    U16(out, n);
    U32(out, static_cast<std::uint32_t>(central.size()));
    U32(out, centralOffset);
    U16(out, 0);
    return out;
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    // Keyed by relative path, so comparing two snapshots detects any added, removed or changed
    // file and any new folder, which is marked "<folder>".
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        files[fs::relative(e.path(), folder).string()] =
            e.is_regular_file() ? kvtest::ReadFile(e.path()) : std::string("<folder>");
    return files;
}

class ConfigArchiveTest : public ::testing::Test {
protected:
    // Every test starts with six files in the program folder; user.dat is never one of the
    // configuration members, so it shows whether an import or export leaves it alone.
    ConfigArchiveTest() {
        fs::create_directories(home);
        kvtest::WriteFile(home / "group.dat", "<Group name=\"old\"/>");
        kvtest::WriteFile(home / "poll.dat", std::string(96, 'p'));
        kvtest::WriteFile(home / "record.dat", std::string(84, 'r'));
        kvtest::WriteFile(home / "sysparam.dat", std::string(344, 's'));
        kvtest::WriteFile(home / "alarmrecord.dat", std::string(40, 'a'));
        kvtest::WriteFile(home / "user.dat", std::string(136, 'u'));
    }
    // Folder arguments are handed to the archive functions as strings ending in a slash.
    std::string Home() const { return home.string() + "/"; }
    // Archives are written next to prog, not inside it, so Snapshot(dir / "prog") sees only what
    // the import changes.
    fs::path Archive(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir / name;
        kvtest::WriteFile(p, bytes);
        return p;
    }

    kvtest::TempDir dir;
    // Initialised after dir, which it depends on, because members are built in declaration order.
    fs::path home = dir / "prog" / "home";
};

}  // namespace

TEST_F(ConfigArchiveTest, ExportWritesTheFiveFilesInOrderUnderBareNamesAndUnzipAcceptsIt) {
    // The archive path keeps the folder and stem and replaces the .cfg extension with .zip.
    const std::string archive = kv::ConfigArchivePath((dir / "conf.cfg").string());
    EXPECT_EQ(archive, (dir / "conf.zip").string());
    const kv::ExportResult r = kv::ExportConfig(Home(), kv::ConfigMemberNames(1, "admin"), archive);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.added, 5);
    // Only the .zip path is written; the .cfg name just supplies the location.
    EXPECT_FALSE(fs::exists(dir / "conf.cfg"));
    // Only owner read and write remain, so the archive is created with mode 0600.
    EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // unzip -t reads every member and checks its CRC; on failure its output is shown with the
    // assertion.
    ASSERT_EQ(kvtest::RunToFile({"/usr/bin/unzip", "-t", archive}, dir / "test.txt"), 0)
        << kvtest::ReadFile(dir / "test.txt");
    // unzip -Z1 lists bare member names one per line in archive order, which fixes the order and
    // shows that no folder prefix is stored.
    ASSERT_EQ(kvtest::RunToFile({"/usr/bin/unzip", "-Z1", archive}, dir / "names.txt"), 0);
    EXPECT_EQ(
        kvtest::Lines(kvtest::ReadFile(dir / "names.txt")),
        (std::vector<std::string>{"group.dat", "poll.dat", "record.dat", "sysparam.dat", "alarmrecord.dat"}));
    // The verbose listing shows that the export compresses rather than stores.
    ASSERT_EQ(kvtest::RunToFile({"/usr/bin/unzip", "-Z", "-v", archive}, dir / "verbose.txt"), 0);
    EXPECT_NE(kvtest::ReadFile(dir / "verbose.txt")
                  .find("compression method:                             deflated"),
              std::string::npos);

    // The files come back byte for byte in another folder.
    const fs::path other = dir / "other";
    fs::create_directories(other);
    const kv::ImportResult in = kv::ImportConfig(archive, other.string() + "/");
    ASSERT_EQ(in.status, kv::ImportStatus::Imported) << in.reason;
    EXPECT_EQ(in.written.size(), 5u);
    for (const char* name : {"group.dat", "poll.dat", "record.dat", "sysparam.dat", "alarmrecord.dat"})
        EXPECT_EQ(kvtest::ReadFile(other / name), kvtest::ReadFile(home / name)) << name;
    // user.dat exists in home but is not among the five names, so it must not reach the archive.
    EXPECT_FALSE(fs::exists(other / "user.dat"));
}

TEST_F(ConfigArchiveTest, ExportNamesAndItsSuccessCondition) {
    // Platform login: the group file of the start-up user id.
    kvtest::WriteFile(home / "oper1group.dat", "<Group/>");
    // With login kind 0 the group file carries the user id as a prefix, and the list starts with
    // it.
    EXPECT_EQ(kv::ConfigMemberNames(0, "oper1").front(), "oper1group.dat");
    const std::string platform = kv::ConfigArchivePath((dir / "settings.txt").string());
    EXPECT_EQ(platform, (dir / "settings.zip").string());
    EXPECT_TRUE(kv::ExportConfig(Home(), kv::ConfigMemberNames(0, "oper1"), platform).Succeeded());
    ASSERT_EQ(kvtest::RunToFile({"/usr/bin/unzip", "-Z1", platform}, dir / "names.txt"), 0);
    EXPECT_EQ(kvtest::Lines(kvtest::ReadFile(dir / "names.txt")).front(), "oper1group.dat");

    // A missing file is left out and the export still succeeds.
    fs::remove(home / "record.dat");
    // record.dat was removed just above, so only four of the five names can be added.
    kv::ExportResult r =
        kv::ExportConfig(Home(), kv::ConfigMemberNames(1, "admin"), (dir / "a.zip").string());
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.missing, std::vector<std::string>{"record.dat"});
    EXPECT_EQ(r.added, 4);

    // A file that exists but cannot be read is no success, whichever of the five it is.
    fs::create_directory(home / "record.dat");
    // A folder with a member's name exists but cannot be read as a file: the archive is still
    // created, but the result reports a failure.
    r = kv::ExportConfig(Home(), kv::ConfigMemberNames(1, "admin"), (dir / "b.zip").string());
    EXPECT_TRUE(r.created);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(r.failed, std::vector<std::string>{"record.dat"});

    // No archive where the folder does not exist; nothing left behind.
    r = kv::ExportConfig(Home(), kv::ConfigMemberNames(1, "admin"), (dir / "nowhere" / "c.zip").string());
    // Export does not create missing parent folders; with no folder there is no archive and no
    // folder is made.
    EXPECT_FALSE(r.created);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(ConfigArchiveTest, ImportTakesBareNamesAndSkipsEverythingElse) {
    // A folder prefix with either separator is dropped, so backup\poll.dat and cfg/sysparam.dat
    // land as their bare names.
    const fs::path archive =
        Archive("mixed.zip", MakeZip({{"backup\\poll.dat", "new poll"},
                                      {"cfg/sysparam.dat", std::string(344, 'S')},
                                      {"user.dat", std::string(136, 'X')},  // never imported
                                      {"Orvik.ini", "[Login]\nLoginType=1\n"},
                                      {"docs/", ""},
                                      {"readme.txt", "hello"},
                                      {"oper1group.dat", "<Group/>"}}));
    // The group file of a platform login's user.
    kv::ImportOptions options;
    // Overrides the default member names so that the prefixed group file of oper1 is accepted.
    options.names = kv::ConfigMemberNames(0, "oper1");
    const kv::ImportResult r = kv::ImportConfig(archive.string(), Home(), options);
    ASSERT_EQ(r.status, kv::ImportStatus::Imported) << r.reason;
    // written follows archive order and lists only accepted members; the skipped ones leave no
    // trace.
    EXPECT_EQ(r.written, (std::vector<std::string>{"poll.dat", "sysparam.dat", "oper1group.dat"}));
    EXPECT_EQ(kvtest::ReadFile(home / "poll.dat"), "new poll");
    EXPECT_EQ(kvtest::ReadFile(home / "sysparam.dat"), std::string(344, 'S'));
    EXPECT_EQ(kvtest::ReadFile(home / "oper1group.dat"), "<Group/>");
    // user.dat keeps its fixture bytes even though the archive holds a different user.dat.
    EXPECT_EQ(kvtest::ReadFile(home / "user.dat"), std::string(136, 'u'));
    EXPECT_FALSE(fs::exists(home / "Orvik.ini"));
    EXPECT_FALSE(fs::exists(home / "readme.txt"));
    EXPECT_FALSE(fs::exists(home / "docs"));
    // The member's date and time become the file's.
    struct stat st {};
    ASSERT_EQ(::stat((home / "poll.dat").c_str(), &st), 0);
    std::tm t{};
    // The DOS date and time in MakeZip are local, so the check reads the mtime through
    // localtime_r.
    const std::time_t m = st.st_mtime;
    ::localtime_r(&m, &t);
    EXPECT_EQ(t.tm_year + 1900, 2024);
    EXPECT_EQ(t.tm_mon + 1, 5);
    EXPECT_EQ(t.tm_mday, 17);
    EXPECT_EQ(t.tm_hour, 12);
    EXPECT_EQ(t.tm_min, 30);
}

// Each hostile archive leaves the program folder byte for byte as it was, writes nothing
// anywhere else, and names the reason.
TEST_F(ConfigArchiveTest, HostileArchivesChangeNothingAndSayWhy) {
    // The same contents are used in every traversal case, so a stray poll.dat anywhere can be
    // recognised by them.
    const std::string poll = "attacker poll";
    const Entry goodPoll{"poll.dat", poll};
    // The good members alone, truncated by two cases and imported at the end as a check.
    const std::string valid = MakeZip({goodPoll, {"record.dat", std::string(84, 'R')}});
    struct Case {
        const char* name;
        std::string bytes;
        kv::ImportStatus status;
        const char* reason;
    };
    // Entry fields are set by position: name, data, madeBy, external, flags, badCrc, claimedSize,
    // deflate, zeros.
    const std::vector<Case> cases = {
        {"path traversal", MakeZip({goodPoll, {"../../evil/poll.dat", poll}}), kv::ImportStatus::Failed,
         kv::kImportUnsafeName},
        {"traversal with backslashes", MakeZip({{"..\\..\\poll.dat", poll}}), kv::ImportStatus::Failed,
         kv::kImportUnsafeName},
        {"traversal through a folder", MakeZip({{"backup/..\\../sysparam.dat", poll}}),
         kv::ImportStatus::Failed, kv::kImportUnsafeName},
        {"traversal in a skipped file", MakeZip({goodPoll, {"../../.bashrc", "x"}}), kv::ImportStatus::Failed,
         kv::kImportUnsafeName},
        {"absolute name", MakeZip({{"/tmp/poll.dat", poll}}), kv::ImportStatus::Failed,
         kv::kImportUnsafeName},
        {"absolute name with a backslash", MakeZip({{"\\poll.dat", poll}}), kv::ImportStatus::Failed,
         kv::kImportUnsafeName},
        {"drive name", MakeZip({{"C:\\Orvik\\poll.dat", poll}}), kv::ImportStatus::Failed,
         kv::kImportUnsafeName},
        {"control character", MakeZip({{"poll.dat\n", poll}}), kv::ImportStatus::Failed,
         kv::kImportUnsafeName},
        {"CRC error after a good member",
         MakeZip({goodPoll, {"sysparam.dat", std::string(344, 'S'), 20, 0, 0, true}}),
         kv::ImportStatus::Failed, kv::kImportDamaged},
        {"truncated archive", valid.substr(0, valid.size() / 2), kv::ImportStatus::NotZip, kv::kImportNotZip},
        {"truncated end record", valid.substr(0, valid.size() - 5), kv::ImportStatus::NotZip,
         kv::kImportNotZip},
        {"central directory lists missing members", MakeZip({goodPoll}, 3), kv::ImportStatus::Failed,
         kv::kImportUnreadable},
        {"no configuration file", MakeZip({{"readme.txt", "x"}, {"user.dat", std::string(136, 'X')}}),
         kv::ImportStatus::Failed, kv::kImportNoConfig},
        {"empty archive", MakeZip({}), kv::ImportStatus::Failed, kv::kImportEmpty},
        {"not a zip", "just some text, not an archive", kv::ImportStatus::NotZip, kv::kImportNotZip},
        {"symbolic link", MakeZip({goodPoll, {"record.dat", "/etc/passwd", (3 << 8) | 20, 0120777u << 16}}),
         kv::ImportStatus::Failed, kv::kImportLink},
        {"encrypted member", MakeZip({{"poll.dat", poll, 20, 0, 1}}), kv::ImportStatus::Failed,
         kv::kImportEncrypted},
        {"a file twice", MakeZip({goodPoll, {"old/poll.dat", "other"}}), kv::ImportStatus::Failed,
         kv::kImportTwice},
        {"oversized store", MakeZip({goodPoll, {"sysparam.dat", std::string(70000, 0)}}),
         kv::ImportStatus::Failed, kv::kImportTooLarge},
        {"size that lies", MakeZip({goodPoll, {"sysparam.dat", std::string(70000, 0), 20, 0, 0, false, 344}}),
         kv::ImportStatus::Failed, nullptr},
        {"names that only look like configuration files",
         MakeZip({{"agroup.dat", "<Group/>"},
                  {"group.dat.group.dat", "<Group/>"},
                  {"Group.dat", "<Group/>"},
                  {"poll.dat ", poll},
                  {"poll.dat.bak", poll}}),
         kv::ImportStatus::Failed, kv::kImportNoConfig},
        {"a configuration file twice under two folders",
         MakeZip({{"a/group.dat", "<Group/>"}, {"b\\group.dat", "<G/>"}}), kv::ImportStatus::Failed,
         kv::kImportTwice},
        {"deflated member inflating past its claim",
         MakeZip({goodPoll, {"sysparam.dat", {}, 20, 0, 0, false, 344, true, 8u << 20}}),
         kv::ImportStatus::Failed, nullptr},
        {"deflated member past its bound",
         MakeZip({goodPoll, {"sysparam.dat", {}, 20, 0, 0, false, -1, true, 1u << 20}}),
         kv::ImportStatus::Failed, kv::kImportTooLarge},
    };
    // Taken once before all cases, so each case must leave prog exactly as the fixture made it,
    // not merely as the previous case left it.
    const auto before = Snapshot(dir / "prog");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same hostile.zip.
        const fs::path archive = Archive("hostile.zip", c.bytes);
        const kv::ImportResult r = kv::ImportConfig(archive.string(), Home());
        EXPECT_EQ(r.status, c.status);
        // A null reason means only the status is checked; the reason must still be non-empty.
        if (c.reason) {
            EXPECT_EQ(r.reason, c.reason);
        }
        EXPECT_FALSE(r.reason.empty());
        // Even when good members come before the bad one, nothing is written.
        EXPECT_TRUE(r.written.empty());
        EXPECT_EQ(Snapshot(dir / "prog"), before);
        // home is dir/prog/home, so ../../evil/poll.dat would resolve to dir/evil.
        EXPECT_FALSE(fs::exists(dir / "evil"));
        // A /tmp/poll.dat from some other source is tolerated; only one with these contents counts
        // as written by the import.
        EXPECT_FALSE(fs::exists("/tmp/poll.dat") && kvtest::ReadFile("/tmp/poll.dat") == poll);
    }
    // The same good members alone import.
    const kv::ImportResult ok = kv::ImportConfig(Archive("good.zip", valid).string(), Home());
    // The rejections above came from the added members, not from goodPoll or record.dat, which
    // import on their own.
    EXPECT_EQ(ok.status, kv::ImportStatus::Imported);
    EXPECT_EQ(kvtest::ReadFile(home / "poll.dat"), poll);
}

namespace {

// Any entry whose name starts with a dot counts as a staged file.
bool HasStagedFiles(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().front() == '.') return true;
    return false;
}

}  // namespace

// What an import reads is bounded by the exact member names, their count and their sizes, each
// and together, whatever the archive claims; it is refused before anything is inflated where
// the claims already say so, and nothing is left behind.
TEST_F(ConfigArchiveTest, AnImportInflatesNoMoreThanItsBoundsAllow) {
    std::vector<Entry> lookAlikes;
    // Forty deflated members of 1 MiB of zeros each, named 0group.dat to 39group.dat; each only
    // ends in a configuration name.
    for (int i = 0; i < 40; ++i)
        lookAlikes.push_back({std::to_string(i) + "group.dat", {}, 20, 0, 0, false, -1, true, 1u << 20});
    // Two members of 700 KiB make 1400 KiB together, above the 1 MiB total given to that case.
    const std::string half(700 * 1024, 'g');
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t maxTotal, maxMembers;
        const char* reason;
        std::uint64_t mostInflated;
    };
    // mostInflated 0 means the refusal must come from names, counts or declared sizes alone,
    // before any inflation; the case that lies about its size may inflate only up to its claim of
    // 1000 bytes.
    const std::vector<Case> cases = {
        {"forty group files of other names", MakeZip(lookAlikes), kv::kImportMaxTotal, kv::kImportMaxMembers,
         kv::kImportNoConfig, 0},
        {"members too large together",
         MakeZip({{"group.dat", half, 20, 0, 0, false, -1, true}, {"poll.dat", half}}), 1u << 20,
         kv::kImportMaxMembers, kv::kImportTooLargeTogether, 0},
        {"too many members", MakeZip({{"poll.dat", "p"}, {"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}}),
         kv::kImportMaxTotal, 4, kv::kImportTooMany, 0},
        {"a member that inflates past its claim",
         MakeZip({{"poll.dat", {}, 20, 0, 0, false, 1000, true, 8u << 20}}), kv::kImportMaxTotal,
         kv::kImportMaxMembers, kv::kImportDamaged, 1000},
    };
    // Taken once before all cases, so each refused import must leave prog exactly as the fixture
    // made it.
    const auto before = Snapshot(dir / "prog");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::ImportOptions options;
        options.maxTotal = c.maxTotal;
        options.maxMembers = c.maxMembers;
        const kv::ImportResult r =
            kv::ImportConfig(Archive("bounded.zip", c.bytes).string(), Home(), options);
        EXPECT_EQ(r.status, kv::ImportStatus::Failed);
        EXPECT_EQ(r.reason, c.reason);
        // inflated counts uncompressed bytes produced, which is what the bound limits.
        EXPECT_LE(r.inflated, c.mostInflated);
        EXPECT_EQ(Snapshot(dir / "prog"), before);
    }

    // A stop between pieces leaves nothing behind.
    kv::ImportOptions stopped;
    int asked = 0;
    // Returns false on the first two calls and true from the third on.
    stopped.stopRequested = [&asked] { return ++asked > 2; };
    const kv::ImportResult r = kv::ImportConfig(
        Archive("stopped.zip", MakeZip({{"group.dat", {}, 20, 0, 0, false, -1, true, 4u << 20}})).string(),
        Home(), stopped);
    EXPECT_EQ(r.reason, kv::kImportStopped);
    // Three calls allow at most three 64 KiB pieces before the stop is seen.
    EXPECT_LE(r.inflated, 3u * 64 * 1024);
    EXPECT_EQ(Snapshot(dir / "prog"), before);
}

// A large group file goes into the folder piece by piece: the import's memory does not grow with
// the member.
TEST_F(ConfigArchiveTest, ALargeMemberIsInflatedIntoItsFileWithoutBeingHeld) {
    // 48 MiB of zeros deflates to a small archive, so only the import itself could need that much
    // memory.
    constexpr std::uint64_t kSize = 48u << 20;
    const fs::path archive =
        Archive("large.zip", MakeZip({{"group.dat", {}, 20, 0, 0, false, -1, true, kSize}}));
    // ru_maxrss is a peak, so the difference measures how far ImportConfig raised it.
    rusage start{};
    ::getrusage(RUSAGE_SELF, &start);
    const kv::ImportResult r = kv::ImportConfig(archive.string(), Home());
    rusage end{};
    ::getrusage(RUSAGE_SELF, &end);
    ASSERT_EQ(r.status, kv::ImportStatus::Imported) << r.reason;
    // inflated matches the full member, so the whole file was inflated and not cut short by a
    // bound.
    EXPECT_EQ(r.inflated, kSize);
    EXPECT_EQ(fs::file_size(home / "group.dat"), kSize);
    // After success no dot-named staged file remains in home.
    EXPECT_FALSE(HasStagedFiles(home));
    // The peak resident size in KiB; a member held whole would add its 48 MiB.
    EXPECT_LT(end.ru_maxrss - start.ru_maxrss, 16 * 1024);
}

// An import killed while it inflates leaves its staged files; the next start removes them, and
// no file of the operator's, nor one that an import still running holds.
TEST_F(ConfigArchiveTest, WhatAKilledImportLeftIsRemovedAtTheNextStart) {
    // poll.dat is small and staged whole first; the 4 MiB group file is cut off part way through.
    const fs::path archive =
        Archive("killed.zip", MakeZip({{"poll.dat", std::string(96, 'n')},
                                       {"group.dat", {}, 20, 0, 0, false, -1, true, 4u << 20}}));
    const auto before = Snapshot(home);
    // The import runs in a forked child so that its abrupt end does not end the test process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The kill: the process ends half way through the group file, as a kill -9 ends it.
        kv::ImportOptions options;
        int pieces = 0;
        options.stopRequested = [&pieces] {
            // _exit inside the callback ends the child on the spot, with no unwinding and no
            // cleanup, so the staged files stay as a kill -9 leaves them.
            if (++pieces == 3) ::_exit(0);
            return false;
        };
        kv::ImportConfig(archive.string(), Home(), options);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Exit code 1 would mean ImportConfig returned before the third stop check.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the import ended before the kill";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(home))
        if (!before.count(e.path().filename().string())) left.push_back(e.path().filename().string());
    // Names absent from the snapshot taken before the import are the ones the killed import left.
    ASSERT_EQ(left.size(), 2u) << "the staged poll file and the half group file";

    // Names like the staged ones that are the operator's, and an import that runs now.
    for (const char* name :
         {".poll.dat.backup", "group.dat.tmp-AbC123", ".group.dat.tmp-toolong", ".user.dat.tmp-AbC123"})
        kvtest::WriteFile(home / name, "the operator's");
    // A staged file held open by an import still running, under record.dat's name.
    kv::TemporaryFile running;
    ASSERT_TRUE(running.Create((home / "record.dat").string(), 0600));
    const auto kept = Snapshot(home);

    // Leftovers of the five configuration names are removed; the operator's look-alike files and
    // the running import's file must survive.
    kv::RemoveImportLeftovers(Home(), kv::ConfigMemberNames(1, ""));
    // Only the two files the killed import left may disappear.
    auto expected = kept;
    for (const std::string& name : left)
        expected.erase(name);
    EXPECT_EQ(Snapshot(home), expected);
    EXPECT_TRUE(fs::exists(running.Path()));
}
