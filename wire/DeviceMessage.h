#pragma once
// Codes of the device messages and the small texts some of them carry.
#include <array>
#include <cstdint>
#include <optional>

enum DeviceMessageCode : std::uint16_t {
    MSG_DEVICE_RECONNECTED = 1,
    MSG_DEVICE_DISCONNECTED = 2,
    MSG_VIDEO_OPENED = 3,
    MSG_VIDEO_DISCONNECTED = 4,
    MSG_DEVICE_NAME = 8,
    MSG_DEVICE_INFO = 9,
    MSG_CHANNEL_COUNT = 10,
    // The channel's live video opened with a track of the camera's left out (its channels were
    // another track's); carries the channel as message 3 does.
    MSG_VIDEO_TRACK_DROPPED = 11,
    MSG_DEVICE_ALARM = 0x403,
};

namespace kv {

// Longest text the application keeps of one message.
constexpr std::uint16_t kMaxMessageText = 512;
// Messages 3, 4, 10 and 11 carry a number as decimal text in a buffer of this size.
constexpr std::uint16_t kNumberTextLength = 4;

// A number (0-999) as the NUL-padded 4-byte decimal text of messages 3, 4 and 10.
std::array<char, kNumberTextLength> NumberText(int value);
// Reads such a text: nothing for a null or empty text, or one that is not a decimal number.
std::optional<int> ParseNumberText(const char* text, std::uint16_t length);

}  // namespace kv
