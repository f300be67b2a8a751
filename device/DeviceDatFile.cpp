#include "device/DeviceDatFile.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "device/CDeviceList.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "wire/LayoutCodec.h"

namespace kv {

std::array<std::uint8_t, DeviceDatEntry::kSize> DeviceDatFile::EncodeEntry(const DeviceDatEntry& entry) {
    std::array<std::uint8_t, DeviceDatEntry::kSize> out{};
    LayoutWriter w(out);
    w.Field(0, entry.type);
    _stDeviceLoginInfo record = entry.record;
    record.password.fill(0);
    EncodeLoginInfo(record, std::span<std::uint8_t>(out).subspan(4));
    return out;
}

DeviceDatFile::ParseResult DeviceDatFile::Parse(std::span<const std::uint8_t> bytes) {
    ParseResult result;
    std::size_t pos = 0;
    while (bytes.size() - pos >= DeviceDatEntry::kSize) {
        DeviceDatEntry entry;
        LayoutReader r(bytes.subspan(pos, 4));
        r.Field(0, entry.type);
        DecodeLoginInfo(bytes.subspan(pos + 4, _stDeviceLoginInfo::kSize), entry.record);
        result.entries.push_back(entry);
        pos += DeviceDatEntry::kSize;
    }
    if (pos < bytes.size()) {
        result.truncated = true;
        result.truncatedAt = pos;
        result.trailingBytes = bytes.size() - pos;
    }
    return result;
}

bool DeviceDatFile::Save(CDeviceList& list, const std::string& path) {
    char* raw = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&raw, &size);
    if (!memory) {
        LogLine("device.dat: no memory stream to save into");
        return false;
    }
    // Each device is held while its entry is written: another thread may remove it meanwhile.
    for (int i = 0; i < list.GetCount(); ++i)
        if (CDevice::CallbackGuard device = list.GetAtGuarded(i)) device->SaveRecord(memory);
    const bool closed = std::fclose(memory) == 0;
    std::unique_ptr<char, decltype(&std::free)> bytes(raw, &std::free);
    if (!closed || !WriteFileAtomic(path, std::string_view(bytes.get(), size), kSecretFileMode)) {
        LogLine("device.dat: saving %s failed", path.c_str());
        return false;
    }
    return true;
}

}  // namespace kv
