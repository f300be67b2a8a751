#pragma once
// A picture stretched over the whole control with a centred caption. It tells its owner when
// the pointer enters and leaves it and when a press on it is released (all posted, with the
// control's identifier). Its check, hover and pressed states are kept for the owner; its look
// does not change with them.
#include <QString>
#include <QWidget>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT ClrButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ Caption WRITE SetCaptionText)
public:
    enum MouseState { kOutside = 0, kOver = 1, kPressed = 2 };

    explicit ClrButton(QWidget* parent = nullptr);
    ~ClrButton() override;

    // Places the control in `parent` at `rect` with identifier `id` and shows it.
    bool Create(const QRect& rect, QWidget* parent, unsigned id);
    // The picture, a path taken as given (a relative one against the current folder).
    bool SetImage(const char* path);
    bool SetCaption(const char* text);
    void SetCheck(int check);
    int GetCheck() const { return check_; }
    int MouseStateNow() const { return mouseState_; }
    unsigned GetDlgCtrlID() const { return id_; }
    void SetDlgCtrlID(unsigned id) { id_ = id; }

    QString Caption() const { return caption_; }
    void SetCaptionText(const QString& text);

signals:
    // WM_CLRBUTTON_ENTER, WM_CLRBUTTON_LEAVE, WM_CLRBUTTON_UP (posted).
    void pointerEntered(unsigned id);
    void pointerLeft(unsigned id);
    void releasedOn(unsigned id);

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Post(void (ClrButton::*signal)(unsigned));

    int check_ = 0;
    int mouseState_ = kOutside;
    bool outside_ = true;
    bool pressed_ = false;
    bool focus_ = false;
    QString image_;
    QString caption_;
    unsigned id_ = 0;
};
