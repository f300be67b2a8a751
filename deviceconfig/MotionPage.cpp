/*
 * Edits a channel's motion-detection settings: sensitivity, per-day schedule flags and, for the
 * extended block, detection areas drawn over the live video. After the base page fills its fields,
 * CMotionPage reads these values from the block and remembers what it showed. TakeBlock then
 * writes back only what the operator changed and leaves other bytes as read. RegionEditor passes
 * mouse events to its model, paints the model's rectangles in red and signals each edit, so the
 * page marks the areas for saving. While shown, the page asks for the channel's video in the
 * editor, and on hiding it stops drawing and hands the video back.
 */
#include "deviceconfig/MotionPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <span>

#include "uikit/DayScheduleEditor.h"
#include "wire/DeviceParams.h"

namespace kv::cfg {
namespace {

// The frame the extended block's areas are stored in.
constexpr int kAreaWidth = 1280;
// Areas are loaded in a 1280 by 720 frame and written from byte 80 of the extended block, 8 bytes
// per area.
constexpr int kAreaHeight = 720;
constexpr int kAreasOffset = 80;

// Where the flag byte of an editor row lies: row 0 is every day (the eighth day segment), rows
// 1 to 7 Sunday to Saturday.
int FlagOffset(int scheduleOffset, int row) {
    // Each day segment is 8 bytes with its flag in the last byte. Example, with schedule offset S:
    // row 1 (Sunday) is S+7, row 7 (Saturday) is S+55 and row 0 is S+63.
    return scheduleOffset + (row == 0 ? 7 : row - 1) * 8 + 7;
}

}  // namespace

// --- RegionEditor ---

RegionEditor::RegionEditor(QWidget* parent) : VideoDrawWindow(parent) {
    setObjectName(QStringLiteral("region editor"));
    setMinimumSize(352, 198);
}

void RegionEditor::SetDrawing(bool on) {
    // Repaints only when the setting actually changes.
    if (drawing_ == on) return;
    drawing_ = on;
    RepaintDrawing();
}

void RegionEditor::AreasChanged() {
    RepaintDrawing();
}

void RegionEditor::PaintDrawing(QPainter& p, const QSize& size) {
    // With drawing off, nothing is painted over the video.
    if (!drawing_) return;
    p.save();
    p.setPen(QPen(QColor(255, 0, 0), 3));
    p.setBrush(Qt::NoBrush);
    for (const IntRect& r : model_.DrawnRects(size.width(), size.height()))
        p.drawRect(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)).normalized());
    p.restore();
}

void RegionEditor::resizeEvent(QResizeEvent* e) {
    VideoDrawWindow::resizeEvent(e);
    model_.Resize(width(), height());
}

bool RegionEditor::Handles(const QMouseEvent* e) const {
    // Edits need both drawing on and an editable (extended) page. Moves pass this check whatever
    // the buttons, and mouseMoveEvent then also requires a drag under way.
    return drawing_ && editable_ &&
           (e->button() == Qt::LeftButton || e->buttons() & Qt::LeftButton || e->type() == QEvent::MouseMove);
}

void RegionEditor::MouseChanged() {
    RepaintDrawing();
    emit edited();
}

void RegionEditor::mousePressEvent(QMouseEvent* e) {
    if (!Handles(e) || e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    model_.Press(at.x(), at.y());
    MouseChanged();
}

void RegionEditor::mouseMoveEvent(QMouseEvent* e) {
    // Moves only repaint and do not emit edited; the release that ends the drag emits it.
    if (!Handles(e) || !model_.Dragging()) return;
    const QPoint at = e->position().toPoint();
    model_.Move(at.x(), at.y(), (e->buttons() & Qt::LeftButton) != 0);
    RepaintDrawing();
}

void RegionEditor::mouseReleaseEvent(QMouseEvent* e) {
    if (!Handles(e) || e->button() != Qt::LeftButton) return;
    model_.Release();
    MouseChanged();
}

void RegionEditor::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!Handles(e) || e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    model_.DoubleClick(at.x(), at.y());
    MouseChanged();
}

// --- CMotionPage ---

CMotionPage::CMotionPage(const PageSpec& spec, QWidget* parent)
    : CParamPage(spec, parent), extended_(spec.type == PARAM_MOTION_EX) {
    auto* sensitivityRow = new QHBoxLayout;
    sensitivityRow->addWidget(new QLabel(Tr("detection sensitivity ([Height]1~16)"), this));
    sensitivity_ = new QSpinBox(this);
    sensitivity_->setObjectName(QStringLiteral("sensitivity"));
    sensitivity_->setRange(1, 16);
    sensitivity_->setSingleStep(1);
    sensitivityRow->addWidget(sensitivity_);
    sensitivityRow->addStretch();
    Extra()->addLayout(sensitivityRow);

    // Flag boxes exist only for an extended block that has a schedule editor.
    if (extended_ && Schedule()) {
        // Each row's "Unckeck" flag at the row's end, beside its times.
        static constexpr const char* kRows[] = {"Everyday", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        for (int row = 0; row < 8; ++row) {
            auto* box = new QCheckBox(Tr("Unckeck"), this);
            box->setObjectName(QStringLiteral("Unckeck ") + QString::fromUtf8(kRows[row]));
            Schedule()->AddToRow(row, box);
            flags_[static_cast<std::size_t>(row)] = box;
        }
        Schedule()->setMaximumWidth(600);
    }

    editor_ = new RegionEditor(this);
    editor_->setMinimumSize(480, 270);
    // Only the extended block takes mouse edits.
    editor_->SetEditable(extended_);
    Extra()->addWidget(editor_, 1);
    auto* buttons = new QHBoxLayout;
    clear_ = new QPushButton(Tr("clear"), this);
    clear_->setObjectName(QStringLiteral("clear"));
    all_ = new QPushButton(Tr("all"), this);
    all_->setObjectName(QStringLiteral("all"));
    // The plain block holds no areas: nothing drawn there could be saved.
    clear_->setEnabled(extended_);
    all_->setEnabled(extended_);
    buttons->addWidget(clear_);
    buttons->addWidget(all_);
    buttons->addStretch();
    Extra()->addLayout(buttons);
    if (!extended_) {
        // Said where the operator would try to draw, not left to a greyed button.
        auto* why =
            new QLabel(Tr("this device's motion settings hold no detection areas: none can be drawn"), this);
        why->setObjectName(QStringLiteral("no areas"));
        why->setWordWrap(true);
        Extra()->addWidget(why);
    }

    // Any drawn change, clear or all marks the areas to be written on save.
    connect(editor_, &RegionEditor::edited, this, [this] { areasEdited_ = true; });
    connect(clear_, &QPushButton::clicked, this, [this] {
        editor_->Model().ClearRegions();
        editor_->AreasChanged();
        areasEdited_ = true;
    });
    connect(all_, &QPushButton::clicked, this, [this] {
        editor_->Model().SelectAll();
        editor_->AreasChanged();
        areasEdited_ = true;
    });
}

void CMotionPage::Fill(const QByteArray& block, int channel) {
    CParamPage::Fill(block, channel);
    // Keeps the clearing time as filled, so TakeBlock checks it only when the operator changed it.
    if (const auto* clear = qobject_cast<QLineEdit*>(FieldWidget(FieldIndex("auto remove time(1-1000m)"))))
        clearShown_ = clear->text();
    const QByteArray& b = Block();
    const std::uint8_t* at = Bytes(b).data() + SensitivityOffset();
    // Extended blocks hold sensitivity in two little-endian bytes, plain blocks in four. Example:
    // bytes 05 00 00 00 give 5.
    const std::int64_t raw = extended_ ? (at[0] | at[1] << 8)
                                       : static_cast<std::int64_t>(at[0] | at[1] << 8 | at[2] << 16 |
                                                                   static_cast<std::uint32_t>(at[3]) << 24);
    sensitivityShown_ = SensitivityShown(raw);
    sensitivity_->setValue(sensitivityShown_);
    if (extended_) {
        for (int row = 0; row < 8; ++row) {
            // A flag counts as set only when its byte is exactly 1.
            const bool on = Bytes(b)[FlagOffset(Spec().scheduleOffset, row)] == 1;
            flagsShown_[static_cast<std::size_t>(row)] = on;
            flags_[static_cast<std::size_t>(row)]->setChecked(on);
        }
        MotionParamEx decoded;
        DecodeParam(Bytes(b), decoded);
        editor_->Model().LoadAreas(decoded.areas, kAreaWidth, kAreaHeight);
    }
    // A fill replaces whatever was drawn, so nothing counts as edited until the operator draws
    // again.
    areasEdited_ = false;
    editor_->SetDrawing(true);
    editor_->AreasChanged();
    if (videoChannel_ != channel) {
        // Another channel of the same page: the one shown so far goes back to the grid first.
        if (videoChannel_ >= 0) emit channelWindowWanted(videoChannel_, 0);
        videoChannel_ = channel;
        emit channelWindowWanted(channel, editor_->Surface());
    }
}

bool CMotionPage::HasUnsavedEdits() const {
    if (CParamPage::HasUnsavedEdits() || areasEdited_) return true;
    // A plain block has no flags, and before any fill the boxes show nothing that was read.
    if (!extended_ || Block().isEmpty()) return false;
    for (std::size_t row = 0; row < flags_.size(); ++row)
        if (flags_[row]->isChecked() != flagsShown_[row]) return true;
    return false;
}

bool CMotionPage::TakeBlock(QByteArray& out) {
    // The two numbers are checked before anything else is taken in, sensitivity first; a
    // clearing time left as the device sent it goes back unchecked.
    bool isNumber = false;
    const auto* clear = qobject_cast<QLineEdit*>(FieldWidget(FieldIndex("auto remove time(1-1000m)")));
    const bool typed = clear && clear->text() != clearShown_;
    // Example: typed "abc" fails toLongLong, so 0 is passed as the minutes, and an untouched field
    // also passes 0.
    const qint64 minutes = typed ? clear->text().trimmed().toLongLong(&isNumber) : 0;
    if (const char* refusal = MotionRefusal(sensitivity_->value(), isNumber ? minutes : 0)) {
        Tell(Tr(refusal), "error", QMessageBox::Critical, true);
        return false;
    }
    // The refusal check comes before the base page takes its fields, so a refused save returns
    // before out is touched.
    if (!CParamPage::TakeBlock(out)) return false;
    // Untouched controls give their bytes back as read.
    if (sensitivity_->value() != sensitivityShown_) {
        const int raw = SensitivityStored(sensitivity_->value());
        std::uint8_t* at = Bytes(out).data() + SensitivityOffset();
        at[0] = static_cast<std::uint8_t>(raw);
        at[1] = 0;
        if (!extended_) at[2] = at[3] = 0;
    }
    if (!extended_) return true;
    for (int row = 0; row < 8; ++row) {
        const bool on = flags_[static_cast<std::size_t>(row)]->isChecked();
        // Flags left alone keep their byte as read, even one that is neither 0 nor 1.
        if (on != flagsShown_[static_cast<std::size_t>(row)])
            Bytes(out)[FlagOffset(Spec().scheduleOffset, row)] = on ? 1 : 0;
    }
    // Areas are written only after an edit, as x, y, width and height with the low byte first.
    // Example: x = 300 is stored as 2C 01.
    if (areasEdited_) {
        const AreaRecords areas = editor_->Model().GetRegions();
        std::uint8_t* at = Bytes(out).data() + kAreasOffset;
        for (const MotionArea& a : areas)
            for (const std::uint16_t v : {a.x, a.y, a.width, a.height}) {
                *at++ = static_cast<std::uint8_t>(v & 0xFF);
                *at++ = static_cast<std::uint8_t>(v >> 8);
            }
    }
    return true;
}

void CMotionPage::StopRegionDrawing() {
    editor_->SetDrawing(false);
    // Cleared so nothing stale shows when drawing starts again; an extended block's next Fill
    // reloads them.
    editor_->Model().ClearRegions();
    if (videoChannel_ >= 0) emit channelWindowWanted(videoChannel_, 0);
    videoChannel_ = -1;
}

void CMotionPage::hideEvent(QHideEvent* e) {
    // Hiding always gives the channel's video back before the base page's own handling.
    StopRegionDrawing();
    CParamPage::hideEvent(e);
}

}  // namespace kv::cfg
