#pragma once
// A JS search result as the search dialog receives it (a text record, see
// sdk/jsnetprotocol/JSSearchText.h) turned into the common search record of vendor type 11.
#include <optional>
#include <string_view>

#include "wire/NetDeviceAddr.h"

namespace kv {

// Nothing for a text that is not a JS search record. Every value is cut to its field (texts to
// the field size minus the terminator); a MAC text is kept as it came, cut the same way.
std::optional<_stNetDeviceAddr> ParseJSSearchRecord(std::string_view text);

}  // namespace kv
