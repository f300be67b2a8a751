#pragma once
// Small helpers shared by the tests: a private temporary folder and scoped environment values.
#include <filesystem>
#include <optional>
#include <string>

namespace kvtest {

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as text with a trailing '/'.
    std::string str() const;
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);

// Folder of the source tree and of the built programs (set by CTest).
std::filesystem::path SourceDir();
std::filesystem::path BinDir();

// Bytes from a hex text; blanks, newlines and '#' comments to the end of a line are ignored.
std::string FromHex(const std::string& hex);

}  // namespace kvtest
