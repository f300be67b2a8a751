#include "device/js/JSSearchRecord.h"

#include <charconv>

#include "platform/Text.h"
#include "sdk/jsnetprotocol/JSSearchText.h"
#include "wire/DeviceTypes.h"

namespace kv {

namespace {

template <std::size_t N>
void Put(std::array<char, N>& field, const std::map<std::string, std::string>& f, const char* key) {
    auto it = f.find(key);
    if (it != f.end()) CopyToField(field.data(), N, it->second);
}

std::uint32_t Number(const std::map<std::string, std::string>& f, const char* key, std::uint32_t max) {
    auto it = f.find(key);
    if (it == f.end()) return 0;
    std::uint32_t v = 0;
    const auto* b = it->second.data();
    const auto r = std::from_chars(b, b + it->second.size(), v);
    return r.ec == std::errc() && v <= max ? v : 0;
}

}  // namespace

std::optional<_stNetDeviceAddr> ParseJSSearchRecord(std::string_view text) {
    const auto fields = js::ParseSearchText(text);
    if (!fields) return std::nullopt;
    _stNetDeviceAddr rec;
    Put(rec.mac, *fields, "mac");
    Put(rec.ip, *fields, "ip");
    Put(rec.mask, *fields, "mask");
    Put(rec.gateway, *fields, "gateway");
    Put(rec.name, *fields, "name");
    Put(rec.identifier, *fields, "serial");
    rec.controlPort = static_cast<std::uint16_t>(Number(*fields, "port", 0xFFFF));
    rec.mediaPort = static_cast<std::uint16_t>(Number(*fields, "mediaport", 0xFFFF));
    rec.channelCount = Number(*fields, "channels", 1024);
    rec.vendorType = DEVICE_TYPE_JS;
    return rec;
}

}  // namespace kv
