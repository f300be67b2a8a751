/*
 * Exports the configuration files into a zip archive and imports them back into a folder. Export
 * adds each named file by its bare name and reports which were missing or failed. Import makes
 * three passes. CheckMembers refuses the whole archive on any unsafe name, link, encryption,
 * repeat or claimed size. StageMember then inflates each wanted member into a temporary file while
 * counting the real bytes. Only when every member is staged are the temporary files committed in
 * order and the folder synced. A refusal before the commit leaves the folder's files as they were.
 */
#include "shell/config/ConfigArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "hub/CGroupFile.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "shell/config/CUnzipper.h"
#include "shell/config/CZipper.h"

namespace kv {

namespace {

constexpr std::array<const char*, 4> kStoreNames = {"poll.dat", "record.dat", "sysparam.dat",
                                                    "alarmrecord.dat"};

// As large as each store may be when the program loads it.
std::uint64_t MemberLimit(std::string_view bareName) {
    // Any name not listed here, the group file among them, gets the group file's limit.
    if (bareName == "sysparam.dat") return 64 * 1024;
    if (bareName == "poll.dat") return 16u << 20;
    if (bareName == "record.dat")
        return PlanFile<_stDeviceRecordInfo>::kMaxRecords * _stDeviceRecordInfo::kSize;
    if (bareName == "alarmrecord.dat")
        return PlanFile<_stDeviceAlarmRecordInfo>::kMaxRecords * _stDeviceAlarmRecordInfo::kSize;
    return CGroupFile::kMaxFileBytes;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Splits on both separators.
std::vector<std::string_view> Components(std::string_view name) {
    // Example: "cfg\\sub/poll.dat" gives "cfg", "sub" and "poll.dat", while "cfg/" gives "cfg" and
    // an empty last part. The result is never empty: an empty name gives one empty part.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool HasControlCharacter(std::string_view name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool IsAbsolute(std::string_view name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    // "C:..." names a drive.
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

ImportResult Fail(const char* reason) {
    ImportResult r;
    r.status = ImportStatus::Failed;
    r.reason = reason;
    return r;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A member on its way into the folder: a temporary file of the folder until every member is in,
// named as the stores' saves name theirs, so that a start after a kill removes it.
struct Staged {
    std::string bareName;
    TemporaryFile file;
};

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: a folder that cannot be opened or synced is not reported.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::vector<std::string> ConfigMemberNames(int loginType, const std::string& userId) {
    // The group file goes first; ExportConfig relies on that order to set holdsPasswords.
    std::vector<std::string> names{CGroupFile::FileName(loginType, userId)};
    names.insert(names.end(), kStoreNames.begin(), kStoreNames.end());
    return names;
}

std::string ConfigArchivePath(const std::string& chosen) {
    std::filesystem::path p(chosen);
    // Example: "backup.cfg" and "backup" both give "backup.zip".
    p.replace_extension("zip");
    return p.string();
}

ExportResult ExportConfig(const std::string& folder, const std::vector<std::string>& names,
                          const std::string& archivePath) {
    ExportResult r;
    CZipper zip;
    // When the archive cannot be started, r comes back as constructed, with nothing added.
    if (!zip.OpenZip(archivePath)) return r;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        // A missing file is reported but does not stop the export; a file that exists but cannot
        // be added is listed as failed.
        if (!FileExists(path)) {
            r.missing.push_back(name);
        } else if (zip.AddFileToZip(path)) {
            ++r.added;
            r.holdsPasswords = r.holdsPasswords || name == names.front();
        } else {
            r.failed.push_back(name);
            LogLine("export: %s could not be added", name.c_str());
        }
    }
    // created can be true while failed is not empty when a file could not be opened, since that
    // leaves the archive usable; a member broken mid-entry makes it false.
    r.created = zip.CloseZip();
    return r;
}

namespace {

// The checks that need no inflating, over every member: names, links, encryption, repeats and
// the sizes the archive claims. Fills `taken` with the bare names to import.
const char* CheckMembers(CUnzipper& zip, std::uint64_t count, const ImportOptions& options,
                         std::set<std::string>& taken) {
    std::uint64_t claimed = 0;
    bool more = zip.GotoFirstFile();
    for (std::uint64_t i = 0; i < count; ++i) {
        CUnzipper::FileInfo info;
        // The listing promised count members, so running out early or an unreadable header means a
        // damaged directory.
        if (!more || !zip.GetFileInfo(info)) return kImportUnreadable;
        const std::vector<std::string_view> parts = Components(info.name);
        // Every member's name is checked, not just the wanted ones, so one unsafe name refuses the
        // whole archive.
        bool unsafe = HasControlCharacter(info.name) || IsAbsolute(info.name);
        for (std::string_view part : parts)
            unsafe = unsafe || part == "..";
        if (unsafe) {
            LogLine("import: member \"%s\" refused", info.name.c_str());
            return kImportUnsafeName;
        }
        if (info.IsSymbolicLink()) return kImportLink;
        const std::string bare(parts.back());
        const bool configuration =
            std::find(options.names.begin(), options.names.end(), bare) != options.names.end();
        // Members in subfolders are matched by their bare name; folder entries end in a separator,
        // which gives an empty bare name.
        if (!info.IsFolder() && configuration) {
            if (info.encrypted) return kImportEncrypted;
            // Two members with one bare name, even in different folders, are refused, since both
            // would land on the same file.
            if (!taken.insert(bare).second) return kImportTwice;
            if (info.uncompressedSize > MemberLimit(bare)) return kImportTooLarge;
            // Sizes here are the archive's claims; StageMember counts the real bytes again.
            claimed += info.uncompressedSize;
            if (claimed > options.maxTotal) return kImportTooLargeTogether;
        }
        more = zip.GotoNextFile();
    }
    return taken.empty() ? kImportNoConfig : nullptr;
}

// Inflates the current member into a new temporary file of the folder; the file is durable and
// has the member's time when this returns nullptr. `inflated` counts across members.
const char* StageMember(CUnzipper& zip, const CUnzipper::FileInfo& info, const std::string& folder,
                        const ImportOptions& options, std::uint64_t& inflated, Staged& out) {
    // Created next to its final file under the stores' temporary naming, with the secret file
    // mode.
    if (!out.file.Create(folder + out.bareName, kSecretFileMode)) return kImportCannotWrite;
    const int fd = out.file.Descriptor();
    const char* failure = nullptr;
    const CUnzipper::ReadResult read = zip.StreamCurrentFile(
        [&](const char* data, std::size_t size) {
            inflated += size;
            // A stop request is checked first; then the running total across members is checked
            // against maxTotal with the inflated bytes, not the claimed ones.
            if (options.stopRequested && options.stopRequested())
                failure = kImportStopped;
            else if (inflated > options.maxTotal)
                failure = kImportTooLargeTogether;
            else if (!WriteAll(fd, data, size))
                failure = kImportCannotWrite;
            return failure == nullptr;
        },
        MemberLimit(out.bareName));
    switch (read) {
        case CUnzipper::ReadResult::Ok:
            break;
        case CUnzipper::ReadResult::TooLarge:
            failure = kImportTooLarge;
            break;
        case CUnzipper::ReadResult::CrcError:
            LogLine("import: member \"%s\" fails its CRC", info.name.c_str());
            failure = kImportDamaged;
            break;
        case CUnzipper::ReadResult::ReadError:
            failure = kImportUnreadable;
            break;
        case CUnzipper::ReadResult::Stopped:
            break;  // the sink said why
    }
    if (!failure && info.modifiedTime > 0) {
        // UTIME_OMIT leaves the access time alone; only the modification time is set.
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(info.modifiedTime), 0}};
        ::futimens(fd, times);
    }
    // Finish runs even after a failure; its own failure is reported only when nothing failed
    // earlier.
    if (!out.file.Finish() && !failure) failure = kImportCannotWrite;
    return failure;
}

}  // namespace

ImportResult ImportConfig(const std::string& archivePath, const std::string& folder,
                          const ImportOptions& options) {
    CUnzipper zip;
    if (!zip.OpenZip(archivePath)) {
        ImportResult r;
        r.status = ImportStatus::NotZip;
        r.reason = kImportNotZip;
        return r;
    }
    const std::uint64_t count = zip.GetFileCount();
    // An archive holding only its end record opens but counts 0 members, so it is refused as empty
    // rather than as not a zip.
    if (count == 0) return Fail(kImportEmpty);
    if (count > options.maxMembers) return Fail(kImportTooMany);

    // Every member is looked at before anything is inflated.
    std::set<std::string> taken;
    if (const char* refused = CheckMembers(zip, count, options, taken)) return Fail(refused);

    std::vector<Staged> staged;
    std::uint64_t inflated = 0;
    auto fail = [&staged, &inflated](const char* reason) {
        staged.clear();  // removes the staged files
        ImportResult r = Fail(reason);
        r.inflated = inflated;
        return r;
    };
    // The second pass walks the archive again from the start and stages, in archive order, the
    // members that CheckMembers took.
    bool more = zip.GotoFirstFile();
    for (std::uint64_t i = 0; i < count; ++i) {
        CUnzipper::FileInfo info;
        if (!more || !zip.GetFileInfo(info)) return fail(kImportUnreadable);
        const std::string bare(Components(info.name).back());
        if (!info.IsFolder() && taken.count(bare)) {
            // Pushed before staging, so a failure mid-member still leaves the partial file in
            // staged, where fail removes it.
            staged.push_back({bare, {}});
            if (const char* failure = StageMember(zip, info, folder, options, inflated, staged.back()))
                return fail(failure);
        }
        more = zip.GotoNextFile();
    }

    ImportResult r;
    r.inflated = inflated;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        if (!staged[i].file.Commit()) {
            // Renames within one folder do not fail short of the disk going away.
            LogLine("import: %s%s could not be put in place", folder.c_str(), staged[i].bareName.c_str());
            staged.clear();
            r.written.clear();
            r.status = ImportStatus::Failed;
            r.reason = kImportCannotWrite;
            return r;
        }
        r.written.push_back(staged[i].bareName);
    }
    // Makes the renames durable.
    SyncFolder(folder);
    r.status = ImportStatus::Imported;
    return r;
}

void RemoveImportLeftovers(const std::string& folder, const std::vector<std::string>& names) {
    // For each configuration name, removes temporaries left by an import or a save that was killed
    // before its commit.
    for (const std::string& name : names)
        RemoveStaleTemporaries(folder + name);
}

}  // namespace kv
