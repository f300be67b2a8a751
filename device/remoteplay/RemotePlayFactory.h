#pragma once
// The remote playback engine the family table makes for a device type (the playback dialog's
// engine). Kept beside the engine interface: the table itself does not know the engines.
#include <memory>

#include "device/DeviceFactory.h"
#include "device/remoteplay/CDlgPlayRemoteTime.h"

namespace kv {

// A new engine of the family; null for a type without one or not registered.
inline std::unique_ptr<CDlgPlayRemoteTime> CreateRemotePlay(
    int typeCode, const DeviceFactory& factory = DeviceFactory::Instance()) {
    const DeviceFamily* family = factory.Find(typeCode);
    if (!family || !family->createRemotePlay) return nullptr;
    return family->createRemotePlay();
}

}  // namespace kv
