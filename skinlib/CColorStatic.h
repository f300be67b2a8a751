#pragma once
// A static text of the library drawn in chosen colours and fonts on a solid or see-through
// background. It can scroll its text endlessly in one of four directions, show a clock or the
// date, open a link when clicked, change colour while the pointer is over it and show a grid
// tip of label and value rows beside the pointer.
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "skinlib/BrisoltExport.h"
#include "skinlib/MsgTip.h"

class CMsgTipClDlg;

class BRISOLT_EXPORT CColorStatic : public QWidget {
    Q_OBJECT
    // The window text: setting it sets the text as SetText does.
    Q_PROPERTY(QString text READ NewText WRITE SetText)
public:
    enum RollDirection { kRollLeft = 0, kRollRight = 1, kRollUp = 2, kRollDown = 3 };
    static constexpr int kRollTimer = 1;
    static constexpr int kClockTimer = 2;
    static constexpr int kClockInterval = 500;

    explicit CColorStatic(QWidget* parent = nullptr);
    ~CColorStatic() override;

    // The next text. It is shown at once when nothing is shown yet or the text does not roll;
    // a rolling text changes when the roll starts over.
    void SetText(const QString& text);
    void SetUrl(const QString& link);
    void SetTextColor(const QColor& color);
    void SetBkColor(const QColor& color);
    void SetLeaveColor(const QColor& color);
    void SetHoverColor(const QColor& color);
    void SetBkTransparent(bool transparent);
    void HCenterText();
    void VCenterText();
    void SetTextXPos(int x);
    void SetTextYPos(int y);
    void SetTextFont(const QFont& font);
    // A face name is at most 31 bytes (cut on a character boundary).
    void SetTextFont(int height, const char* face);
    void SetTextHeight(int height);
    void BeginRoll(int step, int interval);
    void SetRollDirection(int direction);
    void StopRoll();
    // False: today's date "%Y-%m-%d"; true: the time "%H:%M:%S", renewed twice a second.
    void SetClock(bool clock);
    void SetShowMtips(int show);
    void SetTipRows(const MsgTipRows& rows);
    // Shows (show != 0) the grid tip with `rows` beside the pointer, or hides it.
    void ShowMsgTip(int show, const MsgTipRows& rows);

    // The roll step of timer kRollTimer and the clock of timer kClockTimer.
    void OnTimer(int id);

    QString NewText() const { return newText_; }
    QString ShownText() const { return shownText_; }
    QString Url() const { return url_; }
    QColor TextColor() const { return textColor_; }
    // The font the text is drawn in.
    QFont TextFont() const { return CurrentFont(); }
    QColor BkColor() const { return bkColor_; }
    QPoint RollPosition() const { return QPoint(curX_, curY_); }
    QPoint TextPosition() const { return QPoint(xPos_, yPos_); }
    QSize TextBlock() const { return QSize(blockW_, blockH_); }
    bool IsRolling() const { return rolling_; }
    bool IsMeasured() const { return measured_; }
    const QTimer& RollTimer() const { return rollTimer_; }
    const QTimer& ClockTimer() const { return clockTimer_; }
    CMsgTipClDlg* GridTip() const;
    const MsgTipRows& TipRows() const { return tipRows_; }

    // One roll step of a block (w x h) at `pos` inside `client`, in `direction`.
    static QPoint RollStep(QPoint pos, QSize block, const QRect& client, int direction, int step);
    // Where the grid tip of `size` goes for the pointer at `cursor` over a control whose
    // screen rectangle is `control`: 15 right of and 20 below the pointer, kept inside the
    // control's bottom and right edges.
    static QRect TipPlacement(QPoint cursor, QSize size, const QRect& control);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QFont CurrentFont() const;
    void Draw(QPainter& p);
    void DrawOneLine(QPainter& p);
    void DrawLines(QPainter& p);
    void ShowTipAt(QPoint cursor, const MsgTipRows& rows);

    MsgTipRows tipRows_;
    QPointer<CMsgTipClDlg> tip_;
    int rollInterval_ = 0;
    bool showTips_ = true;
    bool transparent_ = false;
    bool rollStopped_ = false;
    bool rollPosSet_ = false;
    bool measured_ = false;
    bool hCenter_ = false;
    bool vCenter_ = false;
    bool useWindowFont_ = true;
    int direction_ = kRollUp;
    bool rolling_ = false;
    int curY_ = 3, curX_ = 3;
    int lineHeight_ = 0;
    int blockH_ = 0, blockW_ = 0;
    int yPos_ = 3, step_ = 6, xPos_ = 3;
    QString newText_, url_, shownText_;
    QFont textFont_;
    QColor bkColor_, textColor_, leaveColor_, hoverColor_;
    int lastX_ = 0, lastY_ = 0;
    bool hoverSet_ = false, leaveSet_ = false;
    QTimer rollTimer_;
    QTimer clockTimer_;
};
