#pragma once
// A flat push button that draws itself: a solid face with a grey inner frame, brightened (or
// darkened) and framed twice while the mouse is over it, or a picture face, with its caption.
// A click can also open a link (web addresses and folders only).
#include <QAbstractButton>
#include <QColor>
#include <QImage>

namespace uikit {

// The face colour moved evenly towards white (shift > 0) or black, no channel clipped; shifts
// beyond +-255 count as 30. COLORREF in and out.
unsigned ShiftColor(unsigned colorRef, int shift);

}  // namespace uikit

class CButtonST : public QAbstractButton {
    Q_OBJECT
public:
    explicit CButtonST(QWidget* parent = nullptr);
    explicit CButtonST(const QString& text, QWidget* parent = nullptr);

    void SetBkColor(unsigned colorRef);
    void SetHoverShift(int shift);
    void SetTextColor(unsigned colorRef);
    void SetLink(const QString& link) { link_ = link; }
    void SetBitmap(const QImage& image);
    bool Hover() const { return hover_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    bool hover_ = false;
    unsigned face_ = 0xD8E9D8;
    int shift_ = 30;
    unsigned text_ = 0;
    QString link_;
    QImage bitmap_;
};
