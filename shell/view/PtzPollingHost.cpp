/*
 * Connects the polling, cruise and PTZ-keyboard code to the main view. It owns the preset and
 * cruise record stores, the PollRunner, the CruiseThread and a serial keyboard, and implements the
 * host interfaces they call back through by forwarding to the view, the hub or the application.
 * OnInitialUpdate loads the poll file and both stores, reports unreadable ones, starts the cruise
 * thread and opens the keyboard if it is enabled. Cleanup, which the destructor also runs, stops
 * the threads before it frees anything. Calls that update the grid, marks or trees are posted to
 * the GUI thread with PostToGui, capturing the view pointer and copies of their arguments.
 */
#include "shell/view/PtzPollingHost.h"

#include "device/CDeviceList.h"
#include "liveview/CPreviewDialog.h"
#include "liveview/polling/PollCandidates.h"
#include "liveview/ptz/CSerialCtrlPTZ.h"
#include "platform/GuiDispatcher.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "shell/COrvikApp.h"
#include "shell/view/COrvikView.h"
#include "shell/view/DevicePanelHost.h"
#include "shell/view/HubReports.h"
#include "shell/view/LiveViewHost.h"

namespace {

// Larger files are not stores of this program and are left alone.
constexpr std::size_t kMaxPresetRecords = 16384;
constexpr std::size_t kMaxCruiseRecords = 65536;

}  // namespace

// The stores are only named here; OnInitialUpdate loads them. The cruise thread gets the cruise
// store and the hub's device list.
PtzPollingHost::PtzPollingHost(COrvikView& view)
    : view_(view),
      presets_(StorePath("preset.dat"), kMaxPresetRecords),
      cruises_(StorePath("cruise.dat"), kMaxCruiseRecords),
      runner_(std::make_unique<kv::PollRunner>(*this, view.Hub().GetClock())),
      cruiseThread_(
          std::make_unique<kv::CruiseThread>(cruises_, view.Hub().Wiring().devices, view.Hub().GetClock())) {}

PtzPollingHost::~PtzPollingHost() {
    Cleanup();
}

// The folder and the file name are joined without a separator, so programFolder must end with one.
std::string PtzPollingHost::StorePath(const char* file) const {
    return view_.Hub().Profile().programFolder + file;
}

void PtzPollingHost::OnInitialUpdate() {
    // The poll list goes to the runner before the stores are read.
    const kv::PollFileLoad polls = kv::LoadPollFile(StorePath("poll.dat"));
    runner_->SetList(polls.decoded.list);
    const kv::RecordStoreLoad presets = presets_.Load();
    const kv::RecordStoreLoad cruises = cruises_.Load();
    // A store that exists but could not be read is shown once (it is kept as it is).
    for (const auto& [result, detail] :
         {std::pair{polls.result, polls.detail}, std::pair{presets.result, presets.detail},
          std::pair{cruises.result, cruises.detail}})
        if (result != kv::StoreRead::kOk && result != kv::StoreRead::kMissing)
            view_.Reports().ReportStoreProblem(detail);
    // The cruise thread starts only after the cruise store has been loaded.
    cruiseThread_->Start();
    const COrvikApp::SerialSettings& serial = view_.App().GetSerialSettings();
    // The saved port and baud rate are used. If opening fails, that is recorded only in
    // keyboardOpen_.
    if (serial.openSerial != 0) OpenKeyboard(serial.portName, serial.baudRate);
}

// Both stop attempts always run, because each result is combined after the call. ThreadsEnded is
// asked only if both stops succeeded. The keyboard is closed and destroyed in every case. The poll
// list and stores are freed only when every thread has ended, so a thread still running never
// works on freed records.
bool PtzPollingHost::Cleanup() {
    if (!runner_) return true;
    runner_->Shutdown();
    bool ended = runner_->WaitPollStopThread();
    ended = cruiseThread_->Stop() && ended;
    ended = ended && runner_->ThreadsEnded();
    CloseKeyboard();
    keyboard_.reset();
    if (!ended) {
        kv::LogLine("polling or cruise thread still running at shut-down: their stores are not freed");
        return false;
    }
    runner_->FreePollList();
    presets_.Free();
    cruises_.Free();
    return true;
}

int PtzPollingHost::SendPTZCommand(std::uint8_t code, std::uint8_t param1, std::uint8_t param2) {
    return kv::SendPTZCommand(*this, code, param1, param2);
}

// The id is cast to an unsigned 32-bit value, so a negative id would wrap.
void PtzPollingHost::ForgetDevice(int deviceId) {
    presets_.RemoveDevice(static_cast<std::uint32_t>(deviceId));
    cruises_.RemoveDevice(static_cast<std::uint32_t>(deviceId));
}

// --- IPollHost ---

CVideoWindowSlots& PtzPollingHost::Slots() {
    return view_.Hub().Wiring().windows;
}

CDeviceList& PtzPollingHost::Devices() {
    return view_.Hub().Wiring().devices;
}

kv::IDeviceCommands& PtzPollingHost::Commands() {
    return view_.Hub().Commands();
}

void PtzPollingHost::RunWithDeviceState(const std::function<void()>& work) {
    view_.Hub().WithDeviceState(work);
}

// With no live grid, WindowMode, Page and SelectedWindow fall back to kDefaultWindowMode, 0 and
// -1.
int PtzPollingHost::WindowMode() const {
    CPreviewDialog* grid = view_.Live().LiveGridWindow();
    return grid ? grid->Grid().WindowMode() : kv::kDefaultWindowMode;
}

int PtzPollingHost::Page() const {
    CPreviewDialog* grid = view_.Live().LiveGridWindow();
    return grid ? grid->Grid().Page() : 0;
}

// The grid is looked up again when the posted task runs, so if it has gone by then, the task does
// nothing.
void PtzPollingHost::SetLayout(int mode, int page) {
    COrvikView* view = &view_;
    kv::PostToGui(view, [view, mode, page] {
        if (CPreviewDialog* grid = view->Live().LiveGridWindow()) grid->Grid().ShowLayout(mode, page);
    });
}

// All three marks for the window are set in one posted task, so they change together.
void PtzPollingHost::SetRecordMarks(int window, bool manual, bool timer, bool alarm) {
    COrvikView* view = &view_;
    kv::PostToGui(view, [view, window, manual, timer, alarm] {
        view->Live().SetRecordMark(window, RECORD_MARK_MANUAL, manual);
        view->Live().SetRecordMark(window, RECORD_MARK_TIMER, timer);
        view->Live().SetRecordMark(window, RECORD_MARK_ALARM, alarm);
    });
}

IHubRecording* PtzPollingHost::Recording() {
    return view_.Hub().Recording();
}

// The entry is decoded on the caller's thread, and only the resulting QString is copied into the
// task.
void PtzPollingHost::MarkPollChannel(const std::string& entry, int deviceId, int channel, bool on) {
    COrvikView* view = &view_;
    const QString name = QString::fromStdString(kv::DecodeLegacyText(entry));
    kv::PostToGui(view, [view, name, deviceId, channel, on] {
        emit view->markPollChannel(name, deviceId, channel, on);
    });
}

void PtzPollingHost::RepaintGroupTab() {
    COrvikView* view = &view_;
    kv::PostToGui(view, [view] { emit view->repaintGroupTab(); });
}

void PtzPollingHost::FillPollTree() {
    COrvikView* view = &view_;
    kv::PostToGui(view, [view] { emit view->fillPollTree(); });
}

void PtzPollingHost::SetChannelOpenMark(int deviceId, int channel, bool open) {
    COrvikView* view = &view_;
    kv::PostToGui(view, [view, deviceId, channel, open] {
        view->DevicePanel().SetChannelOpenMark(deviceId, channel, open);
    });
}

void PtzPollingHost::ShowMessage(const std::string& text, const std::string& caption) {
    view_.MessageBox(text, caption, 0);
}

void PtzPollingHost::SetPollingRunning(bool on) {
    view_.Hub().SetPollingRunning(on);
}

// --- IPtzTarget / IKeyboardTarget ---

int PtzPollingHost::SelectedWindow() const {
    CPreviewDialog* grid = view_.Live().LiveGridWindow();
    return grid ? grid->Grid().SelectedWindow() : -1;
}

_stVideoWindowInfo PtzPollingHost::WindowSlot(int window) const {
    return view_.Hub().Lookup().WindowSlot(window);
}

bool PtzPollingHost::CheckPermission(int bit) {
    return view_.CheckPermission(bit);
}

void PtzPollingHost::ShowTip(const std::string& caption, const std::string& text) {
    view_.ShowTip(caption, text);
}

void PtzPollingHost::SelectWindow(int window) {
    if (CPreviewDialog* grid = view_.Live().LiveGridWindow()) grid->Grid().SelectWindow(window);
}

bool PtzPollingHost::HasRight(int bit) const {
    return view_.CurrentUser().HasRight(bit);
}

// --- IPollListSource ---

std::shared_ptr<const PollList> PtzPollingHost::CurrentPollList() {
    return runner_->List();
}

// numbersGiven_ only turns on here. It stays set until ApplyPollList has requested the group file
// save.
std::vector<kv::CandidateDevice> PtzPollingHost::CandidateDevices() {
    bool gaveNumbers = false;
    auto devices = kv::CollectCandidateDevices(view_.Hub().Wiring().devices, *this, &gaveNumbers);
    numbersGiven_ = numbersGiven_ || gaveNumbers;
    return devices;
}

void PtzPollingHost::ApplyPollList(const PollList& list) {
    // A round that runs keeps the list it started with; the next round takes this one.
    runner_->SetList(list);
    // The file is saved right after the runner takes the list.
    runner_->SavePollFile(StorePath("poll.dat"));
    // The file names devices by the numbers the page gave them: the tree keeps them for the
    // next start.
    if (numbersGiven_) {
        // The group file is saved only if CandidateDevices gave out numbers since the last apply,
        // and the flag is then cleared.
        view_.Hub().RequestGroupFileSave();
        numbersGiven_ = false;
    }
}

// --- ISerialKeyboardHost ---

kv::SerialSettings PtzPollingHost::LoadSerialSettings() {
    // Reloads from the application's storage before returning, so the result matches what is
    // saved.
    view_.App().LoadSerialSettings();
    return view_.App().GetSerialSettings();
}

void PtzPollingHost::SaveSerialSettings(const kv::SerialSettings& s) {
    COrvikApp& app = view_.App();
    app.SetSerialPortName(s.portName);
    app.SetSerialBaudRate(s.baudRate);
    app.SetSerialDataBits(s.dataBits);
    app.SetSerialStopBit(s.stopBit);
    app.SetSerialParityBit(s.parityBit);
    app.SetSerialProtoType(s.protoType);
    // The keyboard reads the protocol from the application: the new one applies to the next byte.
    app.LoadSerialSettings();
}

// The reload makes GetSerialSettings report the new switch.
void PtzPollingHost::SetOpenSerial(int on) {
    view_.App().SetOpenSerial(on);
    view_.App().LoadSerialSettings();
}

// The keyboard is created once and reused for later opens. Its protocol is read from the
// application through the lambda, not copied in at creation.
bool PtzPollingHost::OpenKeyboard(const std::string& port, const std::string& baud) {
    if (!keyboard_) {
        COrvikApp* app = &view_.App();
        keyboard_ =
            std::make_unique<CSerialCtrlPTZ>(*this, [app] { return app->GetSerialSettings().protoType; });
    }
    keyboardOpen_ = keyboard_->OpenPort(port, baud);
    return keyboardOpen_;
}

// Works when no keyboard exists yet, and keyboardOpen_ is cleared either way.
void PtzPollingHost::CloseKeyboard() {
    if (keyboard_) keyboard_->ClosePort();
    keyboardOpen_ = false;
}
