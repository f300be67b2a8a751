/*
 * Works out the three record marks of a channel from the device's stored recording flags. A
 * running recording shows its mark unless the recording subsystem reports that its data reaches no
 * file. The array is indexed by RecordMarkKind.
 */
#include "hub/RecordMarks.h"

#include "device/CDevice.h"
#include "hub/IHubRecording.h"

namespace kv {

std::array<RecordMarkState, 3> ChannelRecordMarks(CDevice& device, int channel, IHubRecording* recording) {
    const bool running[] = {device.Stored().IsManualRecording(channel) != 0,
                            device.Stored().IsPlanRecording(channel) != 0,
                            device.Stored().IsAlarmRecording(channel) != 0};
    std::array<RecordMarkState, 3> marks;
    // Index k is the RecordMarkKind value: 0 manual, 1 timer, 2 alarm, matching the order of
    // `running`. A kind that is not running keeps running and shown false.
    for (int k = 0; k < 3; ++k) {
        if (!running[k]) continue;
        // A recording still on whose data reaches no file shows no mark.
        const auto kind = static_cast<RecordMarkKind>(k);
        marks[k] = {true, !recording || !recording->WritesNothing(device.GetDeviceId(), channel, kind)};
    }
    return marks;
}

}  // namespace kv
