#pragma once
// Whether the program can record a device's channels itself. A recording (and the pre-record
// ring) is made of the packets the family hands to the data callback; a family whose library
// draws and keeps the stream hands none, and a recording started on it would stay empty. Every
// place that starts a local recording (the live view's record commands, the record plans, the
// alarm and linkage recordings) asks here first and refuses with the text below.
#include <string>

#include "device/CDevice.h"
#include "device/DeviceFactory.h"

namespace kv {

// The refusal, a key of the language table.
inline constexpr const char* kNoLocalRecordingText = "Local recording is not supported for this device";

// False when the device's family is registered without kCapStreamPackets.
bool CanRecordLocally(const CDevice& device, const DeviceFactory& families = DeviceFactory::Instance());

// The event list's row for a refused recording of `channel` (0-based): the channel named as
// every channel's row names it, then `refusal` (the text above, translated).
std::string RefusedRecordingRow(const CDevice& device, int channel, const std::string& refusal);

}  // namespace kv
