#include "platform/TextHelpers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The address check works on at most this many characters; no dotted IPv4 text is longer.
constexpr std::size_t kAddressTextMax = 30;

bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

// The dotted form of the first IPv4 address a host name resolves to, or empty. A text that the
// system would itself read as a numeric address (including the short and octal forms such as
// "192.168.1" or "010.1.1.1"), and any text of digits and dots, is not resolved: it is checked
// exactly as typed, and no name server is asked about it.
std::string ResolveHost(const char* text) {
    if (std::strspn(text, "0123456789.") == std::strlen(text)) return {};
    in_addr literal{};
    if (inet_aton(text, &literal) != 0) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || !found) return {};
    std::string dotted;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr) continue;
        char buf[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) dotted = buf;
        break;
    }
    freeaddrinfo(found);
    return dotted;
}

// One dotted part: digits only, at least one; -1 when missing or out of the 0..255 range.
int ParsePart(const std::string& part) {
    if (part.empty()) return -1;
    int value = 0;
    for (char c : part) {
        value = value * 10 + (c - '0');
        if (value > 255) return 256;
    }
    return value;
}

}  // namespace

std::string Base64Encode(const unsigned char* data, int length) {
    std::string out;
    if (!data || length <= 0) return out;
    const auto n = static_cast<std::size_t>(length);
    out.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    if (n - i == 1) {
        const unsigned v = data[i] << 16;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

char* TrimRight(char* text) {
    if (!text) return text;
    char* first = text;
    while (IsBlankOrTab(*first))
        ++first;
    if (*first == '\0') {
        *text = '\0';
        return text;
    }
    char* end = first + std::strlen(first);
    while (end > first && IsBlankOrTab(end[-1]))
        --end;
    *end = '\0';
    return first;
}

bool IsValidIPAddress(const char* text) {
    if (!text) return false;
    if (std::strchr(text, ' ')) return false;
    std::string check = ResolveHost(text);
    if (check.empty()) check = text;
    if (check.empty()) return true;
    if (check.size() > kAddressTextMax) return false;

    int dots = 0;
    for (char c : check) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    if (dots != 3) return false;

    int parts[4];
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        const std::size_t dot = check.find('.', start);
        const std::string part =
            check.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        parts[k] = ParsePart(part);
        if (parts[k] < 0 || parts[k] > 255) return false;
        start = dot + 1;
    }
    // Written back in plain form it must give the same text: this refuses leading zeros.
    char again[32];
    std::snprintf(again, sizeof again, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return check == again;
}

std::string LocalTimeText(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    char text[32] = "?";
    if (localtime_r(&t, &tm)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::string SpeedText(int level) {
    if (level >= 1 && level <= 5) return std::to_string(1 << level);
    if (level <= -1 && level >= -5) return "1/" + std::to_string(1 << -level);
    return "1";
}

std::string SpeedLabel(int level) {
    return "\u00d7" + SpeedText(level);
}

std::string ChannelEventText(const std::string& deviceName, int channel, const std::string& eventText) {
    char ch[16];
    std::snprintf(ch, sizeof ch, " CH%02d-", channel + 1);
    return deviceName + ch + eventText;
}
