#pragma once
// The record drives of this machine. Recording and snapshot paths keep their logical form
// ("D:\Record\Gate\01\...") in names, the record index and events; a table of letters maps
// each letter to a folder ([RecordDrives] of "Orvik.ini": "D=/srv/kelvane/recD"), and paths are
// turned into folders of this machine only where files are touched. A letter is usable when its
// folder is writable and either a mounted file system of its own (an unplugged disk leaves an
// empty folder on the system disk, which must never fill up with recordings) or a folder the
// operator chose on purpose on a shared disk ("DFolder=1" beside "D=..."); on such a folder the
// recycler keeps the file system's minimum free space.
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

// What a usable letter's folder is.
enum class DriveKind {
    None,        // unmapped, missing, read-only or not a drive
    OwnDisk,     // a mounted file system of its own
    SharedDisk,  // a folder chosen on purpose on a file system that holds other things too
};

// Why a letter can or cannot take recordings now, as the operator is told.
enum class DriveState {
    Unmapped,    // no folder in the table
    Missing,     // its folder is not there (a disk not mounted, a folder removed)
    ReadOnly,    // its folder cannot be written
    NotOwnDisk,  // a writable folder of a shared disk that was not chosen as a record folder
    Full,        // usable, but with no room above the minimum free space
    Usable,
};

struct DriveReport {
    char letter = 0;
    std::string folder;
    DriveState state = DriveState::Unmapped;
    bool operator==(const DriveReport&) const = default;
};

// The lines that say why no record drive takes recordings, for the letters the recordings may
// use in their order: one line when none is mapped; else for each mapped letter that cannot
// take them a line of the reason and a line "<letter>: <folder>". Empty when every mapped
// letter can (the refusal then has another cause). Each reason line is a text of its own, so a
// language table can translate it.
std::vector<std::string> DriveProblemLines(const std::vector<DriveReport>& drives);

class RecordDrives {
public:
    static constexpr char kSection[] = "RecordDrives";
    // The key beside a letter's folder that marks it chosen on a shared disk ("DFolder=1").
    static constexpr char kFolderKeySuffix[] = "Folder";

    // How a letter's folder is judged. The program uses the real checks; tests of rules that
    // are not about the file system give their own.
    struct Probe {
        std::function<bool(const std::string& folder)> usable;
        std::function<std::optional<DriveSpace>(const std::string& folder)> space;
    };

    RecordDrives();

    // The letters of [RecordDrives] in `iniPath`: keys of one letter C to Z (either case), each
    // naming an absolute folder, and "<letter>Folder=1" for a folder chosen on a shared disk.
    // Other keys are ignored.
    static RecordDrives FromIni(const std::string& iniPath);

    // Maps a letter (C to Z, either case) to an absolute folder, `chosenFolder` when the operator
    // picked it on a shared disk; false (nothing mapped) for another letter or a relative folder.
    bool Map(char letter, std::string folder, bool chosenFolder = false);
    std::optional<std::string> Folder(char letter) const;
    bool ChosenFolder(char letter) const;
    std::vector<char> Letters() const;

    // "D:\Record\Gate" -> "<folder of D>/Record/Gate". Nothing for an unmapped letter, a path
    // that is not "<letter>:\...", an empty, "." or ".." component, a '/' or a NUL: a logical
    // path never leads outside its drive's folder.
    std::optional<std::string> ToNative(std::string_view logical) const;
    // The other way, by the longest mapped folder that holds the path; nothing when none does
    // or a name cannot be written in the logical form (it holds a backslash).
    std::optional<std::string> ToLogical(std::string_view native) const;

    // What the letter's folder is now; None unless it can take recordings.
    DriveKind Kind(char letter) const;
    // Mapped, and its folder is a writable mounted file system of its own or a writable folder
    // chosen on a shared disk.
    bool IsUsable(char letter) const { return Kind(letter) != DriveKind::None; }
    // Free and total bytes of a usable letter's file system.
    std::optional<DriveSpace> Space(char letter) const;
    // The same for a mapped letter whatever it is now, without reading the mount table (for a
    // writer that judged the drive when its file opened).
    std::optional<DriveSpace> FolderSpace(char letter) const;
    // What the letter's folder is now, for the operator: Full when usable with no more than
    // `minimumFreeBytes` free.
    DriveState State(char letter, std::uint64_t minimumFreeBytes) const;

    void SetProbe(Probe probe) { probe_ = std::move(probe); }
    // How a chosen folder of a shared disk is judged (IsWritableFolder unless set).
    void SetFolderProbe(std::function<bool(const std::string& folder)> probe) {
        folderProbe_ = std::move(probe);
    }

    // The real checks: `folder` (after resolving links) is the mount point of a file system
    // that can hold recordings (not a CD, an image or a kernel file system), mounted
    // read-write, and this process may write into it.
    static bool IsWritableMount(const std::string& folder);
    // A folder (after resolving links) on a read-write file system that this process may write into.
    static bool IsWritableFolder(const std::string& folder);
    static std::optional<DriveSpace> StatSpace(const std::string& folder);

    static char NormalLetter(char letter);  // 'C'..'Z', or 0

private:
    struct Mapped {
        std::string folder;
        bool chosenFolder = false;
    };
    std::map<char, Mapped> folders_;
    Probe probe_;
    std::function<bool(const std::string& folder)> folderProbe_;
};

// Creates every missing folder of `nativeFolder` (like "mkdir -p"); false when one cannot be made.
bool MakeFolderChain(const std::string& nativeFolder);

}  // namespace kv
