#pragma once
// A pop-out video window: one device channel in a small floating window. Pressing in the
// middle third of the picture's top, bottom, left or right steers a PTZ camera that way until
// the button is released; the per-window tool bar shows along the bottom while the mouse is
// over the window. Its close box, Enter and Escape all tell the owner (posted), which hands the
// stream back to the grid or stops it. In standalone mode (the add-device dialog's test
// preview) it logs the device under test in, plays its channel 0 and steers that device; the
// login, the start and the logout at its end run on the device command queue, as the PTZ
// commands of every pop-out and its tool bar do.
#include <QCursor>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

#include "device/CDevice.h"
#include "hub/DeviceCommandQueue.h"
#include "uikit/CDialog_Ex.h"

class CToolsDialogEx;
class CVideoStatic;

namespace kv {
class ILiveViewHost;
}

class CChildWindow : public CDialog_Ex {
    Q_OBJECT
public:
    // 292 x 195 dialog units.
    static constexpr int kWidth = 438;
    static constexpr int kHeight = 317;
    static constexpr int kRightPtz = 3;  // RIGHT_PTZ

    // A pop-out of the view's device `deviceId`, channel `channel`; its device calls go to
    // `commands`.
    CChildWindow(kv::ILiveViewHost* view, kv::IDeviceCommands& commands, int deviceId, int channel,
                 QWidget* parent = nullptr);
    ~CChildWindow() override;

    // Standalone mode for a device that is not in the device list; before OnInitDialog. The
    // window and the commands it posts share the device; the last of them frees it.
    void SetStandalone(std::shared_ptr<CDevice> device);
    bool OnInitDialog() override;

    int GetDeviceId() const { return deviceId_; }
    int GetChannel() const { return channel_; }
    // A reused pop-out takes another channel.
    void Rebind(int deviceId, int channel);
    void SetTitle(const QString& text);
    // Places the window's top-left corner at the screen point, kept inside the screen.
    void MoveNear(QPoint screen);
    CVideoStatic* Video() const { return video_; }
    CToolsDialogEx* ToolBar() const { return toolBar_; }
    void ShowToolBar(bool show);
    // The PTZ code of a press in the picture (client coordinates); 0 outside every zone.
    int ZoneAt(QPoint client) const;

signals:
    // WM_POPUP_CLOSED, posted: the close box, Enter or Escape.
    void popupClosed(int deviceId, int channel);

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // A press in a PTZ zone: the operator's PTZ right, then the command.
    void SendPTZ(int code);
    // Posts a PTZ command for the window's channel at the pop-out's speed (its tool bar's too);
    // the answer (may be empty) comes back here.
    void PostPtz(int code, std::function<void(int)> answer);
    // Posts work for the window's device (the device under test, or the listed one by id).
    void Post(kv::IDeviceCommands::Work work, kv::IDeviceCommands::Done done);
    // The standalone device, or the view's device found by id, held while it is used; empty
    // once the device was deleted.
    CDevice::CallbackGuard Device() const;
    void BindToolBar();

    kv::ILiveViewHost* view_;
    int deviceId_;
    int channel_;
    std::shared_ptr<CDevice> standalone_;
    kv::IDeviceCommands& commands_;
    CVideoStatic* video_ = nullptr;
    CToolsDialogEx* toolBar_ = nullptr;
    std::array<QCursor, 4> cursors_;
};
