/*
 * Makes and checks bcrypt password hashes through the crypt library's reentrant calls, and checks
 * a typed password against either a hash or an older clear value. HashPassword and VerifyPassword
 * both run their result through the form and cost checks, and every final comparison goes through
 * SameText.
 */
#include "hub/stores/PasswordHash.h"

#include <crypt.h>

#include <memory>

namespace kv {

namespace {

bool BcryptChar(char c) {
    return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool SameText(std::string_view a, std::string_view b) {
    // Every byte of the longer text is looked at, so the time does not tell where they differ.
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    // Different lengths start the result at 1, and the shorter text is padded with zeros: "ab"
    // against "abc" gives 1 from the length alone.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

}  // namespace

std::string HashPassword(std::string_view password, int cost) {
    if (cost < kMinPasswordHashCost || cost > kMaxPasswordHashCost) return {};
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // Null random bytes let the library draw the salt itself; the setting is "$2b$" followed by
    // the cost and the salt.
    if (!crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, setting, sizeof setting))
        return {};
    // crypt_data is a large structure, so it is kept on the heap.
    auto data = std::make_unique<crypt_data>();
    const std::string phrase(password);
    const char* hash = crypt_r(phrase.c_str(), setting, data.get());
    // Checking the result's form also rejects a failure token returned in place of a hash.
    if (!hash || !IsPasswordHash(hash)) return {};
    return hash;
}

bool HasPasswordHashForm(std::string_view s) {
    // Example: "$2b$10$" followed by 53 alphabet characters, 60 in all.
    if (s.size() != 60 || s[0] != '$' || s[1] != '2' || s[3] != '$' || s[6] != '$') return false;
    if (s[2] != 'a' && s[2] != 'b' && s[2] != 'y') return false;
    if (s[4] < '0' || s[4] > '9' || s[5] < '0' || s[5] > '9') return false;
    for (std::size_t i = 7; i < s.size(); ++i)
        if (!BcryptChar(s[i])) return false;
    return true;
}

bool IsPasswordHash(std::string_view s) {
    if (!HasPasswordHashForm(s)) return false;
    const int cost = (s[4] - '0') * 10 + (s[5] - '0');
    return cost >= kMinPasswordHashCost && cost <= kMaxPasswordHashCost;
}

bool VerifyPassword(std::string_view typed, std::string_view stored) {
    // A hash of a refused cost fails here, before crypt_r, so its costly hashing never runs.
    if (HasPasswordHashForm(stored) && !IsPasswordHash(stored)) return false;
    if (!IsPasswordHash(stored)) return SameText(typed, stored);
    auto data = std::make_unique<crypt_data>();
    const std::string phrase(typed);
    const std::string setting(stored);
    // Using the stored hash as the setting gives the same salt and cost, so the right password
    // reproduces the stored text exactly.
    const char* hash = crypt_r(phrase.c_str(), setting.c_str(), data.get());
    return hash && SameText(hash, stored);
}

}  // namespace kv
