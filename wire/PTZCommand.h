#pragma once
// The 4-byte PTZ command that the live view, the PTZ panels, the cruise thread and the serial
// keyboard send to a device.
#include <array>
#include <cstddef>
#include <cstdint>

enum PTZCommandCode : std::uint8_t {
    PTZ_STOP = 0,
    PTZ_UP = 1,
    PTZ_DOWN = 2,
    PTZ_LEFT = 3,
    PTZ_UP_LEFT = 4,
    PTZ_DOWN_LEFT = 5,
    PTZ_RIGHT = 6,
    PTZ_UP_RIGHT = 7,
    PTZ_DOWN_RIGHT = 8,
    PTZ_AUTO = 9,
    PTZ_SET_PRESET = 10,
    PTZ_CLEAR_PRESET = 11,
    PTZ_CALL_PRESET = 12,
    PTZ_PATTERN_START = 13,
    PTZ_PATTERN_STOP = 14,
    PTZ_PATTERN_RUN = 15,
    PTZ_CALL_PRESET_33 = 19,
    PTZ_PATTERN = 21,
    PTZ_IRIS_OPEN = 22,
    PTZ_IRIS_CLOSE = 23,
    PTZ_ZOOM_IN = 24,
    PTZ_ZOOM_OUT = 25,
    PTZ_FOCUS_NEAR = 26,
    PTZ_FOCUS_FAR = 27,
    PTZ_AUX_ON = 28,
    PTZ_AUX_OFF = 29,
    PTZ_CODE_LAST = 29,
};

struct _stPTZCommand {
    static constexpr std::size_t kSize = 4;

    std::uint8_t code = PTZ_STOP;
    std::uint8_t param1 = 0;  // pan speed, or the 1-based preset number
    std::uint8_t param2 = 0;  // tilt speed, the preset number, or the pattern / output number
    std::uint8_t channel = 0;

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.code);
        io.Field(b + 1, v.param1);
        io.Field(b + 2, v.param2);
        io.Field(b + 3, v.channel);
    }

    // Presets carry their 1-based number in both parameters.
    static _stPTZCommand Preset(std::uint8_t code, std::uint8_t preset, std::uint8_t channel) {
        return {code, preset, preset, channel};
    }
    bool operator==(const _stPTZCommand&) const = default;
};

namespace kv {

// Codes 16-18 and 20 are never sent; anything above 29 is unknown.
constexpr bool IsSentPtzCode(std::uint8_t code) {
    return code <= PTZ_CODE_LAST && !(code >= 16 && code <= 18) && code != 20;
}

std::array<std::uint8_t, 4> EncodePTZCommand(const _stPTZCommand& cmd);
_stPTZCommand DecodePTZCommand(const std::array<std::uint8_t, 4>& bytes);

}  // namespace kv
