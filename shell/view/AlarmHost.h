#pragma once
// Carries out the alarm reaction on the GUI thread: the rules (alarm/AlarmReaction) say what an
// alarm does; this starts the writers under each plan's lock, posts the snapshot and the log
// record to the device's worker, fills the event list, tells the map, runs the sound and the
// pop-up through the view's timers.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "alarm/AlarmRepeatFilter.h"
#include "alarm/CWavePlayer.h"
#include "wire/AlarmInfo.h"

class CEventDialog;
struct EventFileLaunch;
class COrvikView;
namespace kv {
class WorkerJobs;
}
class IEmapEvents;

class AlarmHost {
public:
    AlarmHost(COrvikView& view, std::unique_ptr<kv::alarm::IAlarmSoundOutput> sound);
    ~AlarmHost();

    // The whole reaction to one device alarm.
    void React(int deviceId, const AlarmInfo& alarm);
    // The sound's countdown ended, or the operator cleared the alarm.
    void StopSound();
    // Reads the wave off the GUI thread; the sound takes it when it is read.
    void LoadWave(const std::string& path);
    void InstallWave(const std::string& path, int generation, kv::alarm::LoadedWave wave);
    // Waves read and handed to the sound so far.
    int WavesInstalled() const { return wavesInstalled_; }

    CEventDialog* EventList() const { return events_; }
    void SetEventList(CEventDialog* events) { events_ = events; }
    // How the event list starts Player and shows a picture's folder (tests record the calls); an
    // empty `report` tells the operator in a tip.
    void SetEventFileLaunch(EventFileLaunch launch);
    // The grid tool bar's clear-alarm command: the alarm timers and sound end, and the selected
    // window's device clears its alarm outputs (on its worker: the GUI does not wait for it).
    void ClearAlarm();
    // The reaction's switches: the sound plays, the alarm window fills the grid.
    bool AlarmSoundPlaying() const { return soundPlaying_; }
    void SetAlarmSoundPlaying(bool on) { soundPlaying_ = on; }
    bool AlarmWindowEnlarged() const { return windowEnlarged_; }
    void SetAlarmWindowEnlarged(bool on) { windowEnlarged_ = on; }
    // The map sets itself here; null until then.
    void SetEmapEvents(IEmapEvents* emap) { emap_ = emap; }
    // How long a sensor alarm's window fills the grid (30 s; tests shorten it).
    void SetPopupMs(int ms) { popupMs_ = ms; }
    int PopupMs() const { return popupMs_; }
    kv::alarm::CWavePlayer& Sound() { return *sound_; }
    // Where the operator is told that an alarm cannot sound (the view's tip by default).
    void SetNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }
    // Another output for the sound (tests hear it in a wave file); the wave is loaded again.
    void SetSoundOutput(std::unique_ptr<kv::alarm::IAlarmSoundOutput> sound);

private:
    // The writers the alarm starts; a channel that cannot be recorded here is refused (listed
    // at `when`, the alarm's time).
    void StartAlarmRecord(int deviceId, const AlarmInfo& alarm, const std::string& when);
    void StartLinkageRecords(int deviceId, const AlarmInfo& alarm, const std::string& when);
    void TakeSnapshot(int deviceId, const AlarmInfo& alarm);
    void MarkAlarmRecording(int deviceId, int channel);
    // Whether the program can record the channel itself (device/LocalRecording); if not, the
    // refusal goes, once per channel, to the log and to the event list at `when`. A device not
    // listed is not refused (its writer waits for it).
    bool RecordsLocally(int deviceId, int channel, const std::string& when);
    void TellSoundProblem();

    COrvikView& view_;
    std::unique_ptr<kv::alarm::CWavePlayer> sound_;
    std::string wave_;
    int waveGeneration_ = 0;
    // Wave reads, one at a time; a read still running at shut-down is waited for briefly.
    std::unique_ptr<kv::WorkerJobs> waveJobs_;
    int wavesInstalled_ = 0;
    CEventDialog* events_ = nullptr;
    IEmapEvents* emap_ = nullptr;
    int popupMs_ = 30000;
    kv::alarm::AlarmRepeatFilter repeats_;
    std::function<void(const std::string&)> notice_;
    bool soundProblemTold_ = false;
    bool soundPlaying_ = false;
    bool windowEnlarged_ = false;
    // Channels whose alarm or linkage recording was refused and said so: (device id, channel).
    std::set<std::pair<int, int>> refusedRecordings_;
};
