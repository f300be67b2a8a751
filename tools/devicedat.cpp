// devicedat: prints the entries of a "device.dat" file, one line per device: vendor type,
// id, address, ports, user name, device name, channel count and channel names.
//   devicedat <file>
// Exit status: 0 all entries printed; 1 usage or unreadable file; 2 the file ends in a partial
// entry (the whole entries before it are still printed); 3 the file is no device file (nothing
// is printed but why).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "device/DeviceDatFile.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace {

// Names come from operators and devices: show control characters as '?'.
std::string Printable(const char* field, std::size_t size) {
    std::string text = kv::FieldToString(field, size);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: devicedat <device.dat>\n");
        return 1;
    }
    std::string bytes;
    if (!kv::ReadWholeFile(argv[1], bytes)) {
        std::fprintf(stderr, "devicedat: cannot read %s\n", argv[1]);
        return 1;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const kv::DeviceDatFile::ParseResult result = kv::DeviceDatFile::Parse({data, bytes.size()});
    // Whatever else the file is, its bytes read as entries would be garbage: say so instead.
    if (result.entries.empty() && result.truncated) {
        std::fprintf(stderr, "devicedat: %s is no device file: %zu bytes, less than one entry (%zu bytes)\n",
                     argv[1], bytes.size(), kv::DeviceDatEntry::kSize);
        return 3;
    }
    for (std::size_t i = 0; i < result.entries.size(); ++i) {
        const std::string why = kv::DeviceDatFile::CheckEntry(result.entries[i]);
        if (!why.empty()) {
            std::fprintf(stderr, "devicedat: %s is no device file: entry #%zu: %s\n", argv[1], i,
                         why.c_str());
            return 3;
        }
    }
    std::printf("%zu entr%s\n", result.entries.size(), result.entries.size() == 1 ? "y" : "ies");
    for (std::size_t i = 0; i < result.entries.size(); ++i) {
        const kv::DeviceDatEntry& e = result.entries[i];
        const _stDeviceLoginInfo& r = e.record;
        std::string names;
        for (int ch = 0; ch < r.channelCount; ++ch) {
            const auto& n = r.channelNames[static_cast<std::size_t>(ch)];
            names += std::string(ch == 0 ? ": " : ", ") + "\"" + Printable(n.data(), n.size()) + "\"";
        }
        std::printf(
            "#%zu vendor type %u id %d address %s control %u media %u user \"%s\" name \"%s\" channels "
            "%d%s\n",
            i, e.type, r.deviceId, Printable(r.address.data(), r.address.size()).c_str(), r.controlPort,
            r.mediaPort, Printable(r.userName.data(), r.userName.size()).c_str(),
            Printable(r.name.data(), r.name.size()).c_str(), r.channelCount, names.c_str());
    }
    if (result.truncated) {
        std::fprintf(stderr, "devicedat: %s: %zu bytes at offset %zu do not make a whole entry (%zu bytes)\n",
                     argv[1], result.trailingBytes, result.truncatedAt, kv::DeviceDatEntry::kSize);
        return 2;
    }
    return 0;
}
