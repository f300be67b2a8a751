#pragma once
// Reading a store file tells a missing file apart from one that exists but cannot be read, so
// that only a missing store is ever replaced by defaults.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

enum class StoreRead {
    kOk,
    kMissing,     // no such file: the store starts with its defaults
    kUnreadable,  // it exists but cannot be opened or read: kept as it is
    kTooLarge,    // larger than the store can hold: kept as it is
};

struct StoreBytes {
    StoreRead result = StoreRead::kMissing;
    std::string bytes;
    int error = 0;           // errno of the failure
    std::uint64_t size = 0;  // size of the file found
};

// The whole file when it holds at most maxBytes.
StoreBytes ReadStoreFile(const std::string& path, std::size_t maxBytes);

// "missing", "unreadable (errno N)" or "too large (N bytes)" for the log.
std::string DescribeStoreRead(const StoreBytes& read);

// Renames a store that is not its format to its name plus ".bad", so that it is kept for a look
// and the program can start without it: the new name, or empty when it cannot be renamed.
std::string SetAsideDamagedStore(const std::string& path);

}  // namespace kv
