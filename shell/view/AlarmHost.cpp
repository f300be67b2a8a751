/*
 * Turns device alarms into the view's reactions on the GUI thread. React asks PlanAlarm what to
 * do, lets the repeat filter decide whether this alarm reacts fully, then drives the popup window,
 * the event list, the emap, alarm and linkage recordings, snapshots, the day log and the alarm
 * sound. Work that waits on a device (log writes, pictures, clearing outputs) is posted to that
 * device's command queue. Plan stores are read and their recorders started under the store's own
 * mutex. Wave files are read on the host's worker and handed back to the GUI, where a generation
 * counter keeps only the newest.
 */
#include "shell/view/AlarmHost.h"

#include <QPointer>
#include <algorithm>
#include <ctime>
#include <vector>

#include "alarm/AlarmReaction.h"
#include "alarmui/CEventDialog.h"
#include "alarm/IEmapEvents.h"
#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "device/LocalRecording.h"
#include "hub/COrvikHub.h"
#include "liveview/CPreviewDialog.h"
#include "platform/AppPaths.h"
#include "platform/GuiDispatcher.h"
#include "platform/TextHelpers.h"
#include "platform/WorkerJobs.h"
#include "program/DebugLog.h"
#include "record/RecordDrives.h"
#include "shell/view/COrvikView.h"
#include "shell/view/HubReports.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/PanelRegistry.h"
#include "shell/view/ViewTimers.h"
#include "skinlib/CLanguageCfg.h"

using namespace kv::alarm;

namespace {

// Snapshot commands of one channel replace each other while they wait, so that an alarm storm
// on a stalled device queues one per channel; PTZ commands use the channel numbers as kinds.
constexpr int kSnapshotCommandKind = 0x10000;

// Wall-clock seconds since 1970 from the hub's clock; used as a recording's start time and for the
// snapshot row's time.
std::int64_t WallSeconds(COrvikHub& hub) {
    return std::chrono::duration_cast<std::chrono::seconds>(hub.GetClock().WallNow().time_since_epoch())
        .count();
}

// Flattens a plan chain into the plain entries the Choose functions read. Output index equals
// chain index, which the callers rely on when they index the chain with the chosen index. Reads
// recorder state, so the caller holds the store's mutex.
template <class Store>
std::vector<ChannelPlanEntry> ChannelEntries(const std::vector<typename Store::Entry>& chain) {
    std::vector<ChannelPlanEntry> out;
    out.reserve(chain.size());
    for (const auto& e : chain)
        out.push_back({e.record.channel, e.record.onMotion != 0, e.record.sensorMask,
                       e.recorder && e.recorder->IsStarted()});
    return out;
}

}  // namespace

// The wave worker is created before SetSoundOutput, because a player reload may post a wave load
// to it.
AlarmHost::AlarmHost(COrvikView& view, std::unique_ptr<IAlarmSoundOutput> sound)
    : view_(view), waveJobs_(std::make_unique<kv::WorkerJobs>("alarm-wave", 1, std::chrono::milliseconds(1000))) {
    SetSoundOutput(std::move(sound));
}

// sound_ is always set here, since the constructor installs a player.
AlarmHost::~AlarmHost() {
    sound_->Stop();
}

// The old player is stopped before it is replaced. A new player holds no wave, so the current
// wave_ is loaded again; that load is asynchronous, and the new player stays silent until
// InstallWave runs.
void AlarmHost::SetSoundOutput(std::unique_ptr<IAlarmSoundOutput> sound) {
    if (sound_) sound_->Stop();
    sound_ = std::make_unique<CWavePlayer>(std::move(sound));
    sound_->Init();
    if (!wave_.empty()) LoadWave(wave_);
}

// The device guard is held for the whole reaction, so the name, number and window read from it
// stay consistent. A device that is not found still reaches PlanAlarm, with found=false.
void AlarmHost::React(int deviceId, const AlarmInfo& alarm) {
    COrvikHub& hub = view_.Hub();
    const _stSysParam& p = hub.SysParam();
    const AlarmSwitches switches{.ignoreAlarms = p.ignoreAlarms != 0,
                                 .sensorFullWindow = p.sensorAlarmFullWindow != 0,
                                 .logAlarms = p.logAlarms != 0,
                                 .playSound = p.playAlarmSound != 0,
                                 .soundSeconds = p.alarmSoundSeconds};
    std::string name, devNum;
    int window = -1;
    {
        const CDevice::CallbackGuard device = hub.Lookup().FindDeviceGuarded(deviceId);
        if (device) {
            name = device->Stored().GetName();
            devNum = device->GetDevNumId();
            window = hub.Lookup().ChannelWindow(device.get(), alarm.channel);
        }
        const AlarmViewState state{.popupShowing = windowEnlarged_,
                                   .pollingActive = hub.PollingRunning(),
                                   .channelWindow = window,
                                   .emapEditShowing = view_.Panels().EmapEditActive()};
        const AlarmEffects fx = PlanAlarm(alarm, static_cast<bool>(device), switches, state);
        if (fx.dropped) return;
        // A repeat within the interval is listed and logged, and nothing more.
        const bool reacts =
            repeats_.Reacts(deviceId, alarm.channel, alarm.kind, hub.GetClock().SteadyNow(),
                            std::chrono::seconds(std::clamp<int>(p.repeatAlarmSeconds, 1, 3600)));

        // A repeat maps to None, so the popup and its timer are left as they are. The event row,
        // the emap event and the log below still happen.
        switch (reacts ? fx.popup : PopupAction::None) {
            case PopupAction::KillTimer:
                view_.Timers().Kill(COrvikView::kTimerAlarmWindow);
                break;
            case PopupAction::Enlarge:
                windowEnlarged_ = true;
                if (CPreviewDialog* grid = view_.Live().LiveGridWindow())
                    grid->Grid().ShowAlarmWindow(fx.popupWindow);
                view_.SetSelectedWindow(fx.popupWindow);
                // An enlarged window also arms the popup timer, so it shrinks back after popupMs_.
                [[fallthrough]];
            case PopupAction::ArmTimer:
                view_.Timers().Set(COrvikView::kTimerAlarmWindow, popupMs_);
                break;
            case PopupAction::None:
                break;
        }
        if (events_)
            events_->AddEvent(fx.eventTime,
                              ChannelEventText(name, alarm.channel, ConvertString(fx.kindText)));
        if (fx.emapEvent && emap_) emap_->AddEvent(name, devNum, deviceId, alarm.channel, alarm.kind);
        if (reacts) {
            StartAlarmRecord(deviceId, alarm, fx.eventTime);
            StartLinkageRecords(deviceId, alarm, fx.eventTime);
            TakeSnapshot(deviceId, alarm);
        }
        // The lambda returns 0 through the comma operator after writing. It captures hub by
        // reference, so the hub must outlive the device's command queue.
        if (fx.writeLog) {
            // The day file is written off the GUI thread, in order with the device's commands.
            hub.Commands().Post(
                deviceId, [&hub, deviceId, alarm](CDevice&) { return hub.DailyLog().WriteAlarmLog(deviceId, alarm), 0; },
                {});
        }
        // soundPlaying_ is set even when Play fails. Later alarms then only restart the countdown
        // and do not call Play again until ClearAlarm resets the flag.
        if (reacts && fx.soundMs > 0) {
            // A later alarm starts the countdown again from the full time.
            view_.Timers().Kill(COrvikView::kTimerAlarmSound);
            view_.Timers().Set(COrvikView::kTimerAlarmSound, fx.soundMs);
            if (!soundPlaying_ && sound_->Play(true) != 0) TellSoundProblem();
            soundPlaying_ = true;
        }
    }
}

// The store mutex is held from choosing to starting, so the chain cannot change between the chosen
// index and the Start. It returns without recording when the device has no chain, nothing is
// chosen, the entry has no recorder, or local recording is refused.
void AlarmHost::StartAlarmRecord(int deviceId, const AlarmInfo& alarm, const std::string& when) {
    auto& store = view_.Hub().Plans().AlarmRecordPlans();
    std::lock_guard<std::mutex> l(store.Mutex());
    auto* chain = store.ChainLocked(static_cast<std::uint32_t>(deviceId));
    if (!chain) return;
    const auto entries = ChannelEntries<std::remove_reference_t<decltype(store)>>(*chain);
    const auto start = ChooseAlarmRecord(alarm, entries);
    if (!start) return;
    auto& entry = (*chain)[start->index];
    if (!entry.recorder || !RecordsLocally(deviceId, alarm.channel, when)) return;
    entry.record.startTime = static_cast<std::uint64_t>(WallSeconds(view_.Hub()));
    entry.recorder->Start(start->type);
    MarkAlarmRecording(deviceId, alarm.channel);
}

// Every linkage entry is listed, so each chosen index addresses entries directly. Only the low
// byte of targetChannel is used as the channel.
void AlarmHost::StartLinkageRecords(int deviceId, const AlarmInfo& alarm, const std::string& when) {
    auto& store = view_.Hub().Plans().ContactRecords();
    std::lock_guard<std::mutex> l(store.Mutex());
    auto& entries = store.EntriesLocked();
    std::vector<LinkPlanEntry> links;
    links.reserve(entries.size());
    for (const auto& e : entries)
        links.push_back({e.record.sourceDeviceId, e.record.sourceChannel, e.record.linkOn != 0,
                         static_cast<bool>(e.recorder), e.recorder && e.recorder->IsStarted(),
                         e.record.alarmType});
    for (const RecordStart& s : ChooseLinkRecords(deviceId, alarm, links)) {
        auto& e = entries[s.index];
        if (!RecordsLocally(static_cast<int>(e.record.targetDeviceId),
                            static_cast<int>(e.record.targetChannel & 0xFF), when))
            continue;
        e.record.startTime = static_cast<std::uint64_t>(WallSeconds(view_.Hub()));
        e.recorder->Start(s.type);
        MarkAlarmRecording(static_cast<int>(e.record.targetDeviceId),
                           static_cast<int>(e.record.targetChannel & 0xFF));
    }
}

// An unknown device is not refused; it returns true. The refusal row is built while the guard is
// held, then the guard is released before the row is logged.
bool AlarmHost::RecordsLocally(int deviceId, int channel, const std::string& when) {
    COrvikHub& hub = view_.Hub();
    std::string row;
    {
        const CDevice::CallbackGuard device = hub.Lookup().FindDeviceGuarded(deviceId);
        if (!device || kv::CanRecordLocally(*device, hub.Families())) return true;
        row = kv::RefusedRecordingRow(*device, channel, ConvertString(kv::kNoLocalRecordingText));
    }
    // Told once per channel (every alarm that links to it asks again), as the plans do.
    if (!refusedRecordings_.insert({deviceId, channel}).second) return false;
    WriteLog("alarm recording of device %d channel %d refused: its family hands no stream packets\n",
             deviceId, channel + 1);
    if (events_) events_->AddEvent(when, row);
    return false;
}

// The stored alarm-recording flag is set even when no window shows the channel. ChannelWindow is
// negative in that case, and then no mark is drawn.
void AlarmHost::MarkAlarmRecording(int deviceId, int channel) {
    COrvikHub& hub = view_.Hub();
    const CDevice::CallbackGuard device = hub.Lookup().FindDeviceGuarded(deviceId);
    if (!device) return;
    device->Stored().SetAlarmRecording(channel, 1);
    // A writer whose data still reaches no file shows its mark once a file takes the data.
    if (hub.Recording() && hub.Recording()->WritesNothing(deviceId, channel, RECORD_MARK_ALARM)) return;
    const int window = hub.Lookup().ChannelWindow(device.get(), channel);
    if (window >= 0) view_.Live().SetRecordMark(window, RECORD_MARK_ALARM, true);
}

// The snapshot choice is made under the store mutex. The mutex is released before posting, because
// the post may run for as long as the device takes.
void AlarmHost::TakeSnapshot(int deviceId, const AlarmInfo& alarm) {
    COrvikHub& hub = view_.Hub();
    std::optional<SnapshotChoice> snap;
    {
        auto& store = hub.Plans().SnapPlans();
        std::lock_guard<std::mutex> l(store.Mutex());
        auto* chain = store.ChainLocked(static_cast<std::uint32_t>(deviceId));
        if (!chain) return;
        snap = ChooseSnapshot(alarm, ChannelEntries<std::remove_reference_t<decltype(store)>>(*chain));
    }
    if (!snap) return;
    const int channel = alarm.channel;
    // The row carries the computer's time of the alarm's picture request.
    const std::string time = LocalTimeText(WallSeconds(hub));
    auto logical = std::make_shared<std::string>();
    const std::string eventText = snap->eventText;
    // The picture is taken and saved on the device's worker; the row comes when it is there.
    hub.Commands().PostReplacing(
        deviceId, kSnapshotCommandKind + channel,
        [&hub, channel, logical](CDevice& device) {
            IHubRecording* recording = hub.Recording();
            if (!recording) return 0;
            const auto path = recording->BuildSnapPath(device, channel, "MON");
            if (!path || !device.CapturePicture(channel, path->native.c_str())) return 0;
            *logical = path->logical;
            return 1;
        },
        [events = QPointer<CEventDialog>(events_), &hub, deviceId, channel, logical, eventText, time](
            kv::CommandOutcome outcome, int saved) {
            // The QPointer drops the row when the event dialog has been destroyed. The device is
            // looked up again because it may have been removed meanwhile, and its name is read at
            // completion.
            if (outcome != kv::CommandOutcome::kDone || saved != 1 || !events) return;
            const CDevice::CallbackGuard device = hub.Lookup().FindDeviceGuarded(deviceId);
            if (!device) return;
            events->AddEvent(
                time, ChannelEventText(device->Stored().GetName(), channel, ConvertString(eventText.c_str())),
                {EventFileInfo::Snapshot, *logical});
        });
}

// Once per run: an alarm the operator expects to hear and cannot is told, with its reason.
void AlarmHost::TellSoundProblem() {
    if (soundProblemTold_) return;
    soundProblemTold_ = true;
    // A player that initialised points at the file, so the path is appended. Otherwise the audio
    // output itself is the problem. A set notice_ takes the text in place of the recording notice.
    const std::string text = sound_->Initialised()
                                 ? ConvertString("the alarm sound file cannot be played") + "\n" + wave_
                                 : ConvertString("no audio output can be opened: alarms make no sound");
    WriteLog("alarm sound: %s\n", text.c_str());
    if (notice_) {
        notice_(text);
    } else {
        view_.Reports().RecordingNotice(text);
    }
}

// Only stops the player; soundPlaying_ and the sound timer are left to ClearAlarm.
void AlarmHost::StopSound() {
    sound_->Stop();
}

// The file is read on the host's worker; the newest load wins.
void AlarmHost::LoadWave(const std::string& path) {
    // wave_ is updated at once, so a later SetSoundOutput reloads this path even before it has
    // been read.
    wave_ = path;
    const int generation = ++waveGeneration_;
    waveJobs_->Post([view = QPointer<COrvikView>(&view_), path, generation] {
        auto wave = std::make_shared<LoadedWave>(CWavePlayer::ReadWave(path));
        // The read wave travels in a shared_ptr inside the GUI lambda and is moved out on install.
        // If the view is gone, nothing is installed.
        kv::PostToGui([view, path, generation, wave] {
            if (view) view->Alarms().InstallWave(path, generation, std::move(*wave));
        });
    });
}

void AlarmHost::InstallWave(const std::string& path, int generation, LoadedWave wave) {
    // Loading A and then B gives generations 1 and 2. A's result then arrives with 1 ≠ 2 and is
    // discarded, even if it comes after B's.
    if (generation != waveGeneration_) return;
    const int result = sound_->Install(std::move(wave));
    if (result != 0) WriteLog("alarm wave %s: not loaded (%d)\n", path.c_str(), result);
    // Counts installs whether or not the player accepted the wave.
    ++wavesInstalled_;
}

void AlarmHost::SetEventFileLaunch(EventFileLaunch launch) {
    // Without a report callback, failures are shown as a tip, and only while the view exists.
    if (!launch.report)
        launch.report = [view = QPointer<COrvikView>(&view_)](const std::string& text) {
            if (view) view->ShowTip("tips", text);
        };
    const std::string folder = view_.Hub().Profile().programFolder;
    // Read per double click: the drives may have been remapped since.
    events_->SetOpener(MakeEventFileOpener(
        kv::ExecutableFolder(),
        [folder](const std::string& logical) {
            // A logical path that no drive maps yields an empty string.
            return kv::RecordDrives::FromIni(folder + "Orvik.ini").ToNative(logical).value_or(std::string());
        },
        std::move(launch)));
}

void AlarmHost::ClearAlarm() {
    view_.Timers().Kill(COrvikView::kTimerAlarm);
    view_.Timers().Kill(COrvikView::kTimerAlarmSound);
    // alarmSoundEnd is emitted only when the sound was marked playing, so clearing twice emits it
    // once.
    if (soundPlaying_) emit view_.alarmSoundEnd();
    soundPlaying_ = false;
    const int window = view_.SelectedWindow();
    const _stVideoWindowInfo slot = view_.Hub().Lookup().WindowSlot(window);
    // Only the selected window's device and channel are cleared. It returns when no window is
    // selected or the slot holds no device.
    if (window < 0 || !slot.device) return;
    const CDevice::CallbackGuard device = view_.Hub().Lookup().GuardListed(slot.device);
    if (!device) return;
    // The device answers on its worker: the GUI does not wait for it.
    const int deviceId = device->GetDeviceId();
    const int channel = slot.channel;
    view_.Hub().Commands().Post(deviceId,
                                [deviceId, channel](CDevice& d) {
                                    const std::uint8_t outputs = 0x0F;
                                    auto* control = d.As<kv::IDeviceControl>();
                                    // A device without IDeviceControl yields 0 and nothing is
                                    // sent.
                                    return control ? control->ClearAlarm(deviceId, channel, &outputs) : 0;
                                },
                                {});
}
