#pragma once
// Writes, reads and deletes the current user's registry values, opening and closing its key
// around every operation. The values live in the platform's registry store; HKEY_CURRENT_USER is
// the only root the suite uses, and any other root fails like a key that cannot be opened.
#include <cstdint>
#include <optional>
#include <string>

#include "skinlib/BrisoltExport.h"

// Root key handles are opaque values; only their identity matters.
struct HKEY__;
using HKEY = HKEY__*;
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));

// Value types.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

class BRISOLT_EXPORT Regedit {
public:
    Regedit();
    virtual ~Regedit();
    Regedit(const Regedit&) = delete;
    Regedit& operator=(const Regedit&) = delete;

    // Writes the value, creating the key and the missing keys on its path. For REG_SZ the
    // caller passes the text with its terminating zero, as the size counts it.
    bool SetValue(HKEY root, const char* keyPath, std::uint32_t type, const char* valueName,
                  const unsigned char* data, std::uint32_t size);
    // The value's bytes (embedded zeros kept) with its type and size; the terminating zero of a
    // REG_SZ is dropped and not counted. Empty on any failure.
    std::string ReadValue(HKEY root, const char* keyPath, const char* valueName, std::uint32_t& type,
                          std::uint32_t& size);
    // Deletes one value of the key.
    bool DeleteKey(HKEY root, const char* keyPath, const char* valueName);
    // Deletes every value of the key (the key and its subkeys stay). A failure is logged: this
    // helper may run on a worker thread and shows no window.
    bool DeleteKey(HKEY root, const char* keyPath);
    // Deletes the key with every key below it. An empty path is refused.
    bool DeleteItem(HKEY root, const char* keyPath);

private:
    bool Open(HKEY root, const char* keyPath, bool create);
    void Close();

    // The open key: its path in the store, or nothing.
    std::optional<std::string> openKey_;
};
