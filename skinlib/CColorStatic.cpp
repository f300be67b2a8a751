/*
 * Paints single- or multi-line text in its own colours and font, and can move that text step by
 * step across the widget, wrapping at the edges. Two timers drive it: the roll timer advances
 * curX_/curY_ through RollStep and repaints, and the clock timer feeds the current time to
 * SetText. Painting measures the text block into blockW_/blockH_ and sets measured_, which the
 * roll waits for; a change of text or font clears measured_ so the next paint measures again.
 * Moving the pointer over the widget switches to the hover colour, pauses the roll and shows the
 * grid tip; leaving undoes all three.
 */
#include "skinlib/CColorStatic.h"

#include <QCursor>
#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "skinlib/CMemoryDC.h"
#include "skinlib/CMsgTipClDlg.h"
#include "skinlib/GuiSession.h"
#include "skinlib/ShellOpen.h"
#include "skinlib/SkinSupport.h"

namespace {
constexpr int kFaceNameBytes = 31;
}

CColorStatic::CColorStatic(QWidget* parent)
    : QWidget(parent),
      bkColor_(brisolt::FromColorRef(brisolt::syscolor::kBtnFace)),
      textColor_(brisolt::FromColorRef(brisolt::syscolor::kWindowText)) {
    setMouseTracking(true);
    // Hover and leave colours start equal to the text colour, so hovering changes nothing until
    // they are set.
    leaveColor_ = hoverColor_ = textColor_;
    // Each timer forwards to OnTimer with its own identifier, the same ids a direct caller uses.
    connect(&rollTimer_, &QTimer::timeout, this, [this] { OnTimer(kRollTimer); });
    connect(&clockTimer_, &QTimer::timeout, this, [this] { OnTimer(kClockTimer); });
}

CColorStatic::~CColorStatic() {
    rollTimer_.stop();
    clockTimer_.stop();
    // Deleting through the QPointer does nothing when no tip was made, since it then holds null.
    delete tip_.data();
}

void CColorStatic::SetText(const QString& text) {
    // Compared with the pending text, not with the shown one.
    if (text == newText_) return;
    newText_ = text;
    // While rolling, a text already on show stays until DrawOneLine sees the roll start over.
    if (shownText_.isEmpty() || !rolling_) {
        shownText_ = text;
        measured_ = false;
    }
    update();
}

void CColorStatic::SetUrl(const QString& link) {
    url_ = link;
}

void CColorStatic::SetTextColor(const QColor& color) {
    textColor_ = color;
    // Hover and leave colours follow the text colour until SetHoverColor or SetLeaveColor fixes
    // them.
    if (!hoverSet_) hoverColor_ = color;
    if (!leaveSet_) leaveColor_ = color;
    update();
}

void CColorStatic::SetBkColor(const QColor& color) {
    bkColor_ = color;
    update();
}

void CColorStatic::SetLeaveColor(const QColor& color) {
    leaveColor_ = color;
    // No repaint here. The leave colour takes effect on the next leaveEvent, and the hover colour
    // on the next pointer move.
    leaveSet_ = true;
}

void CColorStatic::SetHoverColor(const QColor& color) {
    hoverColor_ = color;
    hoverSet_ = true;
}

void CColorStatic::SetBkTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

void CColorStatic::HCenterText() {
    hCenter_ = true;
    update();
}

void CColorStatic::VCenterText() {
    vCenter_ = true;
    update();
}

void CColorStatic::SetTextXPos(int x) {
    // Sets both the resting position and the current roll position, so a roll continues from here.
    xPos_ = curX_ = x;
}
void CColorStatic::SetTextYPos(int y) {
    yPos_ = curY_ = y;
}

void CColorStatic::SetTextFont(const QFont& font) {
    textFont_ = font;
    useWindowFont_ = false;
    measured_ = false;
    update();
}

void CColorStatic::SetTextFont(int height, const char* face) {
    const QString name = brisolt::CutUtf8(QString::fromUtf8(face), kFaceNameBytes);
    // A negative height counts by its size: -14 and 14 both give a 14-pixel font.
    SetTextFont(brisolt::PixelFont(name, height > 0 ? height : -height));
}

void CColorStatic::SetTextHeight(int height) {
    QFont f = font();
    // Zero falls back to 12 pixels.
    f.setPixelSize(height > 0 ? height : (height < 0 ? -height : 12));
    SetTextFont(f);
}

void CColorStatic::BeginRoll(int step, int interval) {
    step_ = step;
    rollInterval_ = interval;
    rolling_ = true;
    // rollPosSet_ keeps DrawOneLine from resetting the roll to the resting position, so the roll
    // starts wherever curX_/curY_ stand. The timer interval is at least 1 ms.
    rollPosSet_ = true;
    rollStopped_ = false;
    rollTimer_.start(qMax(1, interval));
}

void CColorStatic::SetRollDirection(int direction) {
    direction_ = direction;
}

void CColorStatic::StopRoll() {
    // Once stopped, paints draw at the resting position xPos_/yPos_ again.
    rolling_ = false;
    rollTimer_.stop();
    rollStopped_ = true;
}

void CColorStatic::SetClock(bool clock) {
    if (clock) {
        // OnTimer runs once right away, so the time shows without waiting for the first tick.
        clockTimer_.start(kClockInterval);
        OnTimer(kClockTimer);
    } else {
        // The date is set once here and not renewed.
        SetText(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }
    // Both modes centre the text both ways.
    hCenter_ = vCenter_ = true;
    update();
}

void CColorStatic::SetShowMtips(int show) {
    showTips_ = show != 0;
}

void CColorStatic::SetTipRows(const MsgTipRows& rows) {
    tipRows_ = rows;
}

QPoint CColorStatic::RollStep(QPoint pos, QSize block, const QRect& client, int direction, int step) {
    // A Windows client rectangle: right and bottom lie just outside.
    const int left = client.left(), top = client.top();
    const int right = client.left() + client.width(), bottom = client.top() + client.height();
    // A block rolls until it lies wholly outside the client, then jumps to just outside the
    // opposite edge. Example: client 200 wide, block 150 wide, rolling left by 6: x falls until it
    // is -150 or less, then becomes 200. Any other direction leaves pos unchanged.
    switch (direction) {
        case kRollLeft:
            pos.setX(pos.x() > left - block.width() ? pos.x() - step : right);
            break;
        case kRollRight:
            pos.setX(pos.x() < right ? pos.x() + step : left - block.width());
            break;
        case kRollUp:
            pos.setY(pos.y() > top - block.height() ? pos.y() - step : bottom);
            break;
        case kRollDown:
            pos.setY(pos.y() < bottom ? pos.y() + step : top - block.height());
            break;
        default:
            break;
    }
    return pos;
}

void CColorStatic::OnTimer(int id) {
    if (id == kRollTimer) {
        // The roll waits for a paint to measure the block, since RollStep needs its size.
        if (!measured_) return;
        const QPoint next =
            RollStep(QPoint(curX_, curY_), QSize(blockW_, blockH_), rect(), direction_, step_);
        curX_ = next.x();
        curY_ = next.y();
        // The position advances even when rolling_ is off, but only a rolling text is repainted.
        if (rolling_) update();
    } else if (id == kClockTimer) {
        SetText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    }
}

QFont CColorStatic::CurrentFont() const {
    return useWindowFont_ ? font() : textFont_;
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    CMemoryDC memory(screen, rect());
    Draw(memory.Painter());
}

void CColorStatic::Draw(QPainter& p) {
    // See-through: the parent's background stays under the text.
    if (!transparent_) p.fillRect(rect(), bkColor_);
    // Clipping keeps a block that lies partly outside from drawing past the widget.
    p.setClipRect(rect());
    p.setPen(textColor_);
    p.setFont(CurrentFont());
    // Any newline sends the text to DrawLines.
    if (shownText_.contains(QLatin1Char('\n')))
        DrawLines(p);
    else
        DrawOneLine(p);
}

void CColorStatic::DrawOneLine(QPainter& p) {
    const QFontMetrics fm(p.font());
    if (!measured_) {
        // The block counts 100 pixels more than the text, so that a rolling text leaves a gap.
        blockW_ = fm.horizontalAdvance(shownText_) + 100;
        blockH_ = fm.height();
        measured_ = true;
    }
    // Centring uses the block, gap included. It is recomputed on every paint, so it follows
    // resizes.
    if (hCenter_) xPos_ = (width() - blockW_) / 2;
    if (vCenter_) yPos_ = (height() - blockH_) / 2;
    // On the first paint, the roll position starts at the resting position.
    if (!rollPosSet_) {
        curX_ = xPos_;
        curY_ = yPos_;
        rollPosSet_ = true;
    }
    const int x = rolling_ ? curX_ : xPos_;
    const int y = rolling_ ? curY_ : yPos_;
    // A roll that starts over (the position jumped against the direction) takes the next text.
    const bool restarted = (direction_ == kRollLeft && x > lastX_) ||
                           (direction_ == kRollRight && x < lastX_) ||
                           (direction_ == kRollUp && y > lastY_) || (direction_ == kRollDown && y < lastY_);
    // The pending text replaces the shown one only on a restart. It is measured at once, so the
    // next RollStep uses its size.
    if (restarted && newText_ != shownText_) {
        shownText_ = newText_;
        blockW_ = fm.horizontalAdvance(shownText_) + 100;
        blockH_ = fm.height();
    }
    lastX_ = x;
    lastY_ = y;
    // y is the top of the text: drawText takes a baseline, so the ascent is added.
    p.drawText(QPoint(x, y + fm.ascent()), shownText_);
}

void CColorStatic::DrawLines(QPainter& p) {
    const QFontMetrics fm(p.font());
    int x = rolling_ ? curX_ : xPos_;
    int y = rolling_ ? curY_ : yPos_;
    // Multi-line block sizes are gathered while drawing, and only while rolling. A text that does
    // not roll is never marked measured, and its line height is taken again on each paint.
    if (!measured_) {
        blockW_ = blockH_ = 0;
        lineHeight_ = fm.height() + fm.leading();
    }
    for (const QString& line : shownText_.split(QLatin1Char('\n'))) {
        p.drawText(QPoint(x, y + fm.ascent()), line);
        if (rolling_ && !measured_) {
            blockW_ = qMax(blockW_, fm.horizontalAdvance(line));
            // The block height sums font heights without leading, while lines are spaced by
            // lineHeight_, which includes it.
            blockH_ += fm.height();
        }
        y += lineHeight_;
    }
    if (rolling_ && !measured_) measured_ = true;
}

QRect CColorStatic::TipPlacement(QPoint cursor, QSize size, const QRect& control) {
    // Example: pointer at (100, 100), tip 80×50, control at (0, 0) sized 150×120. The tip starts
    // at (115, 120). Its bottom, 170, passes 120, so its top moves to 65. Its right edge, 195,
    // passes 150, so it shifts left by 110 to x = 5, ending 15 pixels left of the pointer.
    QRect r(cursor + QPoint(15, 20), size);
    const int controlBottom = control.top() + control.height();
    const int controlRight = control.left() + control.width();
    if (r.top() + r.height() > controlBottom) r.moveTop(controlBottom - 5 - r.height());
    if (r.left() + r.width() > controlRight) r.translate(-(r.width() + 30), 0);
    return r;
}

void CColorStatic::ShowMsgTip(int show, const MsgTipRows& rows) {
    // show = 0 passes no rows, which hides the tip.
    ShowTipAt(QCursor::pos(), show ? rows : MsgTipRows{});
}

void CColorStatic::ShowTipAt(QPoint cursor, const MsgTipRows& rows) {
    // The tip is made on first use as a child of this widget and kept for later calls.
    if (!tip_) tip_ = new CMsgTipClDlg(this);
    if (rows.isEmpty()) {
        tip_->hide();
        return;
    }
    const QSize size = tip_->ShowMsgTip(rows);
    // A zero width from ShowMsgTip leaves the tip as it was.
    if (size.width() == 0) return;
    // The control's rectangle is mapped to screen coordinates, the same space as the pointer.
    tip_->setGeometry(TipPlacement(cursor, size, QRect(mapToGlobal(QPoint(0, 0)), this->size())));
    tip_->show();
    brisolt::RaiseTopLevel(tip_);
    // The tip is drawn after it has been shown and raised.
    tip_->DrawMsgTip();
}

void CColorStatic::mouseMoveEvent(QMouseEvent* e) {
    textColor_ = hoverColor_;
    // Hovering switches to the widget's own font and clears measured_, so the roll waits until the
    // next paint has measured again.
    textFont_ = font();
    useWindowFont_ = false;
    measured_ = false;
    // With tips on, the tip follows the pointer on every move.
    if (showTips_) ShowTipAt(e->globalPosition().toPoint(), tipRows_);
    // Rolling pauses while the pointer is over the text.
    rollTimer_.stop();
    update();
    QWidget::mouseMoveEvent(e);
}

void CColorStatic::leaveEvent(QEvent* e) {
    if (tip_) tip_->hide();
    textColor_ = leaveColor_;
    textFont_ = font();
    // Leaving also takes the underline off the font.
    textFont_.setUnderline(false);
    useWindowFont_ = false;
    measured_ = false;
    update();
    // The roll resumes at its own interval only if it was rolling; a stopped roll stays stopped.
    if (rolling_) rollTimer_.start(qMax(1, rollInterval_));
    QWidget::leaveEvent(e);
}

void CColorStatic::mousePressEvent(QMouseEvent* e) {
    // A left click opens url_ only when one is set; the press still goes on to QWidget.
    if (e->button() == Qt::LeftButton && !url_.isEmpty()) brisolt::OpenLink(url_);
    QWidget::mousePressEvent(e);
}

CMsgTipClDlg* CColorStatic::GridTip() const {
    // Null until the first tip is shown.
    return tip_.data();
}
