#pragma once
// The hub view's polling and PTZ members and what they ask of the view: the polling list and
// runner, the preset and cruise stores with the cruise thread, the serial keyboard's receiver,
// and the view's answers for the runner (the grid and its slots), the PTZ path and keyboard
// (the selected window, rights), the polling settings page (the list and the candidate
// channels) and the keyboard's settings page (the [Serial] settings and the port).
//
// Threads: the runner calls the IPollHost methods from its poll and stop threads; everything
// that touches a widget is posted to the GUI thread. Everything else runs on the GUI thread.
#include <memory>
#include <mutex>
#include <string>

#include "liveview/polling/PollEditModel.h"
#include "liveview/polling/PollFile.h"
#include "liveview/polling/PollRunner.h"
#include "liveview/ptz/CSerialCtrlDemoDlg.h"
#include "liveview/ptz/CruiseEngine.h"
#include "liveview/ptz/PelcoKeyboard.h"
#include "liveview/ptz/PresetActions.h"

class COrvikView;
class CSerialCtrlPTZ;

class PtzPollingHost : public kv::IPollHost,
                       public kv::IKeyboardTarget,
                       public kv::IPollListSource,
                       public kv::ISerialKeyboardHost {
public:
    // Stores and threads as the view's construction makes them; nothing is loaded yet.
    explicit PtzPollingHost(COrvikView& view);
    ~PtzPollingHost() override;

    // The initial update's part: "poll.dat", then "preset.dat" and "cruise.dat", the cruise
    // thread, and the keyboard when [Serial] OpenSerial is set.
    void OnInitialUpdate();
    // Shut-down before the hub's: the polling round's threads and the cruise thread stopped,
    // the stores freed, the keyboard closed. False when a thread did not end in time (what it
    // may touch is then not freed).
    bool Cleanup();

    kv::PollRunner& Runner() { return *runner_; }
    kv::PresetStore& Presets() { return presets_; }
    kv::CruiseStore& Cruises() { return cruises_; }
    CSerialCtrlPTZ* Keyboard() const { return keyboard_.get(); }

    // COrvikView::SendPTZCommand.
    int SendPTZCommand(std::uint8_t code, std::uint8_t param1, std::uint8_t param2);
    // A deleted device's presets and cruise routes go with it (saved at once).
    void ForgetDevice(int deviceId);

    // --- IPollHost (poll and stop threads) ---
    CVideoWindowSlots& Slots() override;
    CDeviceList& Devices() override;
    void RunWithDeviceState(const std::function<void()>& work) override;
    int WindowMode() const override;
    int Page() const override;
    void SetLayout(int mode, int page) override;
    void SetRecordMarks(int window, bool manual, bool timer, bool alarm) override;
    IHubRecording* Recording() override;
    void MarkPollChannel(const std::string& entry, int deviceId, int channel, bool on) override;
    void RepaintGroupTab() override;
    void FillPollTree() override;
    void SetChannelOpenMark(int deviceId, int channel, bool open) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void SetPollingRunning(bool on) override;

    // --- IPtzTarget / IKeyboardTarget (GUI thread) ---
    int SelectedWindow() const override;
    _stVideoWindowInfo WindowSlot(int window) const override;
    kv::IDeviceCommands& Commands() override;
    bool CheckPermission(int bit) override;
    void ShowTip(const std::string& caption, const std::string& text) override;
    void SelectWindow(int window) override;
    bool HasRight(int bit) const override;

    // --- IPollListSource (the polling settings page) ---
    std::shared_ptr<const PollList> CurrentPollList() override;
    std::vector<kv::CandidateDevice> CandidateDevices() override;
    void ApplyPollList(const PollList& list) override;

    // --- ISerialKeyboardHost (the keyboard's settings page) ---
    kv::SerialSettings LoadSerialSettings() override;
    void SaveSerialSettings(const kv::SerialSettings& settings) override;
    void SetOpenSerial(int on) override;
    bool KeyboardOpen() const override { return keyboardOpen_; }
    bool OpenKeyboard(const std::string& port, const std::string& baud) override;
    void CloseKeyboard() override;

private:
    std::string StorePath(const char* file) const;

    COrvikView& view_;
    kv::PresetStore presets_;
    kv::CruiseStore cruises_;
    std::unique_ptr<kv::PollRunner> runner_;
    std::unique_ptr<kv::CruiseThread> cruiseThread_;
    std::unique_ptr<CSerialCtrlPTZ> keyboard_;
    bool keyboardOpen_ = false;
    // The polling page gave devices numbers that the group file does not hold yet.
    bool numbersGiven_ = false;
};
