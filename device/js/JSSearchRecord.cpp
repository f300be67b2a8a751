/*
 * Turns one text search result from the JS library into the common search record. Each field is
 * found by its key. Its value runs from one character after the key to the next "DEVICE" in the
 * text. Text fields are copied, and number fields are parsed from their leading digits.
 */
#include "device/js/JSSearchRecord.h"

#include <algorithm>
#include <cstring>

#include "wire/DeviceTypes.h"

namespace kv {

namespace {

// The value of the key, or nothing when the text lacks it.
std::optional<std::string_view> Value(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    // One separator character after the key is skipped: in "DEVICE-NAME=camDEVICE-MAC=..." the
    // value is "cam".
    const std::size_t start = at + key.size() + 1;
    // A key at the very end of the text gives an empty value, not a missing one.
    if (start > text.size()) return std::string_view();
    const std::size_t end = text.find("DEVICE", start);
    if (end == std::string_view::npos) return std::string_view();
    return text.substr(start, end - start);
}

template <std::size_t N>
void PutText(std::array<char, N>& field, std::string_view text, std::string_view key, std::size_t size = N,
             std::size_t offset = 0) {
    // An empty value may have no data at all (a key at the very end of the text).
    if (const auto v = Value(text, key); v && !v->empty())
        std::memcpy(field.data() + offset, v->data(), std::min(size, v->size()));
}

std::uint32_t Number(std::string_view text, std::string_view key) {
    const auto v = Value(text, key);
    if (!v) return 0;
    std::uint32_t n = 0;
    // Only leading digits count, up to 32 characters: "554x" gives 554, and a value starting with
    // a letter gives 0.
    for (char c : v->substr(0, 32)) {
        if (c < '0' || c > '9') break;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return n;
}

}  // namespace

std::optional<_stNetDeviceAddr> ParseJSSearchRecord(std::string_view text) {
    static constexpr std::string_view kKeys[] = {"DEVICE-NAME",     "DEVICE-MAC",      "DEVICE-IP",
                                                 "DEVICE-SUBMASK",  "DEVICE-GATEWAY",  "DEVICE-ID",
                                                 "DEVICE-CHANNELS", "DEVICE-RTSPPORT", "DEVICE-WEBPORT"};
    // A text containing none of the known keys is not a search record.
    if (std::none_of(std::begin(kKeys), std::end(kKeys),
                     [text](std::string_view k) { return text.find(k) != std::string_view::npos; }))
        return std::nullopt;
    _stNetDeviceAddr rec;
    // The name is limited to 32 bytes of the identifier field.
    PutText(rec.identifier, text, "DEVICE-NAME", 32);  // the device name sits at 184
    PutText(rec.mac, text, "DEVICE-MAC");
    PutText(rec.ip, text, "DEVICE-IP");
    PutText(rec.mask, text, "DEVICE-SUBMASK");
    PutText(rec.gateway, text, "DEVICE-GATEWAY");
    PutText(rec.name, text, "DEVICE-ID");  // the device ID text sits at 104
    rec.channelCount = Number(text, "DEVICE-CHANNELS");
    // Port numbers are cut to 16 bits.
    rec.controlPort = static_cast<std::uint16_t>(Number(text, "DEVICE-RTSPPORT"));
    rec.mediaPort = static_cast<std::uint16_t>(Number(text, "DEVICE-WEBPORT"));
    rec.vendorType = DEVICE_TYPE_JS;
    return rec;
}

}  // namespace kv
