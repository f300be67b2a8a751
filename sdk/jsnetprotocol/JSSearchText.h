#pragma once
// The text record in which the JS library posts one found device to the search dialog: pairs
// "KEY=value" one after the other, keys DEVICE-NAME, DEVICE-MAC, DEVICE-IP, DEVICE-SUBMASK,
// DEVICE-GATEWAY, DEVICE-ID, DEVICE-CHANNELS, DEVICE-RTSPPORT, DEVICE-WEBPORT, closed by
// DEVICE-END. A value runs to the next "DEVICE", so values never contain that word.
#include <map>
#include <string>
#include <string_view>

namespace kv::js {

inline constexpr std::string_view kSearchTextEnd = "DEVICE-END";

// From short keys (name, mac, ip, mask, gateway, serial, channels, port, mediaport); other keys
// are not sent.
std::string FormatSearchText(const std::map<std::string, std::string>& fields);

}  // namespace kv::js
