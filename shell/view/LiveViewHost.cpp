/*
 * Owns the live view's windows and answers what the live view asks of the hub view. CreateWindows
 * builds the grid, the commands on top of it, the bottom tool bar over the commands, and the side
 * panel. AddPtzPages then fills the side panel, and DestroyWindows takes the windows down. The
 * windows are held through QPointer, so the accessors return null once a window is gone, and the
 * grid reports check for that. The rest passes through to the view, its hub, the polling runner or
 * the hub's recording, with small adaptations.
 */
#include "shell/view/LiveViewHost.h"

#include <algorithm>

#include "device/CDevice.h"
#include "hub/StreamWatch.h"
#include "liveview/CLTBDialog.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/CToolsDialog.h"
#include "liveview/LiveViewCommands.h"
#include "liveview/ptz/CPTZDialog.h"
#include "liveview/ptz/CPreSetDialog.h"
#include "platform/Ini.h"
#include "program/DebugLog.h"
#include "shell/view/COrvikView.h"
#include "shell/view/DevicePanelHost.h"
#include "shell/view/PanelRegistry.h"
#include "shell/view/PtzPollingHost.h"
#include "skinlib/CLanguageCfg.h"
#include "uikit/CBrowseSnapFileDlg.h"
#include "uikit/CVideoStatic.h"

namespace {
constexpr unsigned kIconExclamation = 0x30;
}

LiveViewHost::LiveViewHost(COrvikView& view) : view_(view) {}

LiveViewHost::~LiveViewHost() = default;

void LiveViewHost::CreateWindows() {
    COrvikHub& hub = view_.Hub();
    // The grid gets this host as its host, so its calls come back to the overrides below.
    grid_ = new CPreviewDialog(hub.Wiring().windows, hub.Commands(), *this, &view_);
    // What the grid shows while a channel opens, the stream watch takes as shown.
    grid_->Grid().SetStatusHandler([this](int window, kv::CellStatus status) {
        SetCellStatus(window, status);
        if (StreamWatch* watch = view_.Hub().Wiring().watch) watch->NoteShown(window, status);
    });
    // Order matters here: the commands are built on the grid, and the tool bar on the commands.
    liveView_ = std::make_unique<kv::LiveViewCommands>(*grid_, *this);
    bottomToolBar_ = new CToolsDialog(*liveView_, &view_);
    sidePanel_ = new CLTBDialog(&view_);
}

// Needs CreateWindows first, since the side panel is used without a check. Both pages work through
// the same PTZ host, and the preset page also gets its preset and cruise stores.
void LiveViewHost::AddPtzPages(PtzPollingHost& ptz) {
    ptzPage_ = new CPTZDialog;
    ptzPage_->SetView(&ptz);
    sidePanel_->SetPage(CLTBDialog::kPtzTab, ptzPage_);
    presetPage_ = new CPreSetDialog;
    presetPage_->SetView(&ptz, &ptz.Presets(), &ptz.Cruises());
    sidePanel_->SetPage(CLTBDialog::kPresetTab, presetPage_);
}

void LiveViewHost::DestroyWindows() {
    // A window that is already deleted leaves its QPointer null, and deleting null does nothing.
    delete bottomToolBar_.data();
    liveView_.reset();
    delete grid_.data();
    delete sidePanel_.data();
}

CPreviewDialog* LiveViewHost::LiveGridWindow() const {
    return grid_.data();
}

CToolsDialog* LiveViewHost::BottomToolBarWindow() const {
    return bottomToolBar_.data();
}

CLTBDialog* LiveViewHost::SidePanelWindow() const {
    return sidePanel_.data();
}

CPTZDialog* LiveViewHost::PtzPage() const {
    return ptzPage_.data();
}

CPreSetDialog* LiveViewHost::PresetPage() const {
    return presetPage_.data();
}

std::string LiveViewHost::DescribeGrid() const {
    // Empty once the grid is gone.
    if (!grid_) return {};
    const kv::LiveGrid& g = grid_->Grid();
    std::string out = "mode " + std::to_string(g.WindowMode()) + " page " + std::to_string(g.Page()) +
                      " selected " + std::to_string(g.SelectedWindow()) + " zoom " +
                      std::to_string(g.ZoomMode() ? 1 : 0) + "\n";
    for (int w = 0; w < kv::kGridWindowCount; ++w) {
        const _stVideoWindowInfo slot = view_.Hub().Lookup().WindowSlot(w);
        const CVideoStatic* cell = grid_->Cell(w);
        // Only visible cells get a line. An empty slot shows device -1.
        if (!cell->isVisible()) continue;
        int playing = 0;
        if (slot.device) {
            // Whether the channel is playing is read inside the hub's WithDeviceState.
            view_.Hub().WithDeviceState(
                [&] { playing = slot.device->Stored().IsChannelPlaying(slot.channel); });
        }
        const QPoint at = cell->mapToGlobal(QPoint(0, 0));
        const kv::PixelRect src = cell->SourceRect();
        char line[256];
        const std::string status(kv::CellStatusWord(grid_->CellStatusOf(w)));
        // snprintf cuts a longer line to fit the 256-byte buffer rather than overrunning it.
        std::snprintf(line, sizeof line,
                      "window %d device %d channel %d playing %d cell %d,%d,%d,%d src %d,%d,%d,%d manual %d "
                      "status %s painted %llu\n",
                      w, slot.device ? slot.device->GetDeviceId() : -1, slot.channel, playing, at.x(), at.y(),
                      cell->width(), cell->height(), src.x, src.y, src.width, src.height,
                      g.MarksOf(w).manual ? 1 : 0, status.c_str(),
                      static_cast<unsigned long long>(cell->PaintedFrames()));
        out += line;
    }
    return out;
}

void LiveViewHost::SetCellStatus(int window, kv::CellStatus status) {
    if (grid_) grid_->SetCellStatus(window, status);
}

void LiveViewHost::SetRecordMark(int window, RecordMarkKind kind, bool on) {
    if (grid_) grid_->SetRecordMark(window, kind, on);
}

void LiveViewHost::RecordingLost(int deviceId, int channel, int type, const void* writer) {
    if (liveView_) liveView_->OnRecordingLost(deviceId, channel, type, writer);
}

void LiveViewHost::SaveGroupFile() {
    view_.Hub().RequestGroupFileSave();
}

void LiveViewHost::SetChannelOpenMark(CDevice& device, int channel, bool open) {
    view_.DevicePanel().SetChannelOpenMark(device.GetDeviceId(), channel, open);
}

void LiveViewHost::SelectTreeChannel(CDevice& device, int channel) {
    view_.DevicePanel().SelectTreeChannel(device, channel);
}

void LiveViewHost::ShowTip(const std::string& caption, const std::string& text) {
    view_.ShowTip(caption, text);
}

// Each line is a text of its own (a refusal's reasons follow it line by line).
void LiveViewHost::ShowMessage(const std::string& text, const std::string& caption) {
    // Single-line text goes to the box as given, without ConvertString.
    if (text.find('\n') == std::string::npos) {
        view_.MessageBox(text, caption, kIconExclamation);
        return;
    }
    std::string translated;
    std::size_t start = 0;
    // For a, newline, b (size 3): the first pass takes a up to index 1 and moves start to 2. The
    // second pass finds no newline, ends at 3, and adds a newline and b; start 4 ends the loop. A
    // trailing newline yields one last empty line, since start then equals size once.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (start) translated += '\n';
        translated += ConvertString(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    view_.MessageBox(translated, caption, kIconExclamation);
}

int LiveViewHost::LoginType() const {
    return view_.Hub().Profile().loginType;
}

bool LiveViewHost::PollingRunning() const {
    return view_.Hub().PollingRunning();
}

bool LiveViewHost::PollThreadRunning() const {
    return view_.PtzPolling().Runner().PollThreadRunning();
}

bool LiveViewHost::PollingActive() const {
    const kv::PollRunner& runner = view_.PtzPolling().Runner();
    // Active means the polling runs and is not paused, so a paused run counts as inactive.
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
    if (CPreviewDialog* grid = LiveGridWindow()) view_.SetSelectedWindow(grid->Grid().SelectedWindow());
}

int LiveViewHost::DisplayScale() const {
    return view_.Hub().SysParam().displayScale;
}

void LiveViewHost::WriteWinMode(int mode) {
    // Writes the key winmode in section Login of the program folder's ini file, which is opened on
    // each call.
    CIni(view_.Hub().Profile().programFolder + "Orvik.ini").WriteInt("Login", "winmode", mode);
}

void LiveViewHost::OnSelectionChanged(int window) {
    // The side panel and the preset page are each updated only while they exist.
    if (CLTBDialog* panel = SidePanelWindow()) panel->OnGridSelectionChanged(window);
    // The preset page's names follow the selected window's device.
    if (QWidget* presets = PresetPage()) presets->update();
}

bool LiveViewHost::FullScreen() const {
    CPreviewDialog* grid = LiveGridWindow();
    return grid && grid->IsFullScreen();
}

void LiveViewHost::LeaveFullScreen() {
    if (CPreviewDialog* grid = LiveGridWindow()) grid->LeaveFullScreen();
}

void LiveViewHost::RunWithDeviceState(const std::function<void()>& work) {
    view_.Hub().WithDeviceState(work);
}

bool LiveViewHost::CheckPermission(int bit) {
    return view_.CheckPermission(bit);
}

CDevice::CallbackGuard LiveViewHost::FindDevice(int id) {
    // Hands back the hub lookup's guard unchanged.
    return view_.Hub().Lookup().FindDeviceGuarded(id);
}

std::string LiveViewHost::ProgramFolder() const {
    return view_.Hub().Profile().programFolder;
}

std::optional<std::string> LiveViewHost::SnapshotFile(CDevice& device, int channel) {
    IHubRecording* recording = view_.Hub().Recording();
    // No path when the hub has no recording or BuildSnapPath gives none; otherwise the native form
    // of the built path.
    if (!recording) return std::nullopt;
    const auto path = recording->BuildSnapPath(device, channel, "MAN");
    if (!path) return std::nullopt;
    return path->native;
}

std::vector<std::string> LiveViewHost::RecordDriveProblem() {
    IHubRecording* recording = view_.Hub().Recording();
    // With no recording, the result is an empty list.
    return recording ? recording->RecordDriveProblem() : std::vector<std::string>{};
}

bool LiveViewHost::RecordWithSound() {
    return view_.Hub().SysParam().recordWithSound != 0;
}

void LiveViewHost::ShowSnapshotSaved(const std::string& path) {
    WriteLog("snapshot saved: %s\n", path.c_str());
    // Not modal to the event loop: the grid keeps playing while the prompt is up.
    auto* prompt = new CBrowseSnapFileDlg(&view_);
    // The dialog deletes itself when closed, so nothing here keeps or frees it.
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->SetFilePath(QString::fromStdString(path));
    prompt->open();
}

void LiveViewHost::ClearAlarm() {
    view_.ClearAlarm();
}

bool LiveViewHost::ToggleEventList() {
    kv::PanelSwitches& s = view_.Panels().Switches();
    // Flips the shared switch, rearranges the page, and returns the new state.
    s.eventListShown = !s.eventListShown;
    view_.ArrangePage();
    return s.eventListShown;
}

void LiveViewHost::SetScreenLocked(bool locked) {
    view_.SetScreenLocked(locked);
}

DevicePlanStore<_stDeviceRecordInfo>* LiveViewHost::ManualRecords() {
    // A pointer into the hub's plans, good for as long as the hub.
    return &view_.Hub().Plans().ManualRecords();
}

RecorderFactory LiveViewHost::Recorders() {
    return view_.Hub().Profile().recorderFactory;
}
