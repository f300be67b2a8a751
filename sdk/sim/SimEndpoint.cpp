#include "sdk/sim/SimEndpoint.h"

#include "sdk/sim/SimSocket.h"

#include <cstdlib>

namespace kv::sim {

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
