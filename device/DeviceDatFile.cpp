/*
 * Encodes, decodes and checks the entries of the device file, and writes that file from the device
 * list. An entry is a 4-byte vendor type followed by the login record at offset 4. Parse walks the
 * bytes in steps of DeviceDatEntry::kSize, and CheckEntry judges each decoded entry on its own.
 * Save collects every device's SaveRecord output in a memory stream, and nothing reaches the path
 * until all devices have written and the stream is closed.
 */
#include "device/DeviceDatFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "device/CDeviceList.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "wire/DeviceTypes.h"
#include "wire/LayoutCodec.h"

namespace kv {

std::array<std::uint8_t, DeviceDatEntry::kSize> DeviceDatFile::EncodeEntry(const DeviceDatEntry& entry) {
    std::array<std::uint8_t, DeviceDatEntry::kSize> out{};
    LayoutWriter w(out);
    w.Field(0, entry.type);
    // The record is copied so that the caller's entry keeps its password; only the copy has its
    // password field zeroed.
    _stDeviceLoginInfo record = entry.record;
    record.password.fill(0);
    EncodeLoginInfo(record, std::span<std::uint8_t>(out).subspan(4));
    return out;
}

DeviceDatFile::ParseResult DeviceDatFile::Parse(std::span<const std::uint8_t> bytes) {
    ParseResult result;
    std::size_t pos = 0;
    // The subtraction cannot underflow, because pos only advances by entries that fit. With fewer
    // than kSize bytes left, empty input included, the loop stops.
    while (bytes.size() - pos >= DeviceDatEntry::kSize) {
        DeviceDatEntry entry;
        LayoutReader r(bytes.subspan(pos, 4));
        r.Field(0, entry.type);
        DecodeLoginInfo(bytes.subspan(pos + 4, _stDeviceLoginInfo::kSize), entry.record);
        result.entries.push_back(entry);
        pos += DeviceDatEntry::kSize;
    }
    // Example: for 2*kSize + 10 bytes, two entries decode, truncatedAt is 2*kSize and
    // trailingBytes is 10.
    if (pos < bytes.size()) {
        result.truncated = true;
        result.truncatedAt = pos;
        result.trailingBytes = bytes.size() - pos;
    }
    return result;
}

std::string DeviceDatFile::CheckEntry(const DeviceDatEntry& entry) {
    // This is the same set of codes that DeviceFactory::IsFamilyTypeCode accepts. A code present
    // in only one of the two lists would register there but fail this check.
    constexpr std::uint32_t kFamilies[] = {DEVICE_TYPE_KLY,    DEVICE_TYPE_LANGCHI,  DEVICE_TYPE_I8,
                                           DEVICE_TYPE_KLYPLT, DEVICE_TYPE_XIONGMAI, DEVICE_TYPE_HIK,
                                           DEVICE_TYPE_QV,     DEVICE_TYPE_JS};
    const _stDeviceLoginInfo& r = entry.record;
    if (std::find(std::begin(kFamilies), std::end(kFamilies), entry.type) == std::end(kFamilies))
        return "vendor type " + std::to_string(entry.type) + " is no device family";
    // The type is stored twice, before the record and inside it, and an entry whose two copies
    // disagree is rejected.
    if (r.vendorType != entry.type)
        return "the record names vendor type " + std::to_string(r.vendorType) + ", the entry " +
               std::to_string(entry.type);
    if (r.channelCount < 0 || r.channelCount > _stDeviceLoginInfo::kChannelSlots)
        return "channel count " + std::to_string(r.channelCount);
    // A fixed-size char field counts as text only when a NUL ends it inside the field; a field
    // filled to its last byte fails.
    const auto text = [](const auto& field) {
        return std::find(field.begin(), field.end(), '\0') != field.end();
    };
    if (!text(r.address) || !text(r.address2)) return "an address field holds no text";
    if (!text(r.userName) || !text(r.password)) return "the user name or password field holds no text";
    if (!text(r.platformDevNum) || !text(r.name)) return "the name field holds no text";
    // Every channel name slot is checked, not only the first channelCount of them.
    for (std::size_t i = 0; i < r.channelNames.size(); ++i)
        if (!text(r.channelNames[i])) return "the name of channel " + std::to_string(i) + " holds no text";
    return {};
}

bool DeviceDatFile::Save(CDeviceList& list, const std::string& path) {
    char* raw = nullptr;
    std::size_t size = 0;
    // The memory stream grows its buffer as the devices write; raw and size are reliable only
    // after fclose.
    std::FILE* memory = open_memstream(&raw, &size);
    if (!memory) {
        LogLine("device.dat: no memory stream to save into");
        return false;
    }
    // Each device is held while its entry is written: another thread may remove it meanwhile.
    for (int i = 0; i < list.GetCount(); ++i)
        if (CDevice::CallbackGuard device = list.GetAtGuarded(i)) device->SaveRecord(memory);
    const bool closed = std::fclose(memory) == 0;
    // Ownership of raw is taken even when fclose failed, so the buffer is freed on every return
    // path.
    std::unique_ptr<char, decltype(&std::free)> bytes(raw, &std::free);
    if (!closed || !WriteFileAtomic(path, std::string_view(bytes.get(), size), kSecretFileMode)) {
        LogLine("device.dat: saving %s failed", path.c_str());
        return false;
    }
    return true;
}

}  // namespace kv
