#pragma once
// The record drives of this machine. Recording and snapshot paths keep their logical form
// ("D:\Record\Gate\01\...") in names, the record index and events; a table of letters maps
// each letter to a folder ([RecordDrives] of "Orvik.ini": "D=/srv/kelvane/recD"), and paths are
// turned into folders of this machine only where files are touched. A letter is usable only
// when its folder is a mounted file system of its own and writable: an unplugged disk leaves an
// empty folder on the system disk, which must never fill up with recordings.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct DriveSpace {
    std::uint64_t freeBytes = 0;   // available to this process
    std::uint64_t totalBytes = 0;  // size of the file system
};

class RecordDrives {
public:
    static constexpr char kSection[] = "RecordDrives";

    // How a letter's folder is judged. The program uses the real checks; tests of rules that
    // are not about the file system give their own.
    struct Probe {
        std::function<bool(const std::string& folder)> usable;
        std::function<std::optional<DriveSpace>(const std::string& folder)> space;
    };

    RecordDrives();

    // The letters of [RecordDrives] in `iniPath`: keys of one letter C to Z (either case), each
    // naming an absolute folder. Other keys are ignored.
    static RecordDrives FromIni(const std::string& iniPath);

    // Maps a letter (C to Z, either case) to an absolute folder; false (nothing mapped) for
    // another letter or a relative folder.
    bool Map(char letter, std::string folder);
    std::optional<std::string> Folder(char letter) const;
    std::vector<char> Letters() const;

    // "D:\Record\Gate" -> "<folder of D>/Record/Gate". Nothing for an unmapped letter, a path
    // that is not "<letter>:\...", an empty, "." or ".." component, a '/' or a NUL: a logical
    // path never leads outside its drive's folder.
    std::optional<std::string> ToNative(std::string_view logical) const;
    // The other way, by the longest mapped folder that holds the path; nothing when none does
    // or a name cannot be written in the logical form (it holds a backslash).
    std::optional<std::string> ToLogical(std::string_view native) const;

    // Mapped, and its folder is a writable mounted file system of its own.
    bool IsUsable(char letter) const;
    // Free and total bytes of a usable letter's file system.
    std::optional<DriveSpace> Space(char letter) const;

    void SetProbe(Probe probe) { probe_ = std::move(probe); }

    // The real checks: `folder` (after resolving links) is the mount point of a file system
    // that can hold recordings (not a CD, an image or a kernel file system), mounted
    // read-write, and this process may write into it.
    static bool IsWritableMount(const std::string& folder);
    static std::optional<DriveSpace> StatSpace(const std::string& folder);

    static char NormalLetter(char letter);  // 'C'..'Z', or 0

private:
    std::map<char, std::string> folders_;
    Probe probe_;
};

// Creates every missing folder of `nativeFolder` (like "mkdir -p"); false when one cannot be made.
bool MakeFolderChain(const std::string& nativeFolder);

}  // namespace kv
