#pragma once
// The text record in which the JS library posts one found device to the search dialog: lines
// "key=value" separated by '\n', the first line "JSDEV/1". Keys: ip, mask, gateway, port
// (control), mediaport, mac ("00:1a:2b:3c:4d:5e"), name, channels, serial. Readers ignore keys
// they do not know and bound every value by the field it goes to.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kv::js {

inline constexpr std::string_view kSearchTextHeader = "JSDEV/1";

std::string FormatSearchText(const std::map<std::string, std::string>& fields);
// The fields of a record; nothing when the header line is missing.
std::optional<std::map<std::string, std::string>> ParseSearchText(std::string_view text);

}  // namespace kv::js
