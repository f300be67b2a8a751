#pragma once
// The parts of a LAN search record the registration dialogs read, by the names they use (the
// record's own layout is wire/NetDeviceAddr.h): the device ID text at 104, the software version
// at 160 and the server name at 220. Text fields need not be terminated when full; these read
// them within their widths.
#include <string>

#include "wire/NetDeviceAddr.h"

namespace kv {

std::string RecordMac(const _stNetDeviceAddr& r);
std::string RecordIp(const _stNetDeviceAddr& r);
std::string RecordDeviceId(const _stNetDeviceAddr& r);
std::string RecordSoftVersion(const _stNetDeviceAddr& r);
std::string RecordServerName(const _stNetDeviceAddr& r);

void SetRecordDeviceId(_stNetDeviceAddr& r, const std::string& text);

// Copies text into a fixed field cut to its size; a full field is not terminated (as the
// vendor libraries write them).
template <std::size_t N>
void PutField(std::array<char, N>& field, const std::string& text) {
    field.fill(0);
    text.copy(field.data(), std::min(N, text.size()));
}

// The types the search list keeps: the families that search the LAN (kCapLanSearch).
bool ListedSearchType(std::uint32_t type);

}  // namespace kv
