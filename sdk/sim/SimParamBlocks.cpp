/*
 * Builds factory parameter blocks. A fixed table gives each known type's size and whether it is
 * kept per channel. Little-endian put helpers write fields into a zero-filled block, and
 * DefaultParamBlock sets a few fields per type from the device's config. Network addresses pass
 * through ParseIPv4 and FormatIPv4 with their octets reversed, and the log-line helpers read
 * blocks back into text.
 */
#include "sdk/sim/SimParamBlocks.h"

#include "sdk/sim/SimEndpoint.h"

#include <cstring>
#include <utility>

namespace kv::sim {

namespace {
struct TypeSize {
    uint16_t type;
    uint16_t size;
    bool perChannel;
};
// A type missing from this table, kParamReset among them, gets size 0 and counts as device-wide.
constexpr TypeSize kSizes[] = {
    {0, 88, false},  {1, 328, false}, {2, 72, true},   {3, 4, true},    {4, 80, true},  {5, 304, true},
    {6, 8, true},    {7, 72, true},   {8, 92, true},   {9, 8, true},    {10, 4, true},  {11, 84, true},
    {13, 204, true}, {14, 25, true},  {15, 200, true}, {16, 516, true}, {28, 12, true}, {29, 112, true},
};

const TypeSize* Find(uint16_t type) {
    for (const auto& t : kSizes)
        if (t.type == type) return &t;
    return nullptr;
}

// The put helpers do no bounds check, so each offset used must lie inside the block that
// DefaultParamBlock sized from the table.
void Put8(std::string& b, size_t off, uint8_t v) {
    b[off] = static_cast<char>(v);
}
// Little-endian: Put16(b, 20, 0x1F90) stores 0x90 then 0x1F.
void Put16(std::string& b, size_t off, uint16_t v) {
    b[off] = static_cast<char>(v & 0xFF);
    b[off + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutText(std::string& b, size_t off, size_t n, const std::string& s) {
    // The copy stops at n-1 bytes, so the field's last byte keeps the block's zero fill: a 20-byte
    // field holds at most 19 characters and always ends in NUL.
    size_t len = std::min(s.size(), n - 1);
    std::memcpy(&b[off], s.data(), len);
}
// A weekly schedule of seven day segments plus the every-day one, all "00:00:00-23:59:59".
void PutAllDay(std::string& b, size_t off, int segments) {
    for (int i = 0; i < segments; ++i) {
        // Each segment takes 8 bytes. Bytes 4-6 get 23, 59 and 59, and the start-time bytes stay
        // zero from the fill.
        size_t o = off + 8 * static_cast<size_t>(i);
        Put8(b, o, 1);
        Put8(b, o + 4, 23);
        Put8(b, o + 5, 59);
        Put8(b, o + 6, 59);
    }
}
uint32_t VersionWord(const std::string& v) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Missing parts stay 0, and each part is cut to its low byte. For example, "1.2" gives
    // 0x01020000.
    std::sscanf(v.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return ((a & 0xFF) << 24) | ((b & 0xFF) << 16) | ((c & 0xFF) << 8) | (d & 0xFF);
}
}  // namespace

size_t ParamBlockSize(uint16_t type) {
    const TypeSize* t = Find(type);
    return t ? t->size : 0;
}

bool ParamPerChannel(uint16_t type) {
    const TypeSize* t = Find(type);
    return t && t->perChannel;
}

void PutNetworkAddress(std::string& b, size_t at, const std::string& dotted) {
    const auto octets = ParseIPv4(dotted);
    // An unparsable address or a block too short for four bytes leaves the block unchanged.
    if (!octets || b.size() < at + 4) return;
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((*octets)[3 - i]);
}

std::string NetworkAddressAt(const std::string& b, size_t at) {
    // A block too short for the address yields an empty string rather than a partial address.
    if (b.size() < at + 4) return {};
    const uint8_t octets[4] = {static_cast<uint8_t>(b[at + 3]), static_cast<uint8_t>(b[at + 2]),
                               static_cast<uint8_t>(b[at + 1]), static_cast<uint8_t>(b[at])};
    return FormatIPv4(octets);
}

std::string NetworkLogLine(const std::string& b) {
    return "network block: address " + NetworkAddressAt(b, 4) + " mask " + NetworkAddressAt(b, 8) +
           " gateway " + NetworkAddressAt(b, 12);
}

std::string DefaultParamBlock(uint16_t type, uint16_t channel, const DeviceConfig& d) {
    // An unknown type gives an empty block. Fields that the cases below do not set stay zero.
    std::string b(ParamBlockSize(type), '\0');
    switch (type) {
        case 0:  // base: identity and counts
            PutText(b, 4, 20, d.serial);
            PutText(b, 24, 24, d.name);
            Put8(b, 48, 1);  // PAL
            Put8(b, 50, static_cast<uint8_t>(d.channels));
            Put8(b, 51, d.audioChannels);
            Put8(b, 52, d.alarmInputs);
            Put8(b, 53, d.alarmOutputs);
            Put32(b, 60, VersionWord(d.version));
            PutText(b, 64, 24, d.model);
            break;
        case 1:  // network: the device's own address and ports
            PutNetworkAddress(b, 4, d.address);
            PutNetworkAddress(b, 8, d.mask);
            PutNetworkAddress(b, 12, d.gateway);
            Put16(b, 20, d.controlPort);
            Put16(b, 22, d.mediaPort);
            Put16(b, 26, d.webPort);
            std::memcpy(&b[28], d.mac.data(), 6);
            PutText(b, 48, 24, d.serial);
            break;
        case 2:  // recording on, all day
            Put8(b, 0, 1);
            Put8(b, 1, 1);
            Put8(b, 2, 1);
            PutAllDay(b, 4, 8);
            Put16(b, 68, 600);
            break;
        case 3:
            Put8(b, 1, d.audioChannels ? 1 : 0);
            Put16(b, 2, 8);
            break;
        case 5:
            Put32(b, 8, 50);
            PutAllDay(b, 240, 8);
            break;
        case 6:
        case 28:
            Put8(b, 0, 8);
            Put8(b, 1, 1);
            Put32(b, 4, 9600);
            // Types 6 and 28 share their first fields; only type 28 has a byte at offset 8,
            // because its block is 12 bytes and type 6's is 8.
            if (type == 28) Put8(b, 8, 1);
            break;
        case 7:
            PutAllDay(b, 8, 8);
            break;
        case kVideoParamType: {  // video: mid colours, channel name, 25 fps CIF
            Put8(b, 0, 128);
            Put8(b, 1, 128);
            Put8(b, 2, 128);
            Put8(b, 3, 128);
            Put32(b, 4, 3);
            char name[16];
            // Channels are zero-based here, so channel 0 is named "CH01" and channel 9 "CH10".
            std::snprintf(name, sizeof name, "CH%02u", static_cast<unsigned>(channel + 1));
            PutText(b, 8, 48, name);
            Put8(b, 68, 25);
            Put8(b, 72, 2);
            Put16(b, 76, 25);
            Put16(b, 78, 1024);
            break;
        }
        case 10:
            // The stored value is the channel number plus one, as in the name above.
            Put8(b, 0, static_cast<uint8_t>(channel + 1));
            break;
        case 11:
            Put16(b, 2, 3);
            PutAllDay(b, 20, 8);
            break;
        case 15:
            Put16(b, 64, 21);
            break;
        case 16:
            Put16(b, 384, 25);
            break;
        case 29:
            Put16(b, 14, 50);
            PutAllDay(b, 16, 8);
            break;
        default:
            break;
    }
    return b;
}

std::string ColourLogLine(uint16_t channel, uint32_t brightness, uint32_t hue, uint32_t saturation,
                          uint32_t contrast) {
    return "colours of channel " + std::to_string(channel) + ": brightness " + std::to_string(brightness) +
           " hue " + std::to_string(hue) + " saturation " + std::to_string(saturation) + " contrast " +
           std::to_string(contrast);
}

std::string ColourLogLine(uint16_t channel, const std::string& videoBlock) {
    // Bytes past the block's end read as 0, so a short or empty block still gives a complete line.
    auto byte = [&](std::size_t at) {
        return at < videoBlock.size() ? static_cast<uint32_t>(static_cast<uint8_t>(videoBlock[at])) : 0u;
    };
    return ColourLogLine(channel, byte(0), byte(1), byte(2), byte(3));
}

}  // namespace kv::sim
