// The side panel's PTZ and preset pages and the local settings' polling and keyboard pages in
// one window, filled with a sample camera, preset and route names and a polling list, for a
// look on a real X server:
//
//   ptz_pages [--shot out.png]     with --shot: saves the window's picture and ends
//
// tools/ptz_pages/shot.sh runs it on Xvfb.
#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "device/CDeviceList.h"
#include "hub/DeviceCommandQueue.h"
#include "liveview/polling/CPollDialog.h"
#include "liveview/ptz/CPTZDialog.h"
#include "liveview/ptz/CPreSetDialog.h"
#include "liveview/ptz/CSerialCtrlDemoDlg.h"
#include "platform/AppPaths.h"

namespace {

// One camera in window 0, selected.
class SampleGrid : public kv::IPtzTarget {
public:
    // The camera's raw pointer is read before the owning pointer is passed to AddDevice, and
    // window 0 is then bound to channel 0 of that camera, the slot that SelectedWindow reports.
    SampleGrid() {
        auto device = std::make_unique<CDevice>();
        device->SetDeviceId(1240);
        device->Stored().SetName("gate camera");
        device->Stored().SetChannelCount(1);
        camera_ = device.get();
        devices_.AddDevice(device);
        slots_.Assign(0, camera_, 0);
    }
    // RemoveAll runs in the destructor body, before any member is destroyed, so commands_ and
    // slots_ still exist while the devices are cleared.
    ~SampleGrid() override { devices_.RemoveAll(); }
    int SelectedWindow() const override { return 0; }
    _stVideoWindowInfo WindowSlot(int window) const override { return slots_.Get(window); }
    CDeviceList& Devices() override { return devices_; }
    kv::IDeviceCommands& Commands() override { return commands_; }
    // Every permission check passes and tips are dropped, so each control on the pages stays
    // usable with no host behind them.
    bool CheckPermission(int) override { return true; }
    void ShowTip(const std::string&, const std::string&) override {}

private:
    CDeviceList devices_;
    // The queue looks devices up by id through devices_, which is declared above it and so is
    // constructed first; the lambda keeps `this`, so the queue must not outlive this object.
    kv::DeviceCommandQueue commands_{[this](int id) { return devices_.FindDeviceGuarded(id); }, 1};
    CVideoWindowSlots slots_;
    CDevice* camera_ = nullptr;
};

class SamplePolling : public kv::IPollListSource {
public:
    // The second entry reuses e after the first push_back and changes only its name and dwell, so
    // "yard" keeps the page, mode and window 0 assignment set for "gate".
    SamplePolling() {
        CPoll e;
        e.SetName("gate");
        e.SetMode(4);
        e.SetDwell(20);
        e.AddPage(MakePollPage(4));
        e.GetPage()->SetWindow(0, 0, "00001240", "CH01", "gate camera");
        list_.push_back(e);
        e.SetName("yard");
        e.SetDwell(15);
        list_.push_back(e);
    }
    // Each call builds a new read-only PollList from list_, so edits made on the page reach list_
    // only through ApplyPollList.
    std::shared_ptr<const PollList> CurrentPollList() override {
        return std::make_shared<const PollList>(list_);
    }
    // The two candidates give the polling page one channel list of two and one of three to pick
    // from.
    std::vector<kv::CandidateDevice> CandidateDevices() override {
        return {{"gate camera", "00001240", {"CH01", "CH02"}},
                {"yard NVR", "00001241", {"door", "lane", "dock"}}};
    }
    // Saving replaces the whole list, so the next CurrentPollList shows what the page applied.
    void ApplyPollList(const PollList& list) override { list_ = list; }

private:
    PollList list_;
};

class SampleKeyboard : public kv::ISerialKeyboardHost {
public:
    // Only openSerial is set and the keyboard never opens, so the page shows its closed state with
    // serial enabled.
    kv::SerialSettings LoadSerialSettings() override {
        kv::SerialSettings s;
        s.openSerial = 1;
        return s;
    }
    void SaveSerialSettings(const kv::SerialSettings&) override {}
    void SetOpenSerial(int) override {}
    bool KeyboardOpen() const override { return false; }
    bool OpenKeyboard(const std::string&, const std::string&) override { return false; }
    void CloseKeyboard() override {}
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The picture is taken only for exactly "--shot PATH"; any other arguments leave shot empty
    // and the window open until closed.
    const std::string shot = argc == 3 && std::string(argv[1]) == "--shot" ? argv[2] : "";
    const std::string home = GetAppDirectory();
    SampleGrid grid;
    kv::PresetStore presets(home + "ptz_pages_preset.dat", 16);
    kv::CruiseStore cruises(home + "ptz_pages_cruise.dat", 16);
    // The key 1240 matches the sample camera's device id, so the preset page finds names for
    // presets 1, 2 and 4 and leaves 3 unnamed.
    presets.Update(1240, true, [](_stPresetInfo& p) {
        p.SetName(1, "gate");
        p.SetName(2, "lane");
        p.SetName(4, "dock");
    });
    cruises.Update(1240, true, [](_stCruiseInfo& c) { c.SetName(1, "night round"); });
    SamplePolling polling;
    SampleKeyboard keyboard;

    // The window is declared after grid, the stores, polling and keyboard, so it and its child
    // dialogs are destroyed before the objects they were handed.
    QWidget window;
    window.setWindowTitle("ptz_pages");
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* ptz = new CPTZDialog(&window);
    ptz->setFixedSize(221, 261);
    ptz->SetView(&grid);
    auto* preset = new CPreSetDialog(&window);
    preset->setFixedSize(221, 261);
    preset->SetView(&grid, &presets, &cruises);
    auto* poll = new CPollDialog(&window);
    poll->setFixedSize(1040, 300);
    poll->SetView(&polling);
    auto* serial = new CSerialCtrlDemoDlg(&window);
    serial->setFixedSize(260, 300);
    serial->SetView(&keyboard);
    // Pages sit left to right in this order, each aligned to the top so the shorter PTZ pages do
    // not stretch to the 300 pixel row.
    for (QWidget* w : std::initializer_list<QWidget*>{ptz, preset, poll, serial})
        row->addWidget(w, 0, Qt::AlignTop);
    window.move(0, 0);
    window.show();
    if (!shot.empty()) {
        // The grab waits 600 ms after show so the window has time to be mapped and painted; the
        // exit code is 0 when the PNG was written and 1 otherwise.
        QTimer::singleShot(600, [&] {
            const QPixmap picture = window.screen()->grabWindow(window.winId());
            const bool ok = picture.save(QString::fromStdString(shot), "PNG");
            if (!ok) std::fprintf(stderr, "ptz_pages: cannot write %s\n", shot.c_str());
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
