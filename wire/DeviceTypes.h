#pragma once
// Small types shared by every device family: callback signatures, window surfaces, rectangles,
// vendor type codes and connection states.
#include <cstdint>

namespace kv {

// A window handle of the device interface: a surface id of the media layer, 0 = no window.
using SurfaceId = std::uint32_t;

// The digital-zoom rectangle of a picture, in source pixels.
struct DeviceRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const DeviceRect&) const = default;
};

}  // namespace kv

// Device message callback: (device id, code, text, text length, user) -> int.
using DeviceMessageFunc = int (*)(std::uint32_t deviceId, std::uint16_t code, const char* text,
                                  std::uint16_t length, void* user);
// Stream data callback: (device id, channel, kind, kind2, packet, packet length, user).
using DeviceDataFunc = void (*)(std::uint32_t deviceId, std::uint8_t channel, std::uint32_t kind,
                                std::uint32_t kind2, std::uint8_t* packet, std::uint32_t length, void* user);

// Vendor type codes of the device families.
enum DeviceTypeCode : int {
    DEVICE_TYPE_NONE = 0,
    DEVICE_TYPE_KLY = 1,
    DEVICE_TYPE_LANGCHI = 2,
    DEVICE_TYPE_I8 = 3,
    DEVICE_TYPE_KLYPLT = 4,
    DEVICE_TYPE_XIONGMAI = 5,
    DEVICE_TYPE_HIK = 6,
    DEVICE_TYPE_QV = 10,
    DEVICE_TYPE_JS = 11,
};

// Connection status of a device (record byte 2648).
enum DeviceStatus : int {
    DEVICE_STATUS_NEVER_CONNECTED = 0,
    DEVICE_STATUS_OFFLINE = 3,
    DEVICE_STATUS_ONLINE = 4,
    DEVICE_STATUS_USER_DISCONNECTED = 5,
};
