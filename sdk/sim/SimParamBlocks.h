#pragma once
// Parameter blocks as the simulated devices keep them: opaque bytes per type and channel,
// with the sizes the devices exchange and plausible factory values in the fields a
// settings page shows first. The device layer owns the field codecs; the simulator only
// stores and returns what it was given.
#include "sdk/sim/SimWorld.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::sim {

inline constexpr uint16_t kParamReset = 12;
// The video block: its first four bytes are the picture's brightness, hue, saturation and
// contrast.
inline constexpr uint16_t kVideoParamType = 8;

// Size of the block of a type; 0 for an unknown type and for the reset type (no block).
size_t ParamBlockSize(uint16_t type);
// True when the type's channel argument selects a block (false: one block per device).
bool ParamPerChannel(uint16_t type);
// The factory block of a type for one channel of a device.
std::string DefaultParamBlock(uint16_t type, uint16_t channel, const DeviceConfig& device);

// The network block's addresses (IP at 4, mask at 8, gateway at 12) are little-endian u32 values
// whose most significant byte is the first octet: 192.168.1.10 is the bytes 0A 01 A8 C0.
void PutNetworkAddress(std::string& block, size_t at, const std::string& dotted);
std::string NetworkAddressAt(const std::string& block, size_t at);
// The device log's line for a network block written: "network block: address A mask M gateway G".
std::string NetworkLogLine(const std::string& block);

// The device log's line for picture colours written to a channel: "colours of channel C:
// brightness B hue H saturation S contrast T" (from a video block's first four bytes, or from
// a camera's own colour block).
std::string ColourLogLine(uint16_t channel, uint32_t brightness, uint32_t hue, uint32_t saturation,
                          uint32_t contrast);
std::string ColourLogLine(uint16_t channel, const std::string& videoBlock);

}  // namespace kv::sim
