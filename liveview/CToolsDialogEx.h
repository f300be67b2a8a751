#pragma once
// The tool bar of a pop-out video window, along its bottom 30 pixels while the mouse is over
// the window: a snapshot of the window's channel, PTZ zoom out and in while a button is held,
// and manual recording of the channel. It works on the channel it is bound to, not on the
// grid's selection; without a bound device (or once it was deleted) every button does nothing.
// The zoom, snapshot and record commands go to the device's command worker; a zoom the device
// does not take drops its button's pressed look, and the record button changes when the
// recording's answer comes.
#include <QImage>
#include <QWidget>
#include <functional>

#include "device/CDevice.h"
#include "hub/DeviceCommandQueue.h"

class PngButton;

namespace kv {
class ILiveViewHost;
}

class CToolsDialogEx : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    enum ButtonId : int { kSnap = 1106, kZoomOut = 1011, kZoomIn = 1010, kRecord = 1339 };
    enum PtzCode : int { kPtzZoomIn = 24, kPtzZoomOut = 25 };

    explicit CToolsDialogEx(QWidget* parent = nullptr);

    // Finds the bound device each time a button needs it, held while it is used; empty when
    // there is none (any more).
    using DeviceSource = std::function<CDevice::CallbackGuard()>;
    // Posts a PTZ command (code) for the bound channel; the device's answer comes back on the
    // GUI thread (0 also when the device is gone).
    using PtzSender = std::function<void(int code, std::function<void(int answer)> answer)>;

    // The context, before the bar is shown: the view, the bound channel, where its device is
    // found, where its commands and its PTZ commands go and whether the record button is hidden.
    void Bind(kv::ILiveViewHost* view, int channel, DeviceSource device, kv::DevicePoster post, PtzSender ptz,
              bool hideRecord);
    PngButton* Button(int id) const;
    // The record button's pictures follow the device's manual-recording flag.
    void UpdateRecordButton();
    // The record button shows a running recording.
    bool RecordShown() const { return recordShown_; }
    // Posts the command; `button` (may be null) drops its pressed look when the device refuses.
    void SendPTZ(int code, PngButton* button = nullptr);
    // The snapshot button: the saved prompt, or "snap failed!", once the device answered.
    void TakeSnapshot();
    // The record button: starts or stops the channel's manual recording.
    void ToggleRecord();

signals:
    // The mouse left the bar (the pop-out hides it unless the mouse went back to the picture).
    void mouseLeft();

protected:
    void paintEvent(QPaintEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    CDevice::CallbackGuard Device() const;

    kv::ILiveViewHost* view_ = nullptr;
    int channel_ = 0;
    DeviceSource device_;
    kv::DevicePoster post_;
    PtzSender ptz_;
    bool hideRecord_ = false;
    bool recordShown_ = false;
    PngButton* snap_ = nullptr;
    PngButton* zoomOut_ = nullptr;
    PngButton* zoomIn_ = nullptr;
    PngButton* record_ = nullptr;
    QImage background_;
};
