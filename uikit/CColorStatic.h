#pragma once
// The main program's colour static (the top tool bar holds one): a painted static that takes a
// hover colour under the mouse, shows a popup of tip lines beside the cursor, opens its link
// on a click, can roll its text and show a clock. (The Brisolt library has a different class
// of the same name; this one lives in the toolkit's namespace.)
#include <QColor>
#include <QTimer>
#include <memory>

#include "skinlib/MsgTip.h"
#include "uikit/CStaticEx.h"

class CMsgTipDlg;

namespace uikit {

// Where the tip popup of size `size` goes for a cursor at `cursor`, inside a control whose
// bottom and right edges are `bottom` and `right` (all screen coordinates).
QRect TipPopupRect(QPoint cursor, QSize size, int bottom, int right);

class CColorStatic : public CStaticEx {
    Q_OBJECT
public:
    enum Direction { kLeft = 0, kRight = 1, kUp = 2, kDown = 3 };
    enum TimerId { kRollTimer = 1, kClockTimer = 2 };

    explicit CColorStatic(QWidget* parent = nullptr);
    ~CColorStatic() override;

    void SetText(const QString& text);
    QString Text() const { return text_; }
    QString SecondText() const { return secondText_; }
    void SetTextColor(const QColor& colour);
    QColor CurrentColor() const { return current_; }
    void SetColors(const QColor& normal, const QColor& hover);
    void SetLink(const QString& link) { link_ = link; }
    void SetTipLines(const MsgTipRows& rows) { tips_ = rows; }
    void SetTipEnabled(bool on) { tipEnabled_ = on; }
    void SetRolling(bool on, Direction direction, int intervalMs, QSize textSize);
    QPoint TextPosition() const { return pos_; }
    // Timer 2 of the owner: the clock.
    void StartClock(int intervalMs = 1000);
    void OnTimer(int id);
    void ShowTipPopup(bool show, QPoint cursor);
    CMsgTipDlg* TipPopup() const { return popup_.get(); }

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    MsgTipRows tips_;
    std::unique_ptr<CMsgTipDlg> popup_;
    int interval_ = 0;
    bool tipEnabled_ = true;
    bool rolling_ = false;
    bool rollWanted_ = false;
    Direction direction_ = kUp;
    QPoint pos_{3, 3};
    QSize textSize_;
    int step_ = 6;
    QString text_;
    QString link_;
    QString secondText_;
    QColor current_;
    QColor normal_;
    QColor hover_;
    QTimer roll_;
    QTimer clock_;
};

}  // namespace uikit
