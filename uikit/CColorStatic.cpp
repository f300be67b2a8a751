/*
 * Runs a painted static whose colour, tip popup and text position react to the mouse and to two
 * timers. Both timers report through OnTimer with their id. The roll timer moves the text position
 * one step per tick, and the clock timer replaces the text with the time. Moving the mouse over
 * the control switches to the hover colour, shows the tip popup and pauses rolling. Leaving
 * restores the normal colour and resumes rolling if SetRolling asked for it.
 */
#include "uikit/CColorStatic.h"

#include <QCursor>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>

#include "skinlib/CMsgTipClDlg.h"
#include "skinlib/ShellOpen.h"
#include "skinlib/SkinSupport.h"

namespace uikit {

QRect TipPopupRect(QPoint cursor, QSize size, int bottom, int right) {
    // The popup starts 15 pixels right of and 20 below the cursor. Example: cursor (100, 200),
    // size 80 x 40, bottom 220. The box ends at 260, so it moves up by 260 - 220 + 5 = 45. With
    // right 150 it ends at 195, so it moves left by 80 + 30 = 110 and lands 15 pixels left of the
    // cursor.
    QRect r(cursor + QPoint(15, 20), size);
    if (r.bottom() + 1 > bottom) r.translate(0, -(r.bottom() + 1 - bottom + 5));
    if (r.right() + 1 > right) r.translate(-(r.width() + 30), 0);
    return r;
}

CColorStatic::CColorStatic(QWidget* parent)
    : CStaticEx(parent),
      current_(brisolt::FromColorRef(brisolt::syscolor::kWindowText)),
      normal_(current_),
      hover_(current_) {
    // Tracking delivers moves without a button held, which the hover colour and the tip rely on.
    setMouseTracking(true);
    connect(&roll_, &QTimer::timeout, this, [this] { OnTimer(kRollTimer); });
    connect(&clock_, &QTimer::timeout, this, [this] { OnTimer(kClockTimer); });
}

CColorStatic::~CColorStatic() = default;

void CColorStatic::SetText(const QString& text) {
    if (text != text_) text_ = text;
    // Keeps the first non-empty text; later texts do not change it.
    if (secondText_.isEmpty()) secondText_ = text_;
    update();
}

void CColorStatic::SetTextColor(const QColor& colour) {
    current_ = colour;
    update();
}

void CColorStatic::SetColors(const QColor& normal, const QColor& hover) {
    normal_ = normal;
    hover_ = hover;
    current_ = normal;
    update();
}

void CColorStatic::SetRolling(bool on, Direction direction, int intervalMs, QSize textSize) {
    rollWanted_ = on;
    // rollWanted_ remembers the request so leaveEvent can resume it. A non-positive interval stops
    // the timer but leaves rolling_ set.
    rolling_ = on;
    direction_ = direction;
    interval_ = intervalMs;
    textSize_ = textSize;
    if (on && intervalMs > 0)
        roll_.start(intervalMs);
    else
        roll_.stop();
}

void CColorStatic::StartClock(int intervalMs) {
    clock_.start(intervalMs);
}

void CColorStatic::OnTimer(int id) {
    if (id == kRollTimer) {
        if (!rolling_) return;
        const QRect c = rect();
        const int right = c.right() + 1, bottom = c.bottom() + 1;
        switch (direction_) {
            case kLeft:
                // The text moves in 6-pixel steps until it has wholly passed the edge it moves
                // towards, then restarts just outside the opposite edge. Example, width 100 and
                // text 40 wide moving left: x goes 3, -3, ..., -39, -45, then jumps to 100.
                pos_.setX(pos_.x() > c.left() - textSize_.width() ? pos_.x() - step_ : right);
                break;
            case kRight:
                pos_.setX(pos_.x() < right ? pos_.x() + step_ : c.left() - textSize_.width());
                break;
            case kUp:
                pos_.setY(pos_.y() > c.top() - textSize_.height() ? pos_.y() - step_ : bottom);
                break;
            case kDown:
                pos_.setY(pos_.y() < bottom ? pos_.y() + step_ : c.top() - textSize_.height());
                break;
        }
    } else if (id == kClockTimer) {
        // 24-hour time; SetText also repaints.
        SetText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    }
    // Every id, known or not, ends in a repaint.
    update();
}

void CColorStatic::ShowTipPopup(bool show, QPoint cursor) {
    // The popup is made on first use, even when the call only hides it.
    if (!popup_) popup_ = std::make_unique<CMsgTipDlg>(this);
    if (!show) {
        popup_->hide();
        return;
    }
    const QSize size = popup_->ShowMsgTip(tips_);
    // A zero width from ShowMsgTip returns without placing or showing the popup.
    if (size.width() == 0) return;
    // The control's screen rectangle; its bottom and right edges are passed one past the last
    // pixel.
    const QRect own(mapToGlobal(QPoint(0, 0)), this->size());
    popup_->setGeometry(TipPopupRect(cursor, size, own.bottom() + 1, own.right() + 1));
    popup_->show();
    popup_->raise();
}

void CColorStatic::mouseMoveEvent(QMouseEvent* e) {
    current_ = hover_;
    if (tipEnabled_) ShowTipPopup(true, e->globalPosition().toPoint());
    rolling_ = false;
    // Rolling pauses while the mouse moves over the control, and leaveEvent restarts it.
    roll_.stop();
    update();
}

void CColorStatic::leaveEvent(QEvent* e) {
    if (popup_) popup_->hide();
    current_ = normal_;
    rolling_ = false;
    update();
    // Rolling resumes with the interval once the mouse has gone.
    if (rollWanted_ && interval_ > 0) {
        rolling_ = true;
        roll_.start(interval_);
    }
    CStaticEx::leaveEvent(e);
}

void CColorStatic::mousePressEvent(QMouseEvent* e) {
    // Only web addresses and existing folders open; never a program.
    if (!link_.isEmpty()) brisolt::OpenLink(link_);
    CStaticEx::mousePressEvent(e);
}

void CColorStatic::paintEvent(QPaintEvent* e) {
    // The base class draws from mainText and textColor, so both are refreshed from this class's
    // state before each paint.
    mainText = text_;
    textColor = brisolt::ToColorRef(current_);
    CStaticEx::paintEvent(e);
}

}  // namespace uikit
