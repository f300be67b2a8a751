#pragma once
// IPv4 addresses as the parameter blocks hold them: a little-endian u32 whose most significant
// byte is the first octet (the address control's form), so 192.168.1.10 is the bytes
// 0A 01 A8 C0. Every page, tool and record that shows or writes such an address goes through
// here, so the text and the bytes can never disagree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

// "a.b.c.d" with the most significant byte first.
std::string Ipv4Text(std::uint32_t value);
// Four decimal numbers 0-255 joined by dots, no blanks, no leading zeros; nullopt otherwise.
std::optional<std::uint32_t> ParseIpv4Text(std::string_view text);
// A mask whose one bits all stand before its zero bits (0.0.0.0 and 255.255.255.255 included).
bool IsContiguousMask(std::uint32_t mask);

// The address at `offset` of a block (4 bytes); 0 when the block is too short.
std::uint32_t BlockIpv4(std::span<const std::uint8_t> block, std::size_t offset);
// Writes it there; false when the block is too short.
bool PutBlockIpv4(std::span<std::uint8_t> block, std::size_t offset, std::uint32_t value);

}  // namespace kv
