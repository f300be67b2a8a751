#pragma once
// Stores are saved atomically: written to a temporary file beside the target, fsynced and
// renamed over it, so a crash mid-save never leaves an empty or half-written store.
#include <string>
#include <string_view>

namespace kv {

constexpr unsigned kSecretFileMode = 0600;
constexpr unsigned kPlainFileMode = 0644;

// Replaces the file's content. Returns false (and leaves the old file untouched) on failure.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = kPlainFileMode);

// A temporary file beside its target, named as every atomic save names its temporaries
// (".<name>.tmp-XXXXXX") and locked while this object holds it, so that no clean-up of stale
// temporaries takes it meanwhile. Removed when the object goes, unless Commit put it in place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Makes the file, with exactly this mode; false (errno set) when it cannot.
    bool Create(const std::string& target, unsigned mode);
    // The descriptor to write to until Finish.
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }
    // Syncs and closes what was written; false on a late write error.
    bool Finish();
    // Renames the finished file over its target.
    bool Commit();

private:
    void Discard();

    std::string target_;
    std::string path_;
    int fd_ = -1;
    int lock_ = -1;  // holds the lock from the creation to the rename
};

// Removes the temporaries of this target's name that a killed writer left behind (none that a
// writer still holds). Saves do it for their store; a start does it for files no save touches.
void RemoveStaleTemporaries(const std::string& target);

// Whole file into out; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Creates a folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path);

}  // namespace kv
