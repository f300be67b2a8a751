/*
 * Converts the 252-byte found-device record to and from bytes through the shared layout codec, and
 * renders six MAC bytes as separator-joined hex text.
 */
#include "wire/NetDeviceAddr.h"

#include <cstdio>

#include "wire/LayoutCodec.h"

namespace kv {

std::array<std::uint8_t, _stNetDeviceAddr::kSize> EncodeNetDeviceAddr(const _stNetDeviceAddr& rec) {
    return EncodeToArray(rec);
}

bool DecodeNetDeviceAddr(std::span<const std::uint8_t> in, _stNetDeviceAddr& rec) {
    return DecodeLayout(in, rec);
}

std::array<char, 20> FormatMacText(const std::array<std::uint8_t, 6>& m, char sep) {
    std::array<char, 20> out{};
    // The result is 17 characters plus the terminator, so it fits 20: bytes 00 1a 2b 3c 4d 5e with
    // ':' give "00:1a:2b:3c:4d:5e".
    std::snprintf(out.data(), out.size(), "%02x%c%02x%c%02x%c%02x%c%02x%c%02x", m[0], sep, m[1], sep, m[2],
                  sep, m[3], sep, m[4], sep, m[5]);
    return out;
}

}  // namespace kv
