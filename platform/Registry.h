#pragma once
// The current user's registry values, kept in $XDG_CONFIG_HOME/kelvane/registry.ini with one
// section per key path. Values keep their type and raw bytes ("name=type:hex"; a REG_SZ keeps
// its terminating zero as written). Key paths and value names compare without regard to case;
// writing a value creates its key and every missing key above it. Writing or deleting the value
// "Kelvane" under "...\\CurrentVersion\\Run" also writes or removes the XDG autostart file
// $XDG_CONFIG_HOME/autostart/Kelvane.desktop.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

constexpr std::uint32_t kRegNone = 0;
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;

constexpr std::string_view kRunKeyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistryStore {
public:
    // The store of the current user (path from XDG_CONFIG_HOME, else ~/.config).
    RegistryStore();
    explicit RegistryStore(std::string file, std::string autostartDir);

    bool KeyExists(std::string_view keyPath) const;
    bool CreateKey(std::string_view keyPath);
    bool SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type, std::string_view data);
    // False when the key or value does not exist.
    bool QueryValue(std::string_view keyPath, std::string_view name, std::uint32_t& type,
                    std::string& data) const;
    std::vector<std::string> ValueNames(std::string_view keyPath) const;
    // Direct subkeys (names only), in stored order.
    std::vector<std::string> SubKeys(std::string_view keyPath) const;
    bool DeleteValue(std::string_view keyPath, std::string_view name);
    // Deletes a key that has no subkeys (with its values).
    bool DeleteKey(std::string_view keyPath);
    // Deletes the key and every key below it; false when the key does not exist.
    bool DeleteTree(std::string_view keyPath);

    const std::string& FilePath() const { return file_; }
    std::string AutostartFile() const;

private:
    std::string file_;
    std::string autostartDir_;
};

}  // namespace kv
