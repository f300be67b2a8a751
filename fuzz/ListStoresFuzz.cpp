// The list stores: "poll.dat" (polling list) and "device.dat" (device logins). Any bytes
// decode to entries (a cut last one kept or reported); writing what was decoded and decoding
// it again gives the same bytes.
#include <span>
#include <string>
#include <string_view>

#include "device/DeviceDatFile.h"
#include "fuzz/FuzzSupport.h"
#include "liveview/polling/PollFile.h"

namespace {

void Poll(std::string_view bytes) {
    const kv::PollDecode first = kv::DecodePollFile(bytes);
    // The first decode may report a cut last entry. What gets written comes only from the entries
    // it kept.
    const std::string written = kv::EncodePollFile(first.list);
    const kv::PollDecode second = kv::DecodePollFile(written);
    // Written output must decode with no cut entry and the same number of entries, and encoding
    // again must not change a byte.
    KVFUZZ_CHECK(!second.truncatedLast);
    KVFUZZ_CHECK(second.list.size() == first.list.size());
    KVFUZZ_CHECK_SAME(kv::EncodePollFile(second.list), written);
}

void DeviceDat(std::span<const std::uint8_t> bytes) {
    const auto first = kv::DeviceDatFile::Parse(bytes);
    // Every input byte is accounted for: whole entries of kSize bytes plus the trailing bytes that
    // formed no entry.
    KVFUZZ_CHECK(first.entries.size() * kv::DeviceDatEntry::kSize + first.trailingBytes == bytes.size());
    std::string written;
    for (const kv::DeviceDatEntry& e : first.entries) {
        (void)kv::DeviceDatFile::CheckEntry(e);
        const auto entry = kv::DeviceDatFile::EncodeEntry(e);
        written.append(reinterpret_cast<const char*>(entry.data()), entry.size());
    }
    const auto second =
        kv::DeviceDatFile::Parse({reinterpret_cast<const std::uint8_t*>(written.data()), written.size()});
    // written holds only whole entries, so the second parse must not see a cut one.
    KVFUZZ_CHECK(!second.truncated && second.entries.size() == first.entries.size());
    std::string again;
    for (const kv::DeviceDatEntry& e : second.entries) {
        const auto entry = kv::DeviceDatFile::EncodeEntry(e);
        again.append(reinterpret_cast<const char*>(entry.data()), entry.size());
    }
    // After one decode the encoding must be a fixed point.
    KVFUZZ_CHECK_SAME(again, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The low bit of the first byte picks the store, and the remaining bytes are the file.
    if (data[0] & 1)
        DeviceDat({data + 1, size - 1});
    else
        Poll({reinterpret_cast<const char*>(data + 1), size - 1});
    return 0;
}
