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

// Whole file into out; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Creates a folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path);

}  // namespace kv
