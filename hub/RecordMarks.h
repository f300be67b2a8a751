#pragma once
// The record marks a channel's window shows: the recordings the device runs on the channel (its
// stored flags), of which only those whose data reaches a file show. The hub's mark refresh and
// the polling rounds both mark windows by it.
#include <array>

#include "hub/IHubView.h"

class CDevice;
class IHubRecording;

namespace kv {

struct RecordMarkState {
    bool running = false;  // the device's flag for a recording of the kind is set
    bool shown = false;    // running, and its data reaches a file
};

// By RecordMarkKind. `recording` null: no recording is known to write nothing.
std::array<RecordMarkState, 3> ChannelRecordMarks(CDevice& device, int channel, IHubRecording* recording);

}  // namespace kv
