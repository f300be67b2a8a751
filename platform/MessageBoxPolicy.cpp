/*
 * Turns the KELVANE_MSGBOX value and the kind of platform into an answer for a message box, or
 * into none so that the box is shown.
 */
#include "platform/MessageBoxPolicy.h"

#include <cstdlib>
#include <string>

namespace kv {

std::optional<int> ParseMessageBoxPolicy(std::string_view value) {
    if (value == "auto") return kIdYes;
    constexpr std::string_view kPrefix = "auto:";
    if (value.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    const std::string_view answer = value.substr(kPrefix.size());
    if (answer == "IDOK") return kIdOk;
    if (answer == "IDYES") return kIdYes;
    if (answer == "IDNO") return kIdNo;
    if (answer == "IDCANCEL") return kIdCancel;
    if (answer.empty()) return std::nullopt;
    int number = 0;
    for (char c : answer) {
        // Checking number > 1000 before multiplying keeps it in int range; the largest value
        // accepted is 10009.
        if (c < '0' || c > '9' || number > 1000) return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

std::optional<int> MessageBoxAutoAnswer(bool headlessPlatform, int firstButton) {
    if (const char* env = std::getenv("KELVANE_MSGBOX")) {
        const std::string_view value(env);
        // Plain "auto" is matched first, so it gives firstButton rather than the kIdYes that
        // ParseMessageBoxPolicy returns.
        if (value == "auto") return firstButton;
        if (auto answer = ParseMessageBoxPolicy(value)) return answer;
        // Any unknown value falls through to the platform default.
        if (value == "show") return std::nullopt;
    }
    if (headlessPlatform) return firstButton;
    return std::nullopt;
}

}  // namespace kv
