/*
 * Builds the text record for one found device by writing each known field as "KEY=value", in the
 * fixed key order of kKeys, and closing the record with kSearchTextEnd.
 */
#include "sdk/jsnetprotocol/JSSearchText.h"

namespace kv::js {

namespace {

// Maps short keys to wire keys. The row order sets the order of pairs in the record, whatever
// order the map holds.
constexpr std::pair<const char*, const char*> kKeys[] = {
    {"name", "DEVICE-NAME"},         {"mac", "DEVICE-MAC"},         {"ip", "DEVICE-IP"},
    {"mask", "DEVICE-SUBMASK"},      {"gateway", "DEVICE-GATEWAY"}, {"serial", "DEVICE-ID"},
    {"channels", "DEVICE-CHANNELS"}, {"port", "DEVICE-RTSPPORT"},   {"mediaport", "DEVICE-WEBPORT"},
};

// A value may not end its own pair early.
std::string Clean(std::string value) {
    // The loop rescans after each erase, so a word formed by joining the pieces is also removed.
    // For example, "DEVDEVICEICE" becomes "DEVICE" and then "".
    for (std::size_t at; (at = value.find("DEVICE")) != std::string::npos;)
        value.erase(at, 6);
    return value;
}

}  // namespace

std::string FormatSearchText(const std::map<std::string, std::string>& fields) {
    std::string s;
    for (const auto& [shortKey, key] : kKeys) {
        const auto it = fields.find(shortKey);
        // Absent short keys add no pair. An empty map yields only "DEVICE-END".
        if (it != fields.end()) s += std::string(key) + '=' + Clean(it->second);
    }
    return s + std::string(kSearchTextEnd);
}

}  // namespace kv::js
