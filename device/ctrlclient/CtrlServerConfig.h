#pragma once
// The 72-byte connection record of the control server: where the server is, how to reach it,
// the login, and the media server that the server names in its device-list pushes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct CtrlServerConfig {
    static constexpr std::size_t kSize = 72;
    static constexpr std::uint8_t kProtocolTcp = 0;
    static constexpr std::uint8_t kProtocolUdp = 1;

    std::array<char, 20> serverAddress{};  // at most 19 characters
    std::uint16_t serverPort = 0;
    std::uint16_t mediaServerPort = 0;          // written by a device-list push
    std::uint32_t clientId = 0;                 // sent at login
    std::array<char, 20> mediaServerAddress{};  // written by a device-list push
    std::uint32_t mediaServerId = 0;            // written by a device-list push
    std::uint8_t protocol = kProtocolTcp;
    std::array<std::uint8_t, 3> unused53{};
    std::array<char, 8> userName{};  // at most 7 characters
    std::array<char, 8> password{};  // at most 7 characters

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.serverAddress);
        io.Field(b + 20, v.serverPort);
        io.Field(b + 22, v.mediaServerPort);
        io.Field(b + 24, v.clientId);
        io.Field(b + 28, v.mediaServerAddress);
        io.Field(b + 48, v.mediaServerId);
        io.Field(b + 52, v.protocol);
        io.Field(b + 53, v.unused53);
        io.Field(b + 56, v.userName);
        io.Field(b + 64, v.password);
    }
    bool operator==(const CtrlServerConfig&) const = default;

    // Text setters cut to the field (one byte kept for the terminator); null is ignored.
    void SetServerAddress(const char* text);
    void SetMediaServerAddress(const char* text);
    void SetUserName(const char* text);
    void SetPassword(const char* text);
};

namespace kv::ctrl {

std::array<std::uint8_t, CtrlServerConfig::kSize> EncodeServerConfig(const CtrlServerConfig& config);
// Nothing when fewer than 72 bytes are given. Text fields are forced to end in a terminator.
std::optional<CtrlServerConfig> DecodeServerConfig(std::span<const std::uint8_t> bytes);

}  // namespace kv::ctrl
