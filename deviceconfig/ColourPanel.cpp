/*
 * Builds the colour panel's four icon and slider rows and its restore button, and drives their
 * device calls through the host. LoadColorValues reads the selected window's colours; slider
 * releases go through writer_, whose Offer and Finished decide which values are sent;
 * RestoreDefault writes the family's defaults. Each read and write answer carries the generation
 * it started in, and LoadColorValues raises generation_, so answers meant for an earlier window
 * are dropped. A QPointer in every answer drops it when the panel is already gone.
 */
#include "deviceconfig/ColourPanel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "platform/AppPaths.h"
#include "skinlib/CBitmapSlider.h"
#include "skinlib/PngButton.h"
#include "skinlib/WindowText.h"

namespace kv::cfg {

namespace {
// Indexed by row k: 0 brightness, 1 hue, 2 saturation, 3 contrast, the order in which Positions
// and SetPositions fill the Colours array and in which DrawnIcon picks its case.
constexpr const char* kTips[4] = {"brightness", "hue", "saturation", "contrast"};
constexpr const char* kIcons[4] = {"res/brightness.png", "res/hue.png", "res/saturation.png", "res/contrast.png"};

// The icon of a value when the program folder has no picture for it: a sun, a colour wheel, a
// drop half filled, a circle half black.
QPixmap DrawnIcon(int k) {
    // Drawn on a transparent 24 x 24 pixmap, the size the icon labels use; any k above 2 gets the
    // half-black circle.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(5, 5, 14, 14);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    switch (k) {
        case 0:
            for (int i = 0; i < 8; ++i) {
                p.save();
                p.translate(12, 12);
                // Eight rays 45 degrees apart, each running from 7.5 to 10.5 pixels off the centre
                // (12, 12).
                p.rotate(45.0 * i);
                p.drawLine(QPointF(0, 7.5), QPointF(0, 10.5));
                p.restore();
            }
            p.setBrush(QColor(250, 200, 40));
            p.drawEllipse(QRectF(7, 7, 10, 10));
            break;
        case 1:
            for (int i = 0; i < 6; ++i) {
                p.setBrush(QColor::fromHsv(60 * i, 220, 240));
                // Qt pie angles are in sixteenths of a degree: segment i spans 60*i to 60*(i+1)
                // degrees in hue 60*i, so six segments close the wheel.
                p.drawPie(disc.adjusted(-2, -2, 2, 2), i * 60 * 16, 60 * 16);
            }
            break;
        case 2: {
            QPainterPath drop;
            drop.moveTo(12, 3);
            drop.cubicTo(17, 10, 19, 13, 19, 15);
            drop.arcTo(QRectF(5, 8, 14, 14), 0, -180);
            drop.cubicTo(5, 13, 7, 10, 12, 3);
            p.setBrush(QColor(40, 110, 220));
            p.drawPath(drop);
            break;
        }
        default:
            p.setBrush(Qt::white);
            p.drawEllipse(disc.adjusted(-2, -2, 2, 2));
            p.setBrush(Qt::black);
            p.drawPie(disc.adjusted(-2, -2, 2, 2), 90 * 16, 180 * 16);
            break;
    }
    return pm;
}

}  // namespace

CVParamDialog::CVParamDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("colour panel"));
    resize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(205, 205, 207));
    setPalette(pal);
    for (int k = 0; k < 4; ++k) {
        // Rows are 48 pixels apart, at y 20, 68, 116 and 164, which leaves the restore button and
        // the note at 210 to 250 below the last row.
        const int y = 20 + k * 48;
        auto* icon = new QLabel(this);
        icon->setGeometry(10, y, 24, 24);
        const QPixmap picture(QString::fromStdString(GetAppDirectory() + kIcons[k]));
        // A picture from the program folder is scaled to 24 x 24; only a missing or unreadable one
        // is replaced by the drawn icon.
        icon->setPixmap(picture.isNull() ? DrawnIcon(k)
                                         : picture.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Tool tips in blue: the hint names the value.
        icon->setToolTip(QStringLiteral("<span style='color:#0000ff'>%1</span>").arg(Tr(kTips[k]).toHtmlEscaped()));
        auto* slider = new CBitmapSlider(this);
        slider->setObjectName(QString::fromUtf8(kTips[k]));
        slider->SetBitmapChannel(427, 428);
        slider->SetBitmapThumb(429, 430);
        slider->DrawFocusRect(false);
        slider->setOrientation(Qt::Horizontal);
        slider->setGeometry(40, y, 160, 24);
        // The range 0 to 255 holds until LoadColorValues sets the device family's maximum.
        slider->SetRange(0, 255);
        slider->SetDlgCtrlID(k);
        sliders_[static_cast<std::size_t>(k)] = slider;
        // Only letting a slider go writes; dragging it alone sends nothing.
        connect(slider, &CBitmapSlider::sliderReleasedAt, this, [this] { WriteColorValues(); });
    }
    restore_ = new PngButton(this);
    restore_->SetButtonImage("res\\chuchang.png", "res\\chuchang_over.png", "res\\chuchang_down.png", "res\\chuchang.png");
    restore_->SetButtonText(ConvertString("restore default").c_str());
    restore_->setGeometry(55, 220, 100, 28);
    connect(restore_, &PngButton::clicked, this, [this] { RestoreDefault(); });
    // Why the controls cannot be moved, in the restore button's place.
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("colour note"));
    // The note shares the restore button's place; LoadColorValues shows exactly one of the two.
    note_->setGeometry(10, 210, kWidth - 20, 40);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    note_->setText(QString::fromStdString(ConvertString(kNoColourCallsText)));
    note_->hide();
}

Colours CVParamDialog::Positions() const {
    Colours c{};
    for (std::size_t k = 0; k < 4; ++k)
        c[k] = sliders_[k]->value();
    return c;
}

void CVParamDialog::SetRanges(int deviceType) {
    for (CBitmapSlider* s : sliders_)
        s->SetRange(0, ColourRangeMax(deviceType));
}

void CVParamDialog::SetPositions(const Colours& c) {
    for (std::size_t k = 0; k < 4; ++k)
        sliders_[k]->SetPos(c[k]);
}

void CVParamDialog::LoadColorValues() {
    const auto window = host_ ? host_->SelectedWindow() : std::nullopt;
    if (!window) return;
    SetRanges(window->deviceType);
    // The new generation makes earlier read and write answers be dropped, and the fresh writer
    // forgets values still waiting for the previous window.
    ++generation_;
    writer_ = LatestValueWriter<Colours>{};
    const ColourFamily family = ColourFamilyOf(window->deviceType);
    // A device without the calls gets controls that cannot be moved rather than ones that do
    // nothing.
    for (CBitmapSlider* s : sliders_)
        s->setEnabled(family != ColourFamily::None);
    restore_->setEnabled(family != ColourFamily::None);
    restore_->setVisible(family != ColourFamily::None);
    note_->setVisible(family == ColourFamily::None);
    if (family == ColourFamily::None) return;
    // The worker fills this shared Colours and the answer reads it on the GUI thread; both lambdas
    // hold it, so it lives until the last of them is gone.
    auto values = std::make_shared<Colours>();
    // reading_ keeps Busy() true until the answer; a dropped answer leaves it set until a later
    // read's answer clears it.
    reading_ = true;
    QPointer<CVParamDialog> self = this;
    const int generation = generation_;
    host_->Post(
        window->deviceId,
        [values, channel = window->channel](CDevice& d) { return ReadDeviceColours(d, channel, *values); },
        [self, values, family, generation](bool ok) {
            if (!self || generation != self->generation_) return;
            self->reading_ = false;
            // A failed read leaves the sliders where they were, and says so.
            if (!ok) {
                if (self->host_) self->host_->Warn("read parameters failed");
                return;
            }
            // Remembering the family lets RestoreDefault go ahead for I8 and QV.
            self->read_.insert(family);
            self->SetPositions(*values);
            // The writer is reset to the values just read.
            self->writer_.Reset(*values);
        });
}

void CVParamDialog::WriteColorValues() {
    if (!host_) return;
    if (!host_->SelectedWindow()) {
        host_->Warn("please select device you want to control, warning");
        return;
    }
    // Offer returns a value to send now, or nothing; a value it keeps is handed on later by
    // Finished in WriteEnded.
    if (const auto next = writer_.Offer(Positions())) Send(*next);
}

void CVParamDialog::Send(const Colours& c) {
    const auto window = host_ ? host_->SelectedWindow() : std::nullopt;
    // With no window, or a device without colour calls, the writer is replaced, so no waiting
    // value goes out afterwards.
    if (!window || ColourFamilyOf(window->deviceType) == ColourFamily::None) {
        writer_ = LatestValueWriter<Colours>{};
        return;
    }
    // writes_ counts every write and restore that is posted, whether it succeeds or not.
    ++writes_;
    QPointer<CVParamDialog> self = this;
    const int generation = generation_;
    host_->Post(
        window->deviceId, [c, channel = window->channel](CDevice& d) { return WriteDeviceColours(d, channel, c); },
        [self, generation](bool ok) {
            // An answer from an earlier generation is dropped without WriteEnded, so the writer
            // that replaced the old one is never told of it.
            if (self && generation == self->generation_) self->WriteEnded(ok);
        });
}

// A failed write is told; the next waiting value still goes.
void CVParamDialog::WriteEnded(bool ok) {
    if (!ok && host_) host_->Warn("updated fialure");
    if (const auto next = writer_.Finished(ok)) Send(*next);
}

void CVParamDialog::RestoreDefault() {
    const auto window = host_ ? host_->SelectedWindow() : std::nullopt;
    if (!window) {
        if (host_) host_->Warn("please select device you want to control, warning");
        return;
    }
    const ColourFamily family = ColourFamilyOf(window->deviceType);
    const std::optional<Colours> defaults = ColourPanelDefaults(family);
    // A family without panel defaults leaves the button doing nothing.
    if (!defaults) return;
    // I8 and QV restore only a device family the panel has read before.
    if ((family == ColourFamily::I8 || family == ColourFamily::QV) && !read_.count(family)) return;
    // The sliders move to the defaults before the device answers, and a failed restore does not
    // move them back.
    SetPositions(*defaults);
    ++writes_;
    const Colours c = *defaults;
    host_->Post(
        window->deviceId,
        [c, channel = window->channel](CDevice& d) { return RestoreDeviceColours(d, channel, c); },
        [self = QPointer<CVParamDialog>(this)](bool ok) {
            if (self && !ok && self->host_) self->host_->Warn("updated fialure");
        });
}

void CVParamDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(205, 205, 207));
    // The bottom strip picture is loaded on every paint and drawn over the last 28 pixels; without
    // it only the grey fill shows.
    const QImage bottom(QString::fromStdString(GetAppDirectory() + "res/PTZBottom.png"));
    if (!bottom.isNull()) p.drawImage(QRect(0, height() - 28, width(), 28), bottom);
}

// Enter and Escape would close a dialog; the panel keeps them.
void CVParamDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace kv::cfg
