#pragma once
// The configuration archive: the group file, "poll.dat", "record.dat", "sysparam.dat" and
// "alarmrecord.dat" of the program folder in one zip, each under its bare name.
//
// Import is all or nothing. Every member is checked before anything is written: an archive
// whose member names reach outside a folder (".." or an absolute name, with either separator),
// that holds links, encrypted or oversized members, a configuration file twice, too many
// members, or no configuration file at all, is refused as a whole. Only the exact names an
// export writes are configuration files. Their members are inflated piece by piece, with their
// sizes counted against a bound per file and one for all together and their CRC checked,
// straight into temporary files of the program folder, and only then renamed over the old
// files; a failure on the way removes what was staged, so the folder is left exactly as it
// was (a kill leaves the staged files to the next start). Members with a harmless folder path
// ("backup\poll.dat") go in under their bare name; other files are skipped. Archive attributes
// are never applied.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The members of an export, in archive order: the group file of the login type ("group.dat",
// or the start-up UserID followed by "group.dat" for the platform login), then "poll.dat",
// "record.dat", "sysparam.dat", "alarmrecord.dat".
std::vector<std::string> ConfigMemberNames(int loginType, const std::string& userId);

// The archive for a chosen save path: its extension replaced by "zip" (conf.cfg and conf both
// give conf.zip).
std::string ConfigArchivePath(const std::string& chosen);

struct ExportResult {
    bool created = false;  // the archive was written and put in place
    int added = 0;
    std::vector<std::string> missing;  // files of the folder that do not exist (left out)
    std::vector<std::string> failed;   // files that exist but could not be added
    // The group file went in: the archive holds the devices' passwords as the file keeps them.
    bool holdsPasswords = false;
    // Success: the archive is in place and every existing file went in.
    bool Succeeded() const { return created && failed.empty(); }
};

inline constexpr char kArchiveHoldsPasswords[] =
    "The archive holds the devices' passwords: keep it where only you can read it";

// `folder` with its trailing '/'. The archive is readable by its owner only, as the group file.
ExportResult ExportConfig(const std::string& folder, const std::vector<std::string>& names,
                          const std::string& archivePath);

enum class ImportStatus { Imported, NotZip, Failed };

struct ImportResult {
    ImportStatus status = ImportStatus::Failed;
    // Why it failed: a source text for ConvertString, empty on success.
    std::string reason;
    std::vector<std::string> written;  // bare names, in archive order
    std::uint64_t inflated = 0;        // bytes inflated from the archive, kept or not
};

// Reasons an import gives (source texts).
inline constexpr char kImportNotZip[] = "Not a valid zip file";
inline constexpr char kImportEmpty[] = "the archive is empty";
inline constexpr char kImportNoConfig[] = "the archive holds no configuration file";
inline constexpr char kImportUnsafeName[] = "a file name in the archive points outside its folder";
inline constexpr char kImportLink[] = "the archive holds a link";
inline constexpr char kImportTwice[] = "the archive holds a configuration file twice";
inline constexpr char kImportEncrypted[] = "the archive holds an encrypted file";
inline constexpr char kImportTooLarge[] = "a configuration file in the archive is too large";
inline constexpr char kImportDamaged[] = "a file in the archive is damaged";
inline constexpr char kImportUnreadable[] = "the archive cannot be read";
inline constexpr char kImportCannotWrite[] = "the program folder cannot be written";
inline constexpr char kImportTooMany[] = "the archive holds too many files";
inline constexpr char kImportTooLargeTogether[] =
    "the configuration files in the archive are too large together";
inline constexpr char kImportStopped[] = "the import was stopped";

// A configuration file is never larger than its store reads (the group file 64 MiB); together
// they stay below this.
inline constexpr std::uint64_t kImportMaxTotal = 80ull * 1024 * 1024;
// An export holds five members; an archive with other files beside them is still taken.
inline constexpr std::uint64_t kImportMaxMembers = 1024;

struct ImportOptions {
    // The exact bare names taken: what an export of this program writes.
    std::vector<std::string> names = ConfigMemberNames(1, "");
    std::uint64_t maxTotal = kImportMaxTotal;
    std::uint64_t maxMembers = kImportMaxMembers;
    // Asked between pieces; true ends the import (kImportStopped) with nothing written.
    std::function<bool()> stopRequested;
};

// `folder` with its trailing '/'. Runs as long as the inflating of at most `maxTotal` bytes
// takes: call it off the GUI thread.
ImportResult ImportConfig(const std::string& archivePath, const std::string& folder,
                          const ImportOptions& options = {});

// Removes the staged files that an import killed before its end left in the folder for these
// configuration files: the start does it. Files of an import still running stay, and so does
// every other file.
void RemoveImportLeftovers(const std::string& folder, const std::vector<std::string>& names);

}  // namespace kv
