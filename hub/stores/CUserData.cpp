/*
 * Keeps a user's name and password in fixed character fields through the platform text helpers,
 * tests right bits, and maps a right bit to its refusal text.
 */
#include "hub/stores/CUserData.h"

#include "platform/Text.h"

CUserData::CUserData(std::string_view n, std::string_view p, std::uint32_t r, std::uint32_t res)
    : reserved(res), rights(r) {
    SetName(n);
    SetPassword(p);
}

std::string CUserData::Name() const {
    return kv::FieldToString(name.data(), name.size());
}

std::string CUserData::Password() const {
    return kv::FieldToString(password.data(), password.size());
}

void CUserData::SetName(std::string_view text) {
    kv::CopyToField(name.data(), name.size(), text);
}

void CUserData::SetPassword(std::string_view text) {
    kv::CopyToField(password.data(), password.size(), text);
}

// Bits outside 0 to 31 are false; with rights 5, only bits 0 and 2 are set.
bool CUserData::HasRight(int bit) const {
    return bit >= 0 && bit < 32 && ((rights >> bit) & 1u) != 0;
}

namespace kv {

const char* RightRefusalText(int bit) {
    static const char* const kTexts[] = {
        "no premission to manage device and area",
        "no permission to query the log,tips",
        "no permission to query and update electronic map",
        "no permission to control PTZ",
        "no permission to local record",
        "no permission to local settings",
        "no permission to front settings",
        "no permission to capture",
        "no permission to capture",
        "no permission to capture",
        "no permission to usermanager",
    };
    // Eleven texts cover bits 0 to 10, with bits 7 to 9 sharing one; any other bit gives null.
    if (bit < 0 || bit >= static_cast<int>(std::size(kTexts))) return nullptr;
    return kTexts[bit];
}

}  // namespace kv
