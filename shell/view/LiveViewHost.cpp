#include "shell/view/LiveViewHost.h"

#include "device/CDevice.h"
#include "liveview/CLTBDialog.h"
#include "liveview/CPreviewDialog.h"
#include "platform/Ini.h"
#include "shell/DebugLog.h"
#include "shell/view/COrvikView.h"

namespace {
constexpr unsigned kIconExclamation = 0x30;
}

void LiveViewHost::SaveGroupFile() {
    view_.Hub().SaveGroupFile();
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

void LiveViewHost::ShowMessage(const std::string& text, const std::string& caption) {
    view_.MessageBox(text, caption, kIconExclamation);
}

int LiveViewHost::LoginType() const {
    return view_.Hub().Settings().loginType;
}

bool LiveViewHost::PollingRunning() const {
    return view_.Hub().PollingRunning();
}

bool LiveViewHost::PollThreadRunning() const {
    return view_.Hub().PollingRunning();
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
}

bool LiveViewHost::FullScreen() const {
    CPreviewDialog* grid = view_.LiveGridWindow();
    return grid && grid->IsFullScreen();
}

void LiveViewHost::LeaveFullScreen() {
    if (CPreviewDialog* grid = view_.LiveGridWindow()) grid->LeaveFullScreen();
}

std::mutex* LiveViewHost::DeviceStateLock() {
    return &view_.Hub().DeviceEventLock();
}

bool LiveViewHost::CheckPermission(int bit) {
    return view_.CheckPermission(bit);
}

CDevice* LiveViewHost::FindDevice(int id) {
    return view_.Hub().Devices().FindDevice(id);
}

std::string LiveViewHost::ProgramFolder() const {
    return view_.Hub().Settings().programFolder;
}

char LiveViewHost::RecordDrive() const {
    const _stSysParam& p = view_.Hub().SysParam();
    const std::size_t i = p.recordDriveIndex;
    const char letter = i < p.recordDrives.size() ? p.recordDrives[i] : '\0';
    return letter >= 'A' && letter <= 'Z' ? letter : 'D';
}

void LiveViewHost::ShowSnapshotSaved(const std::string& path) {
    WriteLog("snapshot saved: %s\n", path.c_str());
    view_.ShowTip("tips", path);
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
    return &view_.Hub().ManualRecords();
}

RecorderFactory LiveViewHost::Recorders() {
    return view_.Hub().Settings().recorderFactory;
}
