/*
 * Copies a device information block out of received bytes and reads its two text fields at fixed
 * offsets.
 */
#include "wire/DeviceInfoBlock.h"

#include "platform/Text.h"

std::optional<_stDeviceInfoBlock> _stDeviceInfoBlock::FromBytes(std::span<const std::uint8_t> in) {
    if (in.size() < kSize) return std::nullopt;
    _stDeviceInfoBlock block;
    // Longer input is accepted, but only its first 504 bytes are copied.
    for (std::size_t i = 0; i < kSize; ++i)
        block.bytes[i] = in[i];
    return block;
}

std::string _stDeviceInfoBlock::DevNumText() const {
    return kv::FieldToString(reinterpret_cast<const char*>(bytes.data() + kDevNumOffset), kDevNumMax);
}

std::string _stDeviceInfoBlock::VersionText() const {
    return kv::FieldToString(reinterpret_cast<const char*>(bytes.data() + kVersionOffset), kVersionMax);
}
