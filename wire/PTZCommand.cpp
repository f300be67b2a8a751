/*
 * Packs the 4-byte PTZ command into bytes and unpacks it again through the shared layout codec.
 */
#include "wire/PTZCommand.h"

#include "wire/LayoutCodec.h"

namespace kv {

std::array<std::uint8_t, 4> EncodePTZCommand(const _stPTZCommand& cmd) {
    return EncodeToArray(cmd);
}

_stPTZCommand DecodePTZCommand(const std::array<std::uint8_t, 4>& bytes) {
    _stPTZCommand cmd;
    // The bytes at offsets 0 to 3 map to code, param1, param2 and channel.
    DecodeLayout(std::span<const std::uint8_t>(bytes), cmd);
    return cmd;
}

}  // namespace kv
