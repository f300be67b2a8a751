/*
 * Turns one device alarm into decisions and changes no state. PlanAlarm derives the pop-up, e-map,
 * log and sound effects from the switches and the view state. ChooseAlarmRecord, ChooseLinkRecords
 * and ChooseSnapshot each pick plan entries by index. The record and snapshot choices share
 * ArmedEntry, so both look only at the first chain entry of the alarm's channel. Returned indices
 * point into the span the caller passed, so they hold only while that plan is unchanged.
 */
#include "alarm/AlarmReaction.h"

#include <cstdio>

namespace kv::alarm {

namespace {

// The entry of the alarm's channel whose switch for the kind is on.
std::optional<std::size_t> ArmedEntry(const AlarmInfo& alarm, std::span<const ChannelPlanEntry> chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const ChannelPlanEntry& e = chain[i];
        if (e.channel != alarm.channel) continue;
        // Only the first entry of the channel counts, as the chain is walked to it.
        if (alarm.kind == ALARM_KIND_SENSOR && (e.sensorMask & kFiringSensorBits)) return i;
        if (alarm.kind == ALARM_KIND_MOTION && e.onMotion) return i;
        // An entry of the channel whose switch for this kind is off ends the search, so a later
        // entry of the same channel is never considered; video-loss alarms always end here.
        return std::nullopt;
    }
    return std::nullopt;
}

bool TriggerMatches(std::uint32_t trigger, std::uint8_t kind) {
    if (kind < ALARM_KIND_VIDEO_LOSS || kind > ALARM_KIND_MOTION) return false;
    // Trigger 4 accepts any of the three kinds; a kind outside them matches nothing, not even
    // trigger 4.
    return trigger == kind || trigger == 4;
}

}  // namespace

std::string AlarmTimeText(const AlarmInfo& a) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", a.year, a.month, a.day, a.hour,
                  a.minute, a.second);
    return text;
}

const char* AlarmKindText(std::uint8_t kind) {
    switch (kind) {
        case ALARM_KIND_VIDEO_LOSS:
            return "video loss";
        case ALARM_KIND_SENSOR:
            return "sensor alarm";
        case ALARM_KIND_MOTION:
            return "motion detection";
        default:
            return "other alarm";
    }
}

AlarmEffects PlanAlarm(const AlarmInfo& alarm, bool deviceKnown, const AlarmSwitches& switches,
                       const AlarmViewState& view) {
    AlarmEffects fx;
    // The early return leaves dropped true and every other effect at its default.
    if (switches.ignoreAlarms || !deviceKnown) return fx;
    fx.dropped = false;
    fx.eventTime = AlarmTimeText(alarm);
    fx.kindText = AlarmKindText(alarm.kind);
    if (alarm.kind == ALARM_KIND_SENSOR) {
        if (!switches.sensorFullWindow) {
            fx.popup = PopupAction::KillTimer;
        } else if (!view.popupShowing && !view.pollingActive) {
            fx.popup = view.channelWindow >= 0 ? PopupAction::Enlarge : PopupAction::ArmTimer;
            fx.popupWindow = view.channelWindow;
        }
    }
    fx.emapEvent = view.emapEditShowing;
    fx.writeLog = switches.logAlarms;
    // Example: soundSeconds 4 gives soundMs 4000; with playSound off, soundMs stays 0.
    if (switches.playSound) fx.soundMs = switches.soundSeconds * 1000;
    return fx;
}

std::optional<RecordStart> ChooseAlarmRecord(const AlarmInfo& alarm,
                                             std::span<const ChannelPlanEntry> chain) {
    const std::optional<std::size_t> i = ArmedEntry(alarm, chain);
    if (!i || chain[*i].recording) return std::nullopt;
    return RecordStart{*i, alarm.kind == ALARM_KIND_MOTION ? kRecordTypeMotion : kRecordTypeAlarm};
}

std::vector<RecordStart> ChooseLinkRecords(int deviceId, const AlarmInfo& alarm,
                                           std::span<const LinkPlanEntry> links) {
    std::vector<RecordStart> starts;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const LinkPlanEntry& e = links[i];
        if (e.sourceDeviceId != static_cast<std::uint32_t>(deviceId) || e.sourceChannel != alarm.channel)
            continue;
        if (!e.enabled || !e.hasRecorder || e.recording || !TriggerMatches(e.trigger, alarm.kind)) continue;
        // Index i counts every entry of links, skipped ones included, so it addresses the caller's
        // list directly.
        starts.push_back({i, alarm.kind == ALARM_KIND_MOTION ? kRecordTypeMotion : kRecordTypeAlarm});
    }
    return starts;
}

std::optional<SnapshotChoice> ChooseSnapshot(const AlarmInfo& alarm,
                                             std::span<const ChannelPlanEntry> chain) {
    const std::optional<std::size_t> i = ArmedEntry(alarm, chain);
    if (!i) return std::nullopt;
    // Unlike ChooseAlarmRecord, this does not check the entry's recording flag.
    return SnapshotChoice{*i, alarm.kind == ALARM_KIND_MOTION ? "motion detection capture" : "alarm capture"};
}

}  // namespace kv::alarm
