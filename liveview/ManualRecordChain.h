#pragma once
// Manual recordings by channel in the hub's manual-recording store: a map from device id to a
// chain of entries, each with its channel's writer. Starting files a new entry at the end of
// the device's chain and starts its writer; stopping takes the first entry of that channel out
// and stops its writer. Both hold the store's lock for the whole change, as the stream callback
// writes into the chains under the same lock.
#include <string>

#include "shell/jobs/RecorderJob.h"
#include "shell/stores/PlanRecords.h"
#include "shell/stores/PlanStore.h"

class CDevice;

namespace kv {

// The record type code of manual recordings ("MAN").
constexpr int kManualRecordType = 1;

// Sets the device's manual-recording flag for the channel, then files and starts a writer made
// by `factory` (none when it makes none: the flag stays set, as when the writer cannot be made).
void StartManualRecord(DevicePlanStore<_stDeviceRecordInfo>& store, const RecorderFactory& factory,
                       CDevice& device, int channel);
// Clears the flag, then stops and removes the channel's first entry; false when there was none.
bool StopManualRecord(DevicePlanStore<_stDeviceRecordInfo>& store, CDevice& device, int channel);

}  // namespace kv
