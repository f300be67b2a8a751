#pragma once
// Secrets kept at rest (the platform account's password in "Platform.ini") are sealed with a
// per-user key (libsodium secretbox, XSalsa20-Poly1305). The key lives in a 0600 file outside
// the program folder, so that copying the program folder or an export does not carry it.
// Sealed text: "DPX1:" followed by Base64 of the nonce and the sealed bytes.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

class SecretBox {
public:
    static constexpr char kPrefix[] = "DPX1:";

    // $XDG_CONFIG_HOME/kelvane/secret.key (~/.config when the variable is not set).
    static std::string DefaultKeyFile();

    // The key is read, or made on first use, from this file.
    explicit SecretBox(std::string keyFile = DefaultKeyFile());

    // The sealed text; empty when no key can be read or made.
    std::string Seal(std::string_view plain);
    // The plain text of a sealed value; nothing when it was sealed with another key, or is
    // damaged, or no key can be read.
    std::optional<std::string> Open(std::string_view sealed);

    // Values in the sealed form start with the prefix; anything else is a plain value.
    static bool IsSealed(std::string_view value);

private:
    bool LoadKey(bool create);

    std::string keyFile_;
    std::array<unsigned char, 32> key_{};
    bool haveKey_ = false;
};

}  // namespace kv
