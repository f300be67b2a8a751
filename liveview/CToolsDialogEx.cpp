/*
 * Shows a bar of four picture buttons for one bound channel and turns their clicks and holds into
 * commands for that channel's device. Bind supplies everything the buttons need. Each handler
 * fetches the device through the bound source when it runs, so when the source yields no device
 * the handler simply returns. Zoom buttons report press and release through pressNotify; snapshot
 * and record use plain clicks and the kv posting helpers, and the record answer refreshes the
 * record pictures.
 */
#include "liveview/CToolsDialogEx.h"

#include <QPainter>
#include <QPointer>

#include "device/CDevice.h"
#include "hub/stores/CUserData.h"
#include "liveview/LiveGrid.h"
#include "liveview/LiveViewCommands.h"
#include "skinlib/BrisoltMessages.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/PngButton.h"
#include "skinlib/SkinSupport.h"

namespace {

PngButton* MakeButton(QWidget* parent, int id, QPoint at, const char* tip) {
    auto* b = new PngButton(parent);
    b->setObjectName(QString("button%1").arg(id));
    // Buttons are 24 by 22 and are placed 26 pixels apart from x 10, at y 4.
    b->resize(24, 22);
    b->move(at);
    b->setToolTip(QString::fromStdString(ConvertString(tip)));
    return b;
}

}  // namespace

CToolsDialogEx::CToolsDialogEx(QWidget* parent) : QWidget(parent) {
    setObjectName("CToolsDialogEx");
    // Opaque painting holds because paintEvent covers the whole rectangle, either with the picture
    // or with a fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    background_ = brisolt::LoadPicture(brisolt::AssetPath("res\\toolbottom_1.png"));
    snap_ = MakeButton(this, kSnap, {10, 4}, "capture");
    snap_->SetButtonImage("res\\snapEover.png", "res\\snapDE.png", "res\\snapdownE.png", "res\\snapDE.png");
    // Each zoom button carries the text of its own direction.
    zoomOut_ = MakeButton(this, kZoomOut, {36, 4}, "Diminish");
    zoomOut_->SetButtonImage("res\\ZoomDelDE.png", "res\\ZoomDelUE.png", "res\\ZoomDelNE.png",
                             "res\\ZoomDelUE.png");
    zoomIn_ = MakeButton(this, kZoomIn, {62, 4}, "Magnify");
    zoomIn_->SetButtonImage("res\\ZoomAddDE.png", "res\\ZoomAdd.png", "res\\ZoomAddNE.png",
                            "res\\ZoomAdd.png");
    record_ = MakeButton(this, kRecord, {88, 4}, "record");
    // Before Bind there is no device source, so this shows the not-recording pictures.
    UpdateRecordButton();
    // A zoom runs only while its button is held: the press starts it, the release stops it.
    for (auto [button, code] : {std::pair{zoomIn_, int{kPtzZoomIn}}, std::pair{zoomOut_, int{kPtzZoomOut}}})
        connect(button, &PngButton::pressNotify, this,
                [this, code = code, button = button](int phase, QWidget*) {
                    // Any phase other than the press sends code 0 with no button.
                    if (phase == brisolt::kPngButtonDown)
                        SendPTZ(code, button);
                    else
                        SendPTZ(0);
                });
    connect(snap_, &QAbstractButton::clicked, this, &CToolsDialogEx::TakeSnapshot);
    connect(record_, &QAbstractButton::clicked, this, &CToolsDialogEx::ToggleRecord);
}

void CToolsDialogEx::Bind(kv::ILiveViewHost* view, int channel, DeviceSource device, kv::DevicePoster post,
                          PtzSender ptz, bool hideRecord) {
    view_ = view;
    channel_ = channel;
    device_ = std::move(device);
    post_ = std::move(post);
    ptz_ = std::move(ptz);
    hideRecord_ = hideRecord;
    // The record pictures are then refreshed for the newly bound channel.
    record_->setVisible(!hideRecord);
    UpdateRecordButton();
}

CDevice::CallbackGuard CToolsDialogEx::Device() const {
    // The source is called on every use, so a device that is gone shows up at the next click; with
    // no source an empty guard comes back.
    return device_ ? device_() : CDevice::CallbackGuard();
}

PngButton* CToolsDialogEx::Button(int id) const {
    switch (id) {
        case kSnap:
            return snap_;
        case kZoomOut:
            return zoomOut_;
        case kZoomIn:
            return zoomIn_;
        case kRecord:
            return record_;
        default:
            return nullptr;
    }
}

void CToolsDialogEx::UpdateRecordButton() {
    const CDevice::CallbackGuard device = Device();
    // Also false when there is no device, which gives the not-recording pictures.
    recordShown_ = device && device->Stored().IsManualRecording(channel_);
    if (recordShown_)
        record_->SetButtonImage("res\\recordoverEx.png", "res\\recordEx.png", "res\\recorddownEx.png",
                                "res\\recordEx.png");
    else
        record_->SetButtonImage("res\\recordoverE.png", "res\\recordE.png", "res\\recorddownE.png",
                                "res\\recordoverE.png");
    record_->update();
}

void CToolsDialogEx::SendPTZ(int code, PngButton* button) {
    if (!ptz_ || !Device()) return;
    // A guarded pointer, because the answer comes later and the button may be deleted by then; a
    // null or deleted button just skips the reset.
    QPointer<PngButton> b = button;
    ptz_(code, [b](int answer) {
        // Only answer 0 drops the pressed look; any other answer leaves the button as it is.
        if (answer == 0 && b) b->setDown(false);
    });
}

void CToolsDialogEx::TakeSnapshot() {
    // Does nothing unless the view, the poster and the device are all present and the capture
    // right is granted.
    if (!view_ || !post_ || !Device() || !kv::ManualRightGranted(*view_, RIGHT_CAPTURE)) return;
    kv::PostChannelSnapshot(*view_, this, post_, channel_);
}

void CToolsDialogEx::ToggleRecord() {
    if (!view_ || !post_) return;
    const CDevice::CallbackGuard device = Device();
    if (!device) return;
    // The wanted state is the opposite of the device's stored flag, read now rather than taken
    // from recordShown_.
    const bool on = !device->Stored().IsManualRecording(channel_);
    // The recording right is checked only to start; stopping needs no right.
    if (on && !kv::ManualRightGranted(*view_, RIGHT_LOCAL_RECORD)) return;
    // The answer's flag is ignored; the pictures are read again from the device's flag either way.
    kv::PostManualRecord(*view_, this, post_, channel_, on, [this](bool) { UpdateRecordButton(); });
}

void CToolsDialogEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (background_.isNull())
        p.fillRect(rect(), QColor(40, 40, 42));
    else
        p.drawImage(rect(), background_);
}

void CToolsDialogEx::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    emit mouseLeft();
}
