#include "sdk/sim/SimEndpoint.h"

#include "sdk/sim/SimSocket.h"

#include <cstdio>
#include <cstdlib>

namespace kv::sim {

std::optional<std::array<uint8_t, 4>> ParseIPv4(const std::string& text) {
    std::array<uint8_t, 4> out{};
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        unsigned v = 0;
        size_t digits = 0;
        // The cap of four digits stops a long digit run from overflowing v, and still lets the
        // check below refuse a four-digit part such as "0001".
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            v = v * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || v > 255) return std::nullopt;
        out[i] = static_cast<uint8_t>(v);
    }
    if (pos != text.size()) return std::nullopt;
    return out;
}

std::string FormatIPv4(const uint8_t octets[4]) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    return buf;
}

std::optional<SimEndpoint> SimEndpoint::Parse(const std::string& text) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size() || text.size() - colon > 6)
        return std::nullopt;
    unsigned long port = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    std::string address = text.substr(0, colon);
    if (port == 0 || port > 65535 || !IsLoopbackAddress(address)) return std::nullopt;
    return SimEndpoint{address, static_cast<uint16_t>(port)};
}

SimEndpoint SimEndpoint::Search() {
    if (const char* v = std::getenv(kSearchEnv))
        if (auto e = Parse(v)) return *e;
    return {"127.0.0.1", kDefaultSearchPort};
}

}  // namespace kv::sim
