/*
 * Passes the hub's reports on to the view's hosts, mostly one call each with the arguments
 * unchanged. A device icon update goes to the map first, then to the device panel. Event rows
 * reach the event list only while it exists. Notices become tips, or translated notice boxes. Two
 * reports do more: a store problem is logged before it is shown, and a refused platform login
 * clears the current user's rights.
 */
#include "shell/view/HubReports.h"

#include "alarmui/CEventDialog.h"
#include "device/pltserver/CKlyPltLibrary.h"
#include "platform/Log.h"
#include "shell/COrvikApp.h"
#include "program/DebugLog.h"
#include "shell/accounts/LoginLogic.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/view/AlarmHost.h"
#include "shell/view/COrvikView.h"
#include "shell/view/DevicePanelHost.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/MapHost.h"
#include "shell/view/PanelRegistry.h"

namespace {
constexpr unsigned kReportIconExclamation = 0x30;
}

void ViewHubReports::SetCellStatus(int window, kv::CellStatus status) {
    view_.Live().SetCellStatus(window, status);
}

void ViewHubReports::SetRecordMark(int window, RecordMarkKind kind, bool on) {
    view_.Live().SetRecordMark(window, kind, on);
}

void ViewHubReports::RecordingLost(int deviceId, int channel, int type, const void* writer) {
    view_.Live().RecordingLost(deviceId, channel, type, writer);
}

// The status argument is not passed on; both receivers get only the id.
void ViewHubReports::UpdateDeviceIcon(int deviceId, int) {
    // The map's spots and panes show their devices off line.
    view_.Maps().OnDeviceStatus(deviceId);
    view_.DevicePanel().UpdateDeviceIcon(deviceId);
}

void ViewHubReports::SetChannelOpenMark(int deviceId, int channel, bool open) {
    view_.DevicePanel().SetChannelOpenMark(deviceId, channel, open);
}

void ViewHubReports::AddChannelItems(int deviceId, int count) {
    view_.DevicePanel().AddChannelItems(deviceId, count);
}

void ViewHubReports::AddEvent(const std::string& time, const std::string& description) {
    // Rows reported while the event list does not exist are dropped, not queued.
    if (CEventDialog* events = view_.Alarms().EventList()) events->AddEvent(time, description);
}

void ViewHubReports::AddFileEvent(const std::string& time, const std::string& description, unsigned kind,
                                  const std::string& path, std::int64_t moment) {
    // The kind, path and moment travel with the row as one record.
    if (CEventDialog* events = view_.Alarms().EventList())
        events->AddEvent(time, description, {kind, path, moment});
}

void ViewHubReports::InvalidateMaskVideo() {
    // Only the mask parameter page is repainted, and only while it has a window.
    if (QWidget* mask = view_.Panels().ParamPageWindow(kv::ParamPage::Mask)) mask->update();
}

void ViewHubReports::LoadAlarmWave(const std::string& path) {
    view_.Alarms().LoadWave(path);
}

void ViewHubReports::OnDeviceAlarm(int deviceId, const AlarmInfo& alarm) {
    view_.OnDeviceAlarm(deviceId, alarm);
}

int ViewHubReports::ShowMessage(const std::string& text, const std::string& caption, unsigned type) {
    // Goes through the translated notice box with the view as parent, not through the view's
    // MessageBox.
    return kv::ShowTranslatedNotice({text, caption, type}, &view_);
}

void ViewHubReports::RecordingNotice(const std::string& text) {
    view_.ShowTip(COrvikApp::kProgramName, text);
}

void ViewHubReports::StreamNotice(const std::string& caption, const std::string& text) {
    view_.ShowTip(caption, text);
}

void ViewHubReports::ReportStoreProblem(const std::string& text) {
    // The text is logged as well as shown.
    WriteLog("store problem: %s\n", text.c_str());
    kv::ShowTranslatedNotice({text, COrvikApp::kProgramName, kReportIconExclamation}, &view_);
}

// A server that explicitly refuses the account does not leave the operator with the rights
// the last login left in "Platform.ini"; a server that does not answer does (offline work).
void ViewHubReports::PlatformLoginResult(int result, bool loggedIn) {
    // A successful login, or a result of 0, leaves the user untouched. For example, result 3 with
    // loggedIn false clears the rights.
    if (loggedIn || result == 0) return;
    // The user is copied, changed, and put back whole through ReplaceCurrentUser.
    CUserData user = view_.CurrentUser();
    user.rights = 0;
    view_.ReplaceCurrentUser(user);
    WriteLog("platform login refused (%d): the operator has no rights\n", result);
    view_.MessageBox(kv::kWrongLogin, "warning", kReportIconExclamation);
}
