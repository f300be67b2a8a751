#pragma once
// The alarm reaction as pure rules: what a device alarm does, given the alarm switches of the
// system parameters, what the view shows and the three alarm plans. The view carries the
// effects out on the GUI thread (starting writers, timers, the pop-up, the sound); each plan
// choice is made under that plan's lock by the caller.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/AlarmInfo.h"

namespace kv::alarm {

// Record type codes of the recordings an alarm starts.
inline constexpr int kRecordTypeMotion = 4;  // "MOT"
inline constexpr int kRecordTypeAlarm = 8;   // "ALM"

// The alarm switches of the system parameters.
struct AlarmSwitches {
    bool ignoreAlarms = true;
    bool sensorFullWindow = false;
    bool logAlarms = false;
    bool playSound = false;
    int soundSeconds = 4;
};

// What the view shows when the alarm arrives.
struct AlarmViewState {
    bool popupShowing = false;
    bool pollingActive = false;
    int channelWindow = -1;  // the grid window showing the alarm's channel, -1 none
    bool emapEditShowing = false;
};

enum class PopupAction {
    None,       // not a sensor alarm, or one that leaves the pop-up as it is
    KillTimer,  // the full-window switch is off
    ArmTimer,   // the timer starts even though the channel is not on screen
    Enlarge,    // the timer starts and `popupWindow` fills the grid
};

// What the alarm does apart from the plans.
struct AlarmEffects {
    bool dropped = true;        // ignored alarms and unknown devices change nothing
    std::string eventTime;      // "YYYY-MM-DD hh:mm:ss" of the alarm's own time fields
    const char* kindText = "";  // untranslated event text of the kind
    PopupAction popup = PopupAction::None;
    int popupWindow = -1;
    bool emapEvent = false;
    bool writeLog = false;
    int soundMs = 0;  // > 0: the sound (re)starts its countdown with this time
};

AlarmEffects PlanAlarm(const AlarmInfo& alarm, bool deviceKnown, const AlarmSwitches& switches,
                       const AlarmViewState& view);

// "%04d-%02d-%02d %02d:%02d:%02d" of the alarm's time fields (zeros when the source has none).
std::string AlarmTimeText(const AlarmInfo& alarm);
const char* AlarmKindText(std::uint8_t kind);

// The bits of a plan entry's sensor mask that a sensor alarm can fire. A device's alarm names
// only its own channel, so of the sixteen sensor inputs a plan offers only sensor 1 (bit 0, the
// channel's own input) ever arms the entry; the other bits are kept as stored.
inline constexpr std::uint32_t kFiringSensorBits = 1u;

// Whether the plan pages' check of sensor `sensor` (1 to 16) can fire.
constexpr bool SensorCheckCanFire(int sensor) {
    return sensor >= 1 && sensor <= 32 && ((kFiringSensorBits >> (sensor - 1)) & 1u) != 0;
}

// One entry of a device's alarm recording or snapshot chain, as the choice needs it.
struct ChannelPlanEntry {
    std::uint8_t channel = 0;
    bool onMotion = false;
    std::uint32_t sensorMask = 0;  // kFiringSensorBits: on sensor alarms
    bool recording = false;        // snapshot entries: unused
};

// One linkage entry.
struct LinkPlanEntry {
    std::uint32_t sourceDeviceId = 0;
    std::uint32_t sourceChannel = 0;
    bool enabled = false;
    bool hasRecorder = false;
    bool recording = false;
    std::uint32_t trigger = 0;  // 1 video loss, 2 sensor, 3 motion, 4 any of them
};

struct RecordStart {
    std::size_t index = 0;  // into the entries given
    int type = 0;
};

// The alarm recording to start: the entry of the alarm's channel, when its switch for the kind
// is on and it does not record yet (a running alarm recording is neither restarted nor extended).
std::optional<RecordStart> ChooseAlarmRecord(const AlarmInfo& alarm, std::span<const ChannelPlanEntry> chain);
// Every linkage recording the alarm starts, in the order of the list.
std::vector<RecordStart> ChooseLinkRecords(int deviceId, const AlarmInfo& alarm,
                                           std::span<const LinkPlanEntry> links);

struct SnapshotChoice {
    std::size_t index = 0;
    const char* eventText = "";  // untranslated: "alarm capture" or "motion detection capture"
};
std::optional<SnapshotChoice> ChooseSnapshot(const AlarmInfo& alarm, std::span<const ChannelPlanEntry> chain);

}  // namespace kv::alarm
