/*
 * Converts message numbers to and from their 4-byte decimal text.
 */
#include "wire/DeviceMessage.h"

#include <cstdio>

namespace kv {

std::array<char, kNumberTextLength> NumberText(int value) {
    std::array<char, kNumberTextLength> out{};
    // Clamped so three digits and the terminator always fit: 1234 becomes "999" and -5 becomes
    // "0".
    if (value < 0) value = 0;
    if (value > 999) value = 999;
    std::snprintf(out.data(), out.size(), "%d", value);
    return out;
}

std::optional<int> ParseNumberText(const char* text, std::uint16_t length) {
    if (!text || length == 0) return std::nullopt;
    int value = 0;
    int digits = 0;
    for (std::uint16_t i = 0; i < length && text[i] != '\0'; ++i) {
        // Any sign, space or other non-digit refuses the text, and so does a tenth digit, which
        // keeps value at most 999999999 and inside int.
        if (text[i] < '0' || text[i] > '9' || digits == 9) return std::nullopt;
        value = value * 10 + (text[i] - '0');
        ++digits;
    }
    // A text that starts with its terminator gives nothing rather than 0.
    if (digits == 0) return std::nullopt;
    return value;
}

}  // namespace kv
