#pragma once
// A JS search result as the search dialog receives it (a text record, see
// sdk/jsnetprotocol/JSSearchText.h) turned into the common search record of vendor type 11.
#include <optional>
#include <string_view>

#include "wire/NetDeviceAddr.h"

namespace kv {

// Each key's value starts one character after its first occurrence and ends before the next
// "DEVICE" after it (none: empty, so the last key of a text reads empty). Texts are cut to
// their fields; numbers are decimal (the first 32 characters; anything else 0). A key the text
// lacks leaves its field empty. Nothing for a text with none of the keys.
std::optional<_stNetDeviceAddr> ParseJSSearchRecord(std::string_view text);

}  // namespace kv
