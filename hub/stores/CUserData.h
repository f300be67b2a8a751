#pragma once
// One local operator account: 136 bytes, little-endian, the same layout in memory and in
// "user.dat" {name, stored password form, reserved 0, rights}.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Right bits of the rights word.
enum UserRight : int {
    RIGHT_DEVICE = 0,
    RIGHT_LOG = 1,
    RIGHT_EMAP = 2,
    RIGHT_PTZ = 3,
    RIGHT_LOCAL_RECORD = 4,
    RIGHT_LOCAL_SETTINGS = 5,
    RIGHT_FRONT_SETTINGS = 6,
    RIGHT_CAPTURE = 7,
    RIGHT_USER_MANAGER = 10,
};

class CUserData {
public:
    static constexpr std::size_t kSize = 136;
    static constexpr std::size_t kTextField = 64;
    // Every right, the built-in ROOT account's word.
    static constexpr std::uint32_t kAllRights = 0xFFFFFFFFu;
    // The word of an account made by the first-user registration.
    static constexpr std::uint32_t kRegisteredRights = 0x0000FFFFu;
    // Rights 0 to 7: what the user manager's check boxes give.
    static constexpr std::uint32_t kBasicRights = 255;

    CUserData() = default;
    // Name and password are cut to 63 bytes on a character boundary.
    CUserData(std::string_view name, std::string_view password, std::uint32_t rights,
              std::uint32_t reserved = 0);

    std::array<char, kTextField> name{};      // 0
    std::array<char, kTextField> password{};  // 64  the stored form (a hash, or a legacy plain text)
    std::uint32_t reserved = 0;               // 128 always 0
    std::uint32_t rights = 0;                 // 132 bit n = right n

    std::string Name() const;
    std::string Password() const;
    void SetName(std::string_view text);
    void SetPassword(std::string_view text);

    bool HasRight(int bit) const;
    // The rights word is exactly rights 0 to 7.
    bool HasAllBasicRights() const { return rights == kBasicRights; }

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.name);
        io.Field(b + 64, v.password);
        io.Field(b + 128, v.reserved);
        io.Field(b + 132, v.rights);
    }
    bool operator==(const CUserData&) const = default;
};

namespace kv {

// The text a refused command shows for a right bit (bits 0 to 10); null above 10.
const char* RightRefusalText(int bit);

}  // namespace kv
