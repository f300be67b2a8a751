/*
 * Wraps the family's network library for LAN search. The constructor starts the library with this
 * object as its user value and the destructor cleans it up, so Init and Cleanup are left with
 * nothing to do. Search fills a fixed buffer with 240-byte records, and ToNetDeviceAddr decodes
 * each record into a search result that ReportFound hands on.
 */
#include "device/xiongmai/CXiongMaiLibrary.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/Text.h"
#include "sdk/netsdk/XmRecords.h"
#include "wire/DeviceTypes.h"

CXiongMaiLibrary::CXiongMaiLibrary() : CXiongMaiLibrary(kv::xm::DefaultNetSdk()) {}

CXiongMaiLibrary::CXiongMaiLibrary(kv::xm::INetSdk& sdk) : CAVLibrary(DEVICE_TYPE_XIONGMAI), sdk_(sdk) {
    sdk_.Init(nullptr, this);
}

CXiongMaiLibrary::~CXiongMaiLibrary() {
    sdk_.Cleanup();
}

int CXiongMaiLibrary::Init() {
    return 1;
}

int CXiongMaiLibrary::Cleanup() {
    return 0;
}

namespace {

// Text of a fixed field that may lack its terminator: never read past the field.
std::string_view FieldText(const std::uint8_t* field, std::size_t size) {
    const auto* p = reinterpret_cast<const char*>(field);
    // memchr stops at size, so a field filled to its end with no zero yields all size bytes as
    // text.
    const void* nul = std::memchr(p, 0, size);
    return {p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : size};
}

template <std::size_t N>
void DottedQuad(std::array<char, N>& field, const std::uint8_t* octets) {
    // Four octets of at most 255 print at most 15 characters, which with the terminator fill the
    // 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
    kv::CopyToField(field.data(), N, text);
}

}  // namespace

_stNetDeviceAddr CXiongMaiLibrary::ToNetDeviceAddr(const std::uint8_t* record) {
    using kv::xm::XmSearchRecord;
    const XmSearchRecord r = kv::xm::DecodeSearchRecord(
        std::span<const std::uint8_t, XmSearchRecord::kSize>(record, XmSearchRecord::kSize));
    _stNetDeviceAddr a{};
    // The MAC text comes off the LAN and may fill its 20 bytes: keep 19 and the terminator.
    kv::CopyToField(a.mac.data(), a.mac.size(),
                    FieldText(record + XmSearchRecord::kMacOffset, XmSearchRecord::kMacSize));
    DottedQuad(a.ip, r.ip.data());
    DottedQuad(a.mask, r.mask.data());
    DottedQuad(a.gateway, r.gateway.data());
    a.controlPort = r.controlPort;
    a.mediaPort = r.mediaPort;
    a.vendorValues = {r.value84, r.value88};
    // The identifier is the text at the start of the record, bounded to its first 32 bytes.
    kv::CopyToField(a.identifier.data(), a.identifier.size(), FieldText(record, 32));
    a.vendorType = DEVICE_TYPE_XIONGMAI;
    a.channelCount = 1;
    return a;
}

int CXiongMaiLibrary::Search() {
    int returned = 0;
    // Reset first, so a failed or empty search leaves a count of 0.
    foundCount_ = 0;
    const bool ok = sdk_.SearchDevice(searchBuffer_.data(), static_cast<int>(searchBuffer_.size()), &returned,
                                      kSearchWaitMs);
    if (!ok || returned <= 0) return 1;
    // A returned size beyond the buffer is clamped to it, and the division drops a partial
    // trailing record: 500 bytes give 2 records, and the last 20 bytes go unused.
    const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(returned), searchBuffer_.size());
    foundCount_ = static_cast<std::uint32_t>(bytes / kv::xm::XmSearchRecord::kSize);
    for (std::uint32_t i = 0; i < foundCount_; ++i)
        ReportFound(ToNetDeviceAddr(searchBuffer_.data() + i * kv::xm::XmSearchRecord::kSize));
    return 1;
}
