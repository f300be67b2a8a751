#include "sdk/jsnetprotocol/JSSearchText.h"

namespace kv::js {

namespace {
constexpr std::size_t kMaxText = 4096;
}

std::string FormatSearchText(const std::map<std::string, std::string>& fields) {
    std::string s(kSearchTextHeader);
    for (const auto& [k, v] : fields) {
        std::string value;
        for (char c : v)
            if (c != '\n' && c != '\r') value += c;
        s += '\n' + k + '=' + value;
    }
    return s;
}

std::optional<std::map<std::string, std::string>> ParseSearchText(std::string_view text) {
    if (text.size() > kMaxText) text = text.substr(0, kMaxText);
    std::size_t pos = text.find('\n');
    const std::string_view first = text.substr(0, pos);
    if (first != kSearchTextHeader) return std::nullopt;
    std::map<std::string, std::string> out;
    while (pos != std::string_view::npos) {
        const std::size_t start = pos + 1;
        pos = text.find('\n', start);
        const std::string_view line = text.substr(start, pos == std::string_view::npos ? pos : pos - start);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        out[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return out;
}

}  // namespace kv::js
