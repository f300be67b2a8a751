/*
 * Reads and writes the text fields of a search record, each bounded by its field width, so a full
 * unterminated field yields exactly its width in characters; the server name is a 32-byte slice
 * inside the identifier area.
 */
#include "devicetree/SearchRecord.h"
#include "device/DeviceFactory.h"

#include <cstring>

namespace kv {

namespace {

constexpr std::size_t kServerNameAt = 36;  // of the identifier area (184)
constexpr std::size_t kServerNameSize = 32;

// strnlen stops at the first zero byte or after n bytes, whichever comes first.
std::string Text(const char* p, std::size_t n) {
    return std::string(p, strnlen(p, n));
}

}  // namespace

std::string RecordMac(const _stNetDeviceAddr& r) {
    return Text(r.mac.data(), r.mac.size());
}
std::string RecordIp(const _stNetDeviceAddr& r) {
    return Text(r.ip.data(), r.ip.size());
}
std::string RecordDeviceId(const _stNetDeviceAddr& r) {
    return Text(r.name.data(), r.name.size());
}
std::string RecordSoftVersion(const _stNetDeviceAddr& r) {
    return Text(r.makerText.data(), r.makerText.size());
}
std::string RecordServerName(const _stNetDeviceAddr& r) {
    return Text(r.identifier.data() + kServerNameAt, kServerNameSize);
}

void SetRecordDeviceId(_stNetDeviceAddr& r, const std::string& text) {
    PutField(r.name, text);
}

// Delegates to the family table's LAN search capability for the type.
bool ListedSearchType(std::uint32_t type) {
    return FamilyHas(static_cast<int>(type), kCapLanSearch);
}

}  // namespace kv
