#pragma once
// "device.dat": one entry per saved device, a u32 vendor type followed by the 2652-byte login
// record. The program writes it and nothing of the program reads it; tools do.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wire/DeviceLoginInfo.h"

class CDeviceList;

namespace kv {

struct DeviceDatEntry {
    static constexpr std::size_t kSize = 4 + _stDeviceLoginInfo::kSize;
    std::uint32_t type = 0;
    _stDeviceLoginInfo record;
};

class DeviceDatFile {
public:
    // An entry as the devices write it: the password field is zeroed.
    static std::array<std::uint8_t, DeviceDatEntry::kSize> EncodeEntry(const DeviceDatEntry& entry);

    // Every whole entry of the file's bytes. A trailing part shorter than an entry is not
    // decoded: the result says where it starts, and the entries before it are kept.
    struct ParseResult {
        std::vector<DeviceDatEntry> entries;
        bool truncated = false;
        std::size_t truncatedAt = 0;
        std::size_t trailingBytes = 0;
    };
    static ParseResult Parse(std::span<const std::uint8_t> bytes);
    // Why an entry cannot be one the program wrote (a vendor type of no family, a record that
    // names another, a channel count beyond the record's slots, a name field without its end);
    // empty when it can.
    static std::string CheckEntry(const DeviceDatEntry& entry);

    // Writes the file from every listed device in list order (families that keep no entry add
    // nothing). The file carries device records, so it is private to the user (0600), and it
    // is replaced atomically: a failed save leaves the previous file. False on failure.
    static bool Save(CDeviceList& list, const std::string& path);
};

}  // namespace kv
