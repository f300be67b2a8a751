/*
 * Holds the text setters and the byte codec of the control server's connection record. Decoding
 * re-terminates every text field, so later string reads stay inside their arrays.
 */
#include "device/ctrlclient/CtrlServerConfig.h"

#include <cstring>

#include "wire/LayoutCodec.h"

namespace {

template <std::size_t N>
void CopyText(std::array<char, N>& field, const char* text) {
    // A null text leaves the field as it was; otherwise the whole field is cleared first, so a
    // shorter new value leaves no tail of the old one.
    if (!text) return;
    field.fill(0);
    // A 25-character address copied into the 20-byte field keeps its first 19 characters, and byte
    // 19 stays 0.
    const std::size_t n = strnlen(text, N - 1);
    std::memcpy(field.data(), text, n);
}

template <std::size_t N>
void Terminate(std::array<char, N>& field) {
    field[N - 1] = 0;
}

}  // namespace

void CtrlServerConfig::SetServerAddress(const char* text) {
    CopyText(serverAddress, text);
}
void CtrlServerConfig::SetMediaServerAddress(const char* text) {
    CopyText(mediaServerAddress, text);
}
void CtrlServerConfig::SetUserName(const char* text) {
    CopyText(userName, text);
}
void CtrlServerConfig::SetPassword(const char* text) {
    CopyText(password, text);
}

namespace kv::ctrl {

std::array<std::uint8_t, CtrlServerConfig::kSize> EncodeServerConfig(const CtrlServerConfig& config) {
    return EncodeToArray(config);
}

std::optional<CtrlServerConfig> DecodeServerConfig(std::span<const std::uint8_t> bytes) {
    CtrlServerConfig config;
    if (!DecodeLayout(bytes, config)) return std::nullopt;
    // Stored bytes may fill a text field without a NUL; the last byte is set to 0 regardless.
    Terminate(config.serverAddress);
    Terminate(config.mediaServerAddress);
    Terminate(config.userName);
    Terminate(config.password);
    return config;
}

}  // namespace kv::ctrl
