/*
 * Implements the test doubles for the grid. ListCommands runs each command at once on the caller's
 * thread and reports kNoDevice when the guarded lookup finds nothing. MarksRecording keeps a
 * mutex-guarded set of (device id, channel, kind) triples. FakeGrid gives every window a surface
 * id and answers the host and keyboard calls by writing short lines to the shared journal, which
 * tests then read.
 */
#include "FakeGrid.h"

namespace kvtest {

// When the guarded lookup finds no device, work never runs, result stays 0 and done gets
// kNoDevice; otherwise the guard lives until work returns.
void ListCommands::Post(int deviceId, Work work, Done done) {
    int result = 0;
    bool ran = false;
    if (CDevice::CallbackGuard d = devices_.FindDeviceGuarded(deviceId)) {
        result = work(*d);
        ran = true;
    }
    // An empty done callback drops the outcome.
    if (done) done(ran ? kv::CommandOutcome::kDone : kv::CommandOutcome::kNoDevice, result);
}

// No lookup here: the caller's shared pointer holds the device, so the outcome is always kDone.
void ListCommands::PostOwned(std::shared_ptr<CDevice> device, Work work, Done done) {
    const int result = work(*device);
    if (done) done(kv::CommandOutcome::kDone, result);
}

bool MarksRecording::WritesNothing(int deviceId, int channel, RecordMarkKind kind) {
    std::lock_guard<std::mutex> l(mutex_);
    return nothing_.count({deviceId, channel, kind}) != 0;
}

void MarksRecording::SetWritesNothing(int deviceId, int channel, RecordMarkKind kind, bool nothing) {
    std::lock_guard<std::mutex> l(mutex_);
    // Inserting a triple already present or erasing one that is absent changes nothing, so
    // repeated calls are harmless.
    if (nothing)
        nothing_.insert({deviceId, channel, kind});
    else
        nothing_.erase({deviceId, channel, kind});
}

FakeGrid::FakeGrid(Journal& j) : journal(j) {
    // Window w gets surface 1000 + w; for example, window 5 gets 1005, the number that appears in
    // Start lines.
    for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w) {
        windows.SetVideoWindow(w, static_cast<kv::SurfaceId>(1000 + w));
        marks[w] = "---";
    }
}

FakeGrid::~FakeGrid() {
    // The list is emptied while the windows, commands and journal still exist.
    devices.RemoveAll();
}

ScriptedDevice& FakeGrid::AddDevice(const std::string& tag, int id, const std::string& number, int channels,
                                    int type) {
    // The reference is taken before ownership moves into the list and stays valid while the list
    // keeps the device.
    auto device = std::make_unique<ScriptedDevice>(tag, id, type, number, channels, journal);
    ScriptedDevice& d = *device;
    // AddDevice takes a unique_ptr to the base class, so the derived pointer is converted first.
    std::unique_ptr<CDevice> owned = std::move(device);
    devices.AddDevice(owned);
    return d;
}

void FakeGrid::Place(int window, CDevice* device, int channel) {
    windows.Assign(window, device, channel);
}

std::string FakeGrid::Shows(int window) const {
    const _stVideoWindowInfo s = windows.Get(window);
    // The name is the tag the ScriptedDevice constructor stored; for example, tag "A" on channel 2
    // gives "A:2".
    if (!s.device) return "-";
    return std::string(s.device->Stored().GetName()) + ":" + std::to_string(s.channel);
}

bool FakeGrid::CheckPermission(int bit) {
    // Only refusals are journaled; with the default rights of ~0u, no bit from 0 to 31 is refused.
    if (HasRight(bit)) return true;
    journal.Add("refused " + std::to_string(bit));
    return false;
}

void FakeGrid::ShowTip(const std::string& caption, const std::string& text) {
    journal.Add("tip " + caption + ": " + text);
}

void FakeGrid::SelectWindow(int window) {
    selected = window;
    journal.Add("select " + std::to_string(window));
}

void FakeGrid::SetLayout(int newMode, int newPage) {
    mode = newMode;
    page = newPage;
    journal.Add("layout " + std::to_string(newMode) + " page " + std::to_string(newPage));
}

void FakeGrid::SetRecordMarks(int window, bool manual, bool timer, bool alarm) {
    // Out-of-range windows are ignored, so marks is never indexed past kWindowCount.
    if (window < 0 || window >= CVideoWindowSlots::kWindowCount) return;
    // For example, manual and alarm on with timer off gives "m-a".
    marks[window] = std::string(manual ? "m" : "-") + (timer ? "t" : "-") + (alarm ? "a" : "-");
}

void FakeGrid::MarkPollChannel(const std::string& entry, int deviceId, int channel, bool on) {
    // For example, entry "G1" with device 7, channel 2 and on set gives "group G1 7:2 on".
    journal.Add("group " + entry + " " + std::to_string(deviceId) + ":" + std::to_string(channel) +
                (on ? " on" : " off"));
}

void FakeGrid::FillPollTree() {
    journal.Add("group rebuilt");
}

void FakeGrid::SetChannelOpenMark(int deviceId, int channel, bool open) {
    journal.Add("tree " + std::to_string(deviceId) + ":" + std::to_string(channel) +
                (open ? " open" : " closed"));
}

void FakeGrid::ShowMessage(const std::string& text, const std::string& caption) {
    journal.Add("box " + caption + ": " + text);
}

}  // namespace kvtest
