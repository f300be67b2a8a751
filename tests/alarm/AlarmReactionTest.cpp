/*
 * Tests the alarm planner and the repeat filter. PlanAlarm decides the drop, pop-up, log and sound
 * from the switches and the view state. ChooseAlarmRecord, ChooseLinkRecords and ChooseSnapshot
 * pick plan entries for an alarm, and SensorCheckCanFire must agree with them. AlarmRepeatFilter
 * damps repeats per device, channel and kind. Every table runs under SCOPED_TRACE, so a failure
 * names its case.
 */
#include "alarm/AlarmReaction.h"
#include "alarm/AlarmRepeatFilter.h"

#include <gtest/gtest.h>

namespace {

using kv::alarm::AlarmSwitches;
using kv::alarm::AlarmViewState;
using kv::alarm::ChannelPlanEntry;
using kv::alarm::LinkPlanEntry;
using kv::alarm::PopupAction;

// Fixed, non-zero time fields let eventTime be checked as an exact formatted string; all other
// fields stay zero.
AlarmInfo Alarm(std::uint8_t kind, std::uint8_t channel = 0) {
    AlarmInfo a{};
    a.channel = channel;
    a.kind = kind;
    a.year = 2024;
    a.month = 3;
    a.day = 7;
    a.hour = 9;
    a.minute = 5;
    a.second = 1;
    return a;
}

// Every switch on, with a 4 s sound, so each test turns off only what it checks.
AlarmSwitches AllOn() {
    return {.ignoreAlarms = false,
            .sensorFullWindow = true,
            .logAlarms = true,
            .playSound = true,
            .soundSeconds = 4};
}

TEST(AlarmReactionTest, IgnoredAlarmsAndUnknownDevicesChangeNothing) {
    const AlarmSwitches fresh{};  // a new installation ignores alarms
    auto fx = kv::alarm::PlanAlarm(Alarm(ALARM_KIND_SENSOR), true, fresh, {.channelWindow = 3});
    EXPECT_TRUE(fx.dropped);
    EXPECT_EQ(fx.popup, PopupAction::None);
    EXPECT_FALSE(fx.writeLog);
    EXPECT_EQ(fx.soundMs, 0);

    // With every switch on, a false second argument still drops the alarm with no pop-up and no
    // sound: the device flag is checked ahead of all switches.
    fx = kv::alarm::PlanAlarm(Alarm(ALARM_KIND_SENSOR), false, AllOn(), {.channelWindow = 3});
    EXPECT_TRUE(fx.dropped);
    EXPECT_EQ(fx.popup, PopupAction::None);
    EXPECT_EQ(fx.soundMs, 0);
}

// Kinds 0 and 9 both read "other alarm", so every kind outside 1..3 shares one text. soundMs is
// soundSeconds times 1000: 7 gives 7000.
TEST(AlarmReactionTest, EveryKindGetsItsRowLogAndSound) {
    struct Case {
        std::uint8_t kind;
        const char* text;
    } cases[] = {{1, "video loss"},
                 {2, "sensor alarm"},
                 {3, "motion detection"},
                 {0, "other alarm"},
                 {9, "other alarm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        AlarmSwitches s = AllOn();
        s.soundSeconds = 7;
        const auto fx = kv::alarm::PlanAlarm(Alarm(c.kind), true, s, {.emapEditShowing = true});
        EXPECT_FALSE(fx.dropped);
        EXPECT_STREQ(fx.kindText, c.text);
        EXPECT_EQ(fx.eventTime, "2024-03-07 09:05:01");
        EXPECT_TRUE(fx.emapEvent);
        EXPECT_TRUE(fx.writeLog);
        EXPECT_EQ(fx.soundMs, 7000);
    }
    AlarmSwitches quiet = AllOn();
    quiet.logAlarms = quiet.playSound = false;
    // A zero AlarmInfo formats as all zeros, and with emapEditShowing false no map event is
    // raised.
    const auto fx = kv::alarm::PlanAlarm(AlarmInfo{}, true, quiet, {});
    EXPECT_EQ(fx.eventTime, "0000-00-00 00:00:00");  // a source without a clock
    EXPECT_FALSE(fx.emapEvent);
    EXPECT_FALSE(fx.writeLog);
    EXPECT_EQ(fx.soundMs, 0);
}

// Only the sensor kind (2) pops up. A pop-up already showing or a polling round suppresses the
// pop-up even where Enlarge would apply. The switch off gives KillTimer whether or not the channel
// is shown, and popupWindow is -1 for every action but Enlarge.
TEST(AlarmReactionTest, SensorPopupFollowsSwitchPollingAndShownChannel) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        bool fullWindow;
        AlarmViewState view;
        PopupAction popup;
        int window;
    } cases[] = {
        {"enlarges the shown channel", 2, true, {.channelWindow = 5}, PopupAction::Enlarge, 5},
        {"channel not shown: timer only", 2, true, {.channelWindow = -1}, PopupAction::ArmTimer, -1},
        {"switch off kills the timer", 2, false, {.channelWindow = 5}, PopupAction::KillTimer, -1},
        {"a pop-up already shows",
         2,
         true,
         {.popupShowing = true, .channelWindow = 5},
         PopupAction::None,
         -1},
        {"a polling round runs", 2, true, {.pollingActive = true, .channelWindow = 5}, PopupAction::None, -1},
        {"motion never pops up", 3, true, {.channelWindow = 5}, PopupAction::None, -1},
        {"video loss never pops up", 1, true, {.channelWindow = 5}, PopupAction::None, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlarmSwitches s = AllOn();
        s.sensorFullWindow = c.fullWindow;
        const auto fx = kv::alarm::PlanAlarm(Alarm(c.kind), true, s, c.view);
        EXPECT_EQ(fx.popup, c.popup);
        EXPECT_EQ(fx.popupWindow, c.window);
    }
}

// index is the entry's position in the chain, not its channel: channel 2 is index 1. A sensor
// start has type 8 and a motion start type 4.
TEST(AlarmReactionTest, AlarmRecordTakesTheChannelsEntryWhenArmedAndIdle) {
    // A device planned on channels 0 and 2; channel 2 records on sensor alarms and motion.
    const std::vector<ChannelPlanEntry> chain = {{.channel = 0, .onMotion = true, .sensorMask = 1},
                                                 {.channel = 2, .onMotion = true, .sensorMask = 1}};
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint8_t channel;
        std::vector<ChannelPlanEntry> chain;
        // nullopt stands for "no recording starts".
        std::optional<std::size_t> index;
        int type;
    } cases[] = {
        {"sensor on channel 2 starts the second entry", 2, 2, chain, 1, 8},
        {"motion starts MOT", 3, 2, chain, 1, 4},
        {"video loss records nothing", 1, 2, chain, std::nullopt, 0},
        {"other kinds record nothing", 7, 2, chain, std::nullopt, 0},
        {"no entry for the channel", 2, 1, chain, std::nullopt, 0},
        {"sensor bit off", 2, 0, {{.channel = 0, .onMotion = true, .sensorMask = 2}}, std::nullopt, 0},
        {"motion flag off", 3, 0, {{.channel = 0, .onMotion = false, .sensorMask = 1}}, std::nullopt, 0},
        {"a running recording is left alone",
         2,
         0,
         {{.channel = 0, .sensorMask = 1, .recording = true}},
         std::nullopt,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = kv::alarm::ChooseAlarmRecord(Alarm(c.kind, c.channel), c.chain);
        // ASSERT stops the case here, so the dereference below only runs when both sides hold a
        // value.
        ASSERT_EQ(start.has_value(), c.index.has_value());
        if (!start) continue;
        EXPECT_EQ(start->index, *c.index);
        EXPECT_EQ(start->type, c.type);
    }
}

TEST(AlarmReactionTest, OnlyTheChannelsOwnSensorCheckCanFireAndThePagesRuleAgreesWithTheReaction) {
    // The pages grey what the reaction can never fire: each sensor check alone, on the alarm's
    // channel, starts a recording and a picture exactly when the pages offer it.
    const std::pair<int, bool> cases[] = {{0, false}, {1, true},   {2, false},  {3, false},
                                          {8, false}, {15, false}, {16, false}, {17, false}};
    // Sensors 1..16 map to mask bit sensor-1. Of these only sensor 1 fires, and 0 and 17 lie
    // outside the range.
    for (const auto& [sensor, usable] : cases) {
        SCOPED_TRACE(sensor);
        EXPECT_EQ(kv::alarm::SensorCheckCanFire(sensor), usable);
        // Only sensors 1..16 have a bit in the mask built below.
        if (sensor < 1 || sensor > 16) continue;
        const std::vector<ChannelPlanEntry> chain = {{.channel = 5, .sensorMask = 1u << (sensor - 1)}};
        EXPECT_EQ(kv::alarm::ChooseAlarmRecord(Alarm(ALARM_KIND_SENSOR, 5), chain).has_value(), usable);
        EXPECT_EQ(kv::alarm::ChooseSnapshot(Alarm(ALARM_KIND_SENSOR, 5), chain).has_value(), usable);
    }
    // Stored bits the pages grey neither arm nor block the entry.
    const std::pair<std::uint32_t, bool> masks[] = {{0x8005, true}, {0x8004, false}, {0xFFFE, false}};
    for (const auto& [mask, fires] : masks) {
        const std::vector<ChannelPlanEntry> chain = {{.channel = 5, .sensorMask = mask}};
        EXPECT_EQ(kv::alarm::ChooseAlarmRecord(Alarm(ALARM_KIND_SENSOR, 5), chain).has_value(), fires) << mask;
    }
}

// Entries 0..3 match. Entries 4..8 are disabled, lack a recorder, are already recording, sit on
// another channel or belong to another device, and none of them starts. Trigger 4 takes any of
// kinds 1..3, and triggers 1..3 take their own kind. Kind 5 matches nothing, not even trigger 4.
// Starts come out in list order.
TEST(AlarmReactionTest, LinkagesMatchSourceTriggerAndState) {
    const int dev = 7;
    const std::vector<LinkPlanEntry> links = {
        {.sourceDeviceId = 7, .sourceChannel = 1, .enabled = true, .hasRecorder = true, .trigger = 4},  // any
        {.sourceDeviceId = 7, .sourceChannel = 1, .enabled = true, .hasRecorder = true, .trigger = 1},
        {.sourceDeviceId = 7, .sourceChannel = 1, .enabled = true, .hasRecorder = true, .trigger = 2},
        {.sourceDeviceId = 7, .sourceChannel = 1, .enabled = true, .hasRecorder = true, .trigger = 3},
        {.sourceDeviceId = 7, .sourceChannel = 1, .enabled = false, .hasRecorder = true, .trigger = 4},
        {.sourceDeviceId = 7, .sourceChannel = 1, .enabled = true, .hasRecorder = false, .trigger = 4},
        {.sourceDeviceId = 7,
         .sourceChannel = 1,
         .enabled = true,
         .hasRecorder = true,
         .recording = true,
         .trigger = 4},
        {.sourceDeviceId = 7, .sourceChannel = 0, .enabled = true, .hasRecorder = true, .trigger = 4},
        {.sourceDeviceId = 8, .sourceChannel = 1, .enabled = true, .hasRecorder = true, .trigger = 4},
    };
    struct Case {
        std::uint8_t kind;
        std::vector<std::pair<std::size_t, int>> starts;
    } cases[] = {
        {1, {{0, 8}, {1, 8}}},  // video loss records as "ALM"
        {2, {{0, 8}, {2, 8}}},
        {3, {{0, 4}, {3, 4}}},
        {5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::pair<std::size_t, int>> got;
        for (const auto& s : kv::alarm::ChooseLinkRecords(dev, Alarm(c.kind, 1), links))
            got.emplace_back(s.index, s.type);
        EXPECT_EQ(got, c.starts);
    }
}

// A sensor alarm fires through sensorMask and motion through onMotion, each only on its own
// channel's entry. Crossing them gives nothing, and video loss never takes a snapshot.
TEST(AlarmReactionTest, SnapshotFollowsTheChannelsSwitches) {
    const std::vector<ChannelPlanEntry> chain = {{.channel = 0, .onMotion = false, .sensorMask = 1},
                                                 {.channel = 3, .onMotion = true, .sensorMask = 0}};
    auto snap = kv::alarm::ChooseSnapshot(Alarm(ALARM_KIND_SENSOR, 0), chain);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->index, 0u);
    EXPECT_STREQ(snap->eventText, "alarm capture");
    snap = kv::alarm::ChooseSnapshot(Alarm(ALARM_KIND_MOTION, 3), chain);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->index, 1u);
    EXPECT_STREQ(snap->eventText, "motion detection capture");
    EXPECT_FALSE(kv::alarm::ChooseSnapshot(Alarm(ALARM_KIND_MOTION, 0), chain));
    EXPECT_FALSE(kv::alarm::ChooseSnapshot(Alarm(ALARM_KIND_SENSOR, 3), chain));
    EXPECT_FALSE(kv::alarm::ChooseSnapshot(Alarm(ALARM_KIND_VIDEO_LOSS, 0), chain));
}

}  // namespace

namespace {

// Each step: seconds since the start, device, channel, kind, whether it reacts in full.
struct RepeatStep {
    int atMs;
    int device;
    std::uint8_t channel;
    std::uint8_t kind;
    bool reacts;
};

}  // namespace

// The interval counts from the last reaction, not the last alarm: the damped repeat at 1999 does
// not restart it, so 2000 reacts, and 3999 is measured from 2000.
TEST(AlarmRepeatFilterTest, RepeatsWithinTheIntervalOfTheLastReactionAreDamped) {
    // An interval of 2 s; each key (device, channel, kind) has an interval of its own.
    const RepeatStep steps[] = {
        {0, 1, 5, ALARM_KIND_SENSOR, true},
        {100, 1, 5, ALARM_KIND_SENSOR, false},     // the same alarm again
        {200, 1, 6, ALARM_KIND_SENSOR, true},      // another channel
        {300, 1, 5, ALARM_KIND_MOTION, true},      // another kind
        {400, 2, 5, ALARM_KIND_SENSOR, true},      // another device
        {1999, 1, 5, ALARM_KIND_SENSOR, false},    // just within the interval
        {2000, 1, 5, ALARM_KIND_SENSOR, true},     // the interval is over: it reacts again
        {2100, 1, 6, ALARM_KIND_SENSOR, false},    // channel 6's interval started at 200
        {2300, 1, 6, ALARM_KIND_SENSOR, true},
        {3999, 1, 5, ALARM_KIND_SENSOR, false},    // counted from the reaction at 2000, not from 0
        {4000, 1, 5, ALARM_KIND_SENSOR, true},
    };
    kv::alarm::AlarmRepeatFilter filter;
    // Time points come from a fixed base rather than the current time, so every run sees the same
    // gaps.
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    for (const RepeatStep& s : steps)
        EXPECT_EQ(filter.Reacts(s.device, s.channel, s.kind, start + std::chrono::milliseconds(s.atMs),
                                std::chrono::seconds(2)),
                  s.reacts)
            << "at " << s.atMs << " ms, device " << s.device << " channel " << int(s.channel) << " kind "
            << int(s.kind);
}

TEST(AlarmRepeatFilterTest, AStormReactsOncePerIntervalPerChannel) {
    kv::alarm::AlarmRepeatFilter filter;
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // 3,000 alarms over 20 s on 4 channels, 2 s interval: 10 reactions per channel.
    int reactions = 0;
    // The alarms lie about 6667 µs apart, so each channel sees one every 26.7 ms and reacts near
    // 0, 2, ..., 18 s: 10 per channel, 40 in all. 20'000'000LL keeps the product in 64 bits, since
    // 2999 × 20,000,000 exceeds int.
    for (int i = 0; i < 3000; ++i)
        reactions += filter.Reacts(1, static_cast<std::uint8_t>(i % 4), ALARM_KIND_SENSOR,
                                   start + std::chrono::microseconds(i * 20'000'000LL / 3000), std::chrono::seconds(2));
    EXPECT_EQ(reactions, 40);
    // Many devices over a long time: keys long past their interval are forgotten, and a device
    // seen again after that reacts as new.
    for (int d = 0; d < 20000; ++d)
        EXPECT_TRUE(filter.Reacts(100 + d, 0, ALARM_KIND_MOTION, start + std::chrono::seconds(100 + d),
                                  std::chrono::seconds(2)));
    // 30000 s is far past the 2 s interval since device 1 last reacted near 18 s, so it reacts
    // whether its key was forgotten or kept.
    EXPECT_TRUE(filter.Reacts(1, 0, ALARM_KIND_SENSOR, start + std::chrono::seconds(30000), std::chrono::seconds(2)));
}
