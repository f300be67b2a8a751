/*
 * Converts addresses between dotted text and the u32 form, tests masks for contiguity, and reads
 * or writes an address at a block offset as four little-endian bytes.
 */
#include "wire/Ipv4Address.h"

#include <cstdio>

namespace kv {

std::string Ipv4Text(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (value >> 24) & 0xFFu, (value >> 16) & 0xFFu,
                  (value >> 8) & 0xFFu, value & 0xFFu);
    return text;
}

std::optional<std::uint32_t> ParseIpv4Text(std::string_view text) {
    std::uint32_t value = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        unsigned octet = 0;
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            octet = octet * 10 + static_cast<unsigned>(text[at++] - '0');
        const std::size_t digits = at - start;
        if (digits == 0 || octet > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        value = (value << 8) | octet;
    }
    if (at != text.size()) return std::nullopt;
    return value;
}

bool IsContiguousMask(std::uint32_t mask) {
    // For 0xFFFFFF00 the host bits are 0xFF, and 0xFF & 0x100 is 0. For 0xFF00FF00 the result is
    // 0x00FF0000, so it fails. Mask 0 wraps hosts + 1 to 0 and passes.
    const std::uint32_t hosts = ~mask;
    return (hosts & (hosts + 1)) == 0;
}

std::uint32_t BlockIpv4(std::span<const std::uint8_t> block, std::size_t offset) {
    // Written as size minus offset so that a huge offset cannot overflow.
    if (offset > block.size() || block.size() - offset < 4) return 0;
    return std::uint32_t{block[offset]} | std::uint32_t{block[offset + 1]} << 8 |
           std::uint32_t{block[offset + 2]} << 16 | std::uint32_t{block[offset + 3]} << 24;
}

bool PutBlockIpv4(std::span<std::uint8_t> block, std::size_t offset, std::uint32_t value) {
    if (offset > block.size() || block.size() - offset < 4) return false;
    for (int i = 0; i < 4; ++i)
        block[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return true;
}

}  // namespace kv
