#include "shell/view/LiveViewHost.h"

#include <algorithm>

#include "device/CDevice.h"
#include "liveview/CLTBDialog.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/ptz/CPreSetDialog.h"
#include "platform/Ini.h"
#include "program/DebugLog.h"
#include "shell/view/COrvikView.h"
#include "shell/view/PtzPollingHost.h"
#include "skinlib/CLanguageCfg.h"
#include "uikit/CBrowseSnapFileDlg.h"

namespace {
constexpr unsigned kIconExclamation = 0x30;
}

void LiveViewHost::SaveGroupFile() {
    view_.Hub().RequestGroupFileSave();
}

void LiveViewHost::SetChannelOpenMark(CDevice& device, int channel, bool open) {
    view_.SetChannelOpenMark(device.GetDeviceId(), channel, open);
}

void LiveViewHost::SelectTreeChannel(CDevice& device, int channel) {
    view_.SelectTreeChannel(device, channel);
}

void LiveViewHost::ShowTip(const std::string& caption, const std::string& text) {
    view_.ShowTip(caption, text);
}

// Each line is a text of its own (a refusal's reasons follow it line by line).
void LiveViewHost::ShowMessage(const std::string& text, const std::string& caption) {
    if (text.find('\n') == std::string::npos) {
        view_.MessageBox(text, caption, kIconExclamation);
        return;
    }
    std::string translated;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (start) translated += '\n';
        translated += ConvertString(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    view_.MessageBox(translated, caption, kIconExclamation);
}

int LiveViewHost::LoginType() const {
    return view_.Hub().Settings().loginType;
}

bool LiveViewHost::PollingRunning() const {
    return view_.Hub().PollingRunning();
}

bool LiveViewHost::PollThreadRunning() const {
    return view_.PtzPolling().Runner().PollThreadRunning();
}

bool LiveViewHost::PollingActive() const {
    const kv::PollRunner& runner = view_.PtzPolling().Runner();
    return runner.PollingRuns() && !runner.Paused();
}

void LiveViewHost::StartPolling() {
    view_.PtzPolling().Runner().StartPolling();
}

void LiveViewHost::PausePolling() {
    view_.PtzPolling().Runner().PausePolling();
}

void LiveViewHost::StopPolling() {
    view_.PtzPolling().Runner().StopPolling();
}

void LiveViewHost::SetCurrentChannel(CDevice*, int) {
    // The view's current device and channel are those of the grid's selected window.
    if (CPreviewDialog* grid = view_.LiveGridWindow()) view_.SetSelectedWindow(grid->Grid().SelectedWindow());
}

int LiveViewHost::DisplayScale() const {
    return view_.Hub().SysParam().displayScale;
}

void LiveViewHost::WriteWinMode(int mode) {
    CIni(view_.Hub().Settings().programFolder + "Orvik.ini").WriteInt("Login", "winmode", mode);
}

void LiveViewHost::OnSelectionChanged(int window) {
    if (CLTBDialog* panel = view_.SidePanelWindow()) panel->OnGridSelectionChanged(window);
    // The preset page's names follow the selected window's device.
    if (QWidget* presets = view_.PresetPage()) presets->update();
}

bool LiveViewHost::FullScreen() const {
    CPreviewDialog* grid = view_.LiveGridWindow();
    return grid && grid->IsFullScreen();
}

void LiveViewHost::LeaveFullScreen() {
    if (CPreviewDialog* grid = view_.LiveGridWindow()) grid->LeaveFullScreen();
}

void LiveViewHost::RunWithDeviceState(const std::function<void()>& work) {
    view_.Hub().WithDeviceState(work);
}

bool LiveViewHost::CheckPermission(int bit) {
    return view_.CheckPermission(bit);
}

CDevice::CallbackGuard LiveViewHost::FindDevice(int id) {
    return view_.Hub().Devices().FindDeviceGuarded(id);
}

std::string LiveViewHost::ProgramFolder() const {
    return view_.Hub().Settings().programFolder;
}

std::optional<std::string> LiveViewHost::SnapshotFile(CDevice& device, int channel) {
    IHubRecording* recording = view_.Hub().Recording();
    if (!recording) return std::nullopt;
    const auto path = recording->BuildSnapPath(device, channel, "MAN");
    if (!path) return std::nullopt;
    return path->native;
}

std::vector<std::string> LiveViewHost::RecordDriveProblem() {
    IHubRecording* recording = view_.Hub().Recording();
    return recording ? recording->RecordDriveProblem() : std::vector<std::string>{};
}

bool LiveViewHost::RecordWithSound() {
    return view_.Hub().SysParam().recordWithSound != 0;
}

void LiveViewHost::ShowSnapshotSaved(const std::string& path) {
    WriteLog("snapshot saved: %s\n", path.c_str());
    // Not modal to the event loop: the grid keeps playing while the prompt is up.
    auto* prompt = new CBrowseSnapFileDlg(&view_);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->SetFilePath(QString::fromStdString(path));
    prompt->open();
}

void LiveViewHost::ClearAlarm() {
    view_.ClearAlarm();
}

bool LiveViewHost::ToggleEventList() {
    kv::PanelSwitches& s = view_.Switches();
    s.eventListShown = !s.eventListShown;
    view_.ArrangePage();
    return s.eventListShown;
}

void LiveViewHost::SetScreenLocked(bool locked) {
    view_.SetScreenLocked(locked);
}

DevicePlanStore<_stDeviceRecordInfo>* LiveViewHost::ManualRecords() {
    return &view_.Hub().Plans().ManualRecords();
}

RecorderFactory LiveViewHost::Recorders() {
    return view_.Hub().Settings().recorderFactory;
}
