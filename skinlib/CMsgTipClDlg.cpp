/*
 * Implements a translucent tooltip window that never takes the focus and lists rows of label and
 * value. ShowMsgTip stores the rows, measures them with MeasureRows and resizes the window.
 * paintEvent draws through a CMemoryDC into DrawMsg, which uses the labelWidth_ and rowHeight_
 * saved by the last ShowMsgTip. Any pointer entry or movement over the window hides it.
 */
#include "skinlib/CMsgTipClDlg.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include "skinlib/CMemoryDC.h"
#include "skinlib/SkinSupport.h"

namespace {

QFont TipFont() {
    return brisolt::PixelFont(QStringLiteral("Times New Roman"), 15, 600);
}

}  // namespace

CMsgTipClDlg::CMsgTipClDlg(QWidget* parent, Variant variant)
    : QDialog(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // The templates' sizes (129 and 130 dialog units wide) until rows are measured.
    resize(variant == Variant::kLibrary ? brisolt::DluToPixels(129, 136) : brisolt::DluToPixels(130, 136));
    // Sets the opacity and builds font_, which MeasureRows uses from the first ShowMsgTip on.
    UpdateTrans();
}

CMsgTipClDlg::~CMsgTipClDlg() = default;

void CMsgTipClDlg::UpdateTrans() {
    setWindowOpacity(kOpacity);
    font_ = TipFont();
}

CMsgTipClDlg::Measure CMsgTipClDlg::MeasureRows(const QFont& font, const MsgTipRows& rows) {
    Measure m;
    m.size = QSize(0, 0);
    // No rows give size (0, 0) and zero widths.
    if (rows.isEmpty()) return m;
    const QFontMetrics fm(font);
    int widestHeading = 0, widestLabel = 0, widestValue = 0;
    for (const _MSG_TIP& row : rows) {
        const int label = fm.horizontalAdvance(row.label);
        if (row.kind == kMsgTipHeading) {
            widestHeading = qMax(widestHeading, label);
        } else {
            widestLabel = qMax(widestLabel, label);
            if (!row.value.isEmpty()) widestValue = qMax(widestValue, fm.horizontalAdvance(row.value));
        }
    }
    // Example: widest label 60, widest value 40, widest heading 90 and a metrics height of 17 give
    // labelWidth 68 and rowHeight 21. The width is max(68 + 40 + 5, 90) + 5 = 118, and three rows
    // are 63 high.
    m.labelWidth = widestLabel + 8;
    m.rowHeight = fm.height() + 4;
    // Headings are left out of the label column, so a long heading widens only the window.
    m.size = QSize(qMax(m.labelWidth + widestValue + 5, widestHeading) + 5,
                   m.rowHeight * static_cast<int>(rows.size()));
    return m;
}

QSize CMsgTipClDlg::ShowMsgTip(const MsgTipRows& rows) {
    rows_ = rows;
    const Measure m = MeasureRows(font_, rows_);
    labelWidth_ = m.labelWidth;
    rowHeight_ = m.rowHeight;
    // An empty size leaves the window's previous size in place.
    if (!m.size.isEmpty()) resize(m.size);
    return m.size;
}

void CMsgTipClDlg::DrawMsgTip() {
    // Paints synchronously instead of queueing as update would.
    repaint();
}

void CMsgTipClDlg::DrawMsg(QPainter& p) {
    const QColor grey(192, 192, 192);
    p.fillRect(rect(), grey);
    p.setFont(font_);
    // The grid lines share the background's grey, as the tip has always drawn them.
    p.setPen(grey);
    // The label column's divider; row separators sit 2 pixels below each row boundary.
    p.drawLine(labelWidth_, 0, labelWidth_, height());
    for (int i = 1; i < rows_.size(); ++i)
        p.drawLine(0, rowHeight_ * i + 2, width(), rowHeight_ * i + 2);
    const QFontMetrics fm(font_);
    for (int i = 0; i < rows_.size(); ++i) {
        const _MSG_TIP& row = rows_[i];
        const int y = rowHeight_ * i;
        // A heading row is refilled over its height plus 2, covering the divider, so the heading
        // reads across the full width.
        if (row.kind == kMsgTipHeading) p.fillRect(brisolt::WinRect(0, y, width(), y + rowHeight_ + 2), grey);
        p.setPen(QColor(0, 10, 0));
        // The baseline is the font's ascent plus 4 below the row's top.
        p.drawText(QPoint(4, y + 4 + fm.ascent()), row.label);
        if (row.kind != kMsgTipHeading) {
            p.setPen(QColor(235, 44, 26));
            p.drawText(QPoint(labelWidth_ + 8, y + 4 + fm.ascent()), row.value);
        }
    }
}

void CMsgTipClDlg::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    CMemoryDC memory(screen, rect());
    DrawMsg(memory.Painter());
}

void CMsgTipClDlg::mouseMoveEvent(QMouseEvent*) {
    // Any pointer movement over the tip hides it, so it never stays under the pointer.
    hide();
}

void CMsgTipClDlg::enterEvent(QEnterEvent*) {
    hide();
}

void CMsgTipClDlg::keyPressEvent(QKeyEvent* e) {
    // Help requests are ignored; the tip is not a dialog the keyboard can end.
    e->ignore();
}

CMsgTipDlg::CMsgTipDlg(QWidget* parent) : CMsgTipClDlg(parent, Variant::kApplication) {}

CMsgTipDlg::~CMsgTipDlg() = default;
