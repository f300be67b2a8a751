#pragma once
// Manual recordings by channel in the hub's manual-recording store: a map from device id to a
// chain of entries, each with its channel's writer. Starting files a new entry at the end of
// the device's chain and starts its writer; stopping takes the first entry of that channel out
// and stops its writer. Both hold the store's lock for the whole change, as the stream callback
// writes into the chains under the same lock.
#include <string>

#include "hub/jobs/RecorderJob.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"

class CDevice;

namespace kv {

// The record type code of manual recordings ("MAN").
constexpr int kManualRecordType = 1;

// What the operator is told when no record drive can take a recording (message box, "tips"),
// and when a running recording loses its drive (sliding notice).
constexpr const char* kNoRecordDriveText = "no record drive can take the recording";
constexpr const char* kRecordDriveLostText = "recording stopped: its record drive is lost";
constexpr const char* kRecordDataLostText = "recording data is lost: no record drive takes it";

// Sets the device's manual-recording flag for the channel, then files and starts a writer made
// by `factory` (none when it makes none: the flag stays set). False, with nothing changed, when
// the writer finds no record drive that could take its files.
bool StartManualRecord(DevicePlanStore<_stDeviceRecordInfo>& store, const RecorderFactory& factory,
                       CDevice& device, int channel);
// What a manual recording opens before it starts: the channel's sound when recordings carry
// sound, and the main stream without a window beside a sub stream that one of the maker's own
// devices shows on the LAN, so that the recording gets the main stream. Both stay open after
// the recording.
void OpenManualRecordStreams(CDevice& device, int channel, bool withSound);
// Whether the channel's running manual recording by `writer` waits for room on a record drive
// that is there (full of other data, or until the recycler makes room): such a recording goes
// on by itself once a file takes its data again. False when its drives are gone.
bool ManualRecordWaitsForRoom(DevicePlanStore<_stDeviceRecordInfo>& store, CDevice& device, int channel,
                              const void* writer);
// Clears the flag, then stops and removes the channel's first entry (the one of `writer` when
// given); false when there was none.
bool StopManualRecord(DevicePlanStore<_stDeviceRecordInfo>& store, CDevice& device, int channel,
                      const void* writer = nullptr);

}  // namespace kv
