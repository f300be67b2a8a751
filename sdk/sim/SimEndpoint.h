#pragma once
// Where the stand-in libraries find the simulator's LAN-search listener: the environment
// variable KV_DEVSIM_SEARCH ("address:port"), else the port of the shipped world on
// 127.0.0.1. Devices themselves are reached at the address and ports of their records.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kv::sim {

inline constexpr const char* kSearchEnv = "KV_DEVSIM_SEARCH";
inline constexpr uint16_t kDefaultSearchPort = 37700;

// "a.b.c.d", each part 0-255, first octet first; nullopt for anything else.
std::optional<std::array<uint8_t, 4>> ParseIPv4(const std::string& text);
std::string FormatIPv4(const uint8_t octets[4]);

struct SimEndpoint {
    std::string address;
    uint16_t port = 0;

    // "127.0.0.11:5000"; nullopt for anything else, or for an address off this machine.
    static std::optional<SimEndpoint> Parse(const std::string& text);
    static SimEndpoint Search();
};

}  // namespace kv::sim
