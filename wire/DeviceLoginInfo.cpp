/*
 * Binds the login record to the shared layout encoder and decoder, which follow its Layout list.
 */
#include "wire/DeviceLoginInfo.h"

#include "wire/LayoutCodec.h"

namespace kv {

void EncodeLoginInfo(const _stDeviceLoginInfo& info, std::span<std::uint8_t> out) {
    EncodeLayout(info, out);
}

bool DecodeLoginInfo(std::span<const std::uint8_t> in, _stDeviceLoginInfo& info) {
    return DecodeLayout(in, info);
}

}  // namespace kv
