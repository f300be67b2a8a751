#include "shell/config/ConfigArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "hub/CGroupFile.h"
#include "platform/Log.h"
#include "shell/config/CUnzipper.h"
#include "shell/config/CZipper.h"

namespace kv {

namespace {

constexpr std::array<const char*, 4> kStoreNames = {"poll.dat", "record.dat", "sysparam.dat",
                                                    "alarmrecord.dat"};
constexpr std::string_view kGroupSuffix = "group.dat";
// As large as the stores may be when the program loads them.
constexpr std::uint64_t kMaxSysParam = 64 * 1024;
constexpr std::uint64_t kMaxStore = 64ull * 1024 * 1024;

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Splits on both separators.
std::vector<std::string_view> Components(std::string_view name) {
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

struct Member {
    std::string bareName;
    std::string bytes;
    std::int64_t modifiedTime = 0;
};

struct Staged {
    std::string temporary;
    std::string target;
};

ImportResult Fail(const char* reason) {
    ImportResult r;
    r.status = ImportStatus::Failed;
    r.reason = reason;
    return r;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A temporary file of the folder holding the member, durable, with the member's time.
bool Stage(const std::string& folder, const Member& m, Staged& out) {
    std::string pattern = folder + "." + m.bareName + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    out.temporary = name.data();
    out.target = folder + m.bareName;
    bool ok = WriteAll(fd, m.bytes);
    if (ok && m.modifiedTime > 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(m.modifiedTime), 0}};
        ::futimens(fd, times);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::vector<std::string> ConfigMemberNames(int loginType, const std::string& userId) {
    std::vector<std::string> names{CGroupFile::FileName(loginType, userId)};
    names.insert(names.end(), kStoreNames.begin(), kStoreNames.end());
    return names;
}

std::string ConfigArchivePath(const std::string& chosen) {
    std::filesystem::path p(chosen);
    p.replace_extension("zip");
    return p.string();
}

bool IsConfigMemberName(std::string_view bareName) {
    if (bareName.size() >= kGroupSuffix.size() &&
        bareName.substr(bareName.size() - kGroupSuffix.size()) == kGroupSuffix)
        return true;
    for (const char* store : kStoreNames)
        if (bareName == store) return true;
    return false;
}

ExportResult ExportConfig(const std::string& folder, const std::vector<std::string>& names,
                          const std::string& archivePath) {
    ExportResult r;
    CZipper zip;
    if (!zip.OpenZip(archivePath)) return r;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        if (!FileExists(path)) {
            r.missing.push_back(name);
        } else if (zip.AddFileToZip(path)) {
            ++r.added;
        } else {
            r.failed.push_back(name);
            LogLine("export: %s could not be added", name.c_str());
        }
    }
    r.created = zip.CloseZip();
    return r;
}

ImportResult ImportConfig(const std::string& archivePath, const std::string& folder) {
    CUnzipper zip;
    if (!zip.OpenZip(archivePath)) {
        ImportResult r;
        r.status = ImportStatus::NotZip;
        r.reason = kImportNotZip;
        return r;
    }
    const std::uint64_t count = zip.GetFileCount();
    if (count == 0) return Fail(kImportEmpty);

    // Every member is looked at before anything is written.
    std::vector<Member> members;
    std::set<std::string> seen;
    bool more = zip.GotoFirstFile();
    for (std::uint64_t i = 0; i < count; ++i) {
        CUnzipper::FileInfo info;
        if (!more || !zip.GetFileInfo(info)) return Fail(kImportUnreadable);
        const std::vector<std::string_view> parts = Components(info.name);
        bool unsafe = HasControlCharacter(info.name) || IsAbsolute(info.name);
        for (std::string_view part : parts)
            unsafe = unsafe || part == "..";
        if (unsafe) {
            LogLine("import: member \"%s\" refused", info.name.c_str());
            return Fail(kImportUnsafeName);
        }
        if (info.IsSymbolicLink()) return Fail(kImportLink);
        const std::string bare(parts.back());
        if (!info.IsFolder() && IsConfigMemberName(bare)) {
            if (info.encrypted) return Fail(kImportEncrypted);
            if (!seen.insert(bare).second) return Fail(kImportTwice);
            const std::uint64_t limit = bare == "sysparam.dat" ? kMaxSysParam : kMaxStore;
            if (info.uncompressedSize > limit) return Fail(kImportTooLarge);
            Member m{bare, {}, info.modifiedTime};
            switch (zip.ReadCurrentFile(m.bytes, limit)) {
                case CUnzipper::ReadResult::Ok:
                    break;
                case CUnzipper::ReadResult::TooLarge:
                    return Fail(kImportTooLarge);
                case CUnzipper::ReadResult::CrcError:
                    LogLine("import: member \"%s\" fails its CRC", info.name.c_str());
                    return Fail(kImportDamaged);
                case CUnzipper::ReadResult::ReadError:
                    return Fail(kImportUnreadable);
            }
            members.push_back(std::move(m));
        }
        more = zip.GotoNextFile();
    }
    if (members.empty()) return Fail(kImportNoConfig);

    std::vector<Staged> staged;
    auto discard = [&staged] {
        for (const Staged& s : staged)
            ::unlink(s.temporary.c_str());
    };
    for (const Member& m : members) {
        Staged s;
        const bool ok = Stage(folder, m, s);
        if (!s.temporary.empty()) staged.push_back(s);
        if (!ok) {
            discard();
            return Fail(kImportCannotWrite);
        }
    }
    ImportResult r;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        if (std::rename(staged[i].temporary.c_str(), staged[i].target.c_str()) != 0) {
            // Renames within one folder do not fail short of the disk going away.
            LogLine("import: %s could not be put in place", staged[i].target.c_str());
            for (std::size_t j = i; j < staged.size(); ++j)
                ::unlink(staged[j].temporary.c_str());
            return Fail(kImportCannotWrite);
        }
        r.written.push_back(members[i].bareName);
    }
    SyncFolder(folder);
    r.status = ImportStatus::Imported;
    return r;
}

}  // namespace kv
