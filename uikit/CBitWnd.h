#pragma once
// The thumb of the bitmap slider: a small window drawn from a strip of state pictures (0
// normal, 1 hover, 2 pressed; a strip with fewer cells stays on its first). With forwarding on,
// the mouse it gets goes on to its parent in the parent's coordinates.
#include <QWidget>
#include <memory>

#include "uikit/CBitmapStrip.h"

class CBitWnd : public QWidget {
    Q_OBJECT
public:
    explicit CBitWnd(QWidget* parent = nullptr);
    ~CBitWnd() override;

    void SetBitmaps(unsigned bitmapId, int cellWidth, int cellHeight);
    void SetStrip(std::unique_ptr<CBitmapStrip> strip);
    const CBitmapStrip* Strip() const { return strip_.get(); }
    void SetForward(bool on) { forward_ = on; }
    unsigned State() const { return state_; }
    void SetDlgCtrlID(int id) { id_ = id; }

signals:
    // The button was released over the thumb (the command it sends its parent).
    void command(int id);

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void SetState(unsigned state);
    void Forward(QMouseEvent* e);

    unsigned state_ = 0;
    std::unique_ptr<CBitmapStrip> strip_;
    bool forward_ = false;
    int id_ = 0;
};
