#pragma once
// Recordings of 16 channels of one device for Player's tests and its screenshot tool: real
// H.264 pictures (a moving square) written as recording files on drive D of a home and listed
// in its record index, as the main program leaves them.
#include <cstdint>
#include <string>
#include <vector>

#include "record/CRecordDatabase.h"
#include "record/RecordDrives.h"

namespace kvtest {

// Writes one file of `seconds` from `start` per channel 1..16 of device "Gate" under the
// folder that `drives` maps D to, and a row each into `index`. The native paths, channel order.
std::vector<std::string> WriteSixteenChannels(const kv::RecordDrives& drives, CRecordDatabase& index,
                                              std::int64_t start, int seconds);

}  // namespace kvtest
