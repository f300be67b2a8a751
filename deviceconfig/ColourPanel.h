#pragma once
// The image colour panel of the live view's side panel: brightness, hue, saturation and
// contrast of the selected grid window's channel, read from its device when the panel shows or
// another window is selected, written when a slider is let go, and a "restore default" button
// with each vendor family's own values. Only the LangChi, I8, XiongMai and QV families have the
// calls; for every other device the panel's controls are disabled. A failed read or write is
// told. Device calls run on the device's command worker; their answers come back on the GUI
// thread.
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <set>

#include "deviceconfig/ColourCalls.h"
#include "deviceconfig/LatestValueWriter.h"
#include "deviceconfig/VideoParamRules.h"

class CBitmapSlider;
class CDevice;
class PngButton;
class QLabel;

namespace kv::cfg {

class IColourPanelHost {
public:
    struct Window {
        int deviceId = 0;
        int deviceType = 0;
        int channel = 0;
    };
    virtual ~IColourPanelHost() = default;
    // The selected grid window when it holds a device.
    virtual std::optional<Window> SelectedWindow() const = 0;
    // Runs work on the device's command worker; done runs on the GUI thread with work's
    // result, false when the device is gone.
    virtual void Post(int deviceId, std::function<bool(CDevice&)> work, std::function<void(bool)> done) = 0;
    // Tells the operator (a box with the caption "tips" and the warning icon).
    virtual void Warn(const char* key) = 0;
};

// Shown under the controls for a device without colour calls.
constexpr const char* kNoColourCallsText = "this device has no image colour settings";

class CVParamDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 210;
    static constexpr int kHeight = 328;

    explicit CVParamDialog(QWidget* parent = nullptr);
    void SetView(IColourPanelHost* host) { host_ = host; }

    // Ranges and values of the selected window's device (tab shown, another window selected).
    void LoadColorValues();
    void RefreshColorValues() { LoadColorValues(); }
    // The operator let a slider go: the four values go to the device.
    void WriteColorValues();
    void RestoreDefault();

    CBitmapSlider* Slider(int k) const { return sliders_[static_cast<std::size_t>(k)]; }
    PngButton* RestoreButton() const { return restore_; }
    QLabel* Note() const { return note_; }
    Colours Positions() const;
    int Writes() const { return writes_; }
    bool Busy() const { return reading_ || writer_.Busy(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void SetRanges(int deviceType);
    void SetPositions(const Colours& c);
    void Send(const Colours& c);
    void WriteEnded(bool ok);

    IColourPanelHost* host_ = nullptr;
    std::array<CBitmapSlider*, 4> sliders_{};
    PngButton* restore_ = nullptr;
    QLabel* note_ = nullptr;
    // Families read at least once (their "restore default" needs a read first).
    std::set<ColourFamily> read_;
    LatestValueWriter<Colours> writer_;
    std::optional<IColourPanelHost::Window> writing_;  // where the write in flight goes
    bool reading_ = false;
    int generation_ = 0;  // a read answered after another window was chosen is dropped
    int writes_ = 0;
};

}  // namespace kv::cfg
