#pragma once
// Sends a firmware file to a device as the device pages do: a begin request, the file in
// 1000-byte pieces in order, an end request. A zero result at any step ends the upload and
// is reported, and a family that takes no firmware is refused before anything is sent (its
// device answers 1 without doing anything).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "device/CDevice.h"
#include "device/DeviceFactory.h"

namespace kv {

struct FirmwareUploadResult {
    bool ok = false;
    std::size_t bytes = 0;   // bytes the device accepted
    std::size_t pieces = 0;  // pieces the device accepted
    std::string error;       // why it ended, when not ok
};

// The 72-byte firmware request: phase 1 begins an upload, 0 ends it; the name is cut to 63 bytes.
std::array<std::uint8_t, 72> FirmwareRequest(const std::string& name, std::uint8_t phase);

// progress(bytes sent, total) after each accepted piece.
FirmwareUploadResult UploadFirmware(CDevice& device, const std::string& path,
                                    const std::function<void(std::size_t, std::size_t)>& progress = {},
                                    const DeviceFactory& factory = DeviceFactory::Instance());

}  // namespace kv
