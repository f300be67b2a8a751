#pragma once
// A slider painted with pictures: the channel before the thumb and after it, and a thumb
// window (CBitWnd) with its normal, hover and pressed looks. A click anywhere on the channel
// moves the position there; releasing the mouse tells the owner (posted); a tooltip on slider
// and thumb shows the position as a percentage. The wheel does not move it.
#include <QSlider>
#include <memory>

#include "uikit/CBitWnd.h"
#include "uikit/CBitmapStrip.h"

namespace uikit {

// The position for a click at x on a channel from `left` to `right` with range 0..`maximum`;
// `current` when the channel or the range is empty. Kept within 0..maximum.
int SliderPositionAt(int x, int left, int right, int maximum, int current);
// Where the thumb window of size `thumb` sits for the slider's own thumb rectangle `own`.
QRect ThumbPlacement(const QRect& own, QSize thumb, int offset, bool vertical);

}  // namespace uikit

class CBitSlider : public QSlider {
    Q_OBJECT
public:
    explicit CBitSlider(QWidget* parent = nullptr);
    explicit CBitSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~CBitSlider() override;

    void SetChannelBitmaps(unsigned afterId, unsigned beforeId);
    void SetChannelStrips(std::unique_ptr<CBitmapStrip> after, std::unique_ptr<CBitmapStrip> before);
    // Creates the thumb once (a second call, or id 0, does nothing).
    void SetThumbBitmaps(unsigned bitmapId, int cellWidth, int cellHeight);
    void SetThumbStrip(std::unique_ptr<CBitmapStrip> strip);
    void SetThumbOffset(int offset) { thumbOffset_ = offset; }
    void UpdateTooltip();

    CBitWnd* Thumb() const { return thumb_.get(); }
    // The standard slider's channel and thumb rectangles.
    QRect ChannelRect() const;
    QRect ThumbRect() const;
    QRect GetThumbPlacement() const;

signals:
    // The mouse button was released over the slider (posted).
    void released();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void sliderChange(SliderChange change) override;

private:
    void SetPosFromPoint(QPoint point);
    void DrawChannel(QPainter& p);
    void PlaceThumb();

    std::unique_ptr<CBitWnd> thumb_;
    std::unique_ptr<CBitmapStrip> before_;
    std::unique_ptr<CBitmapStrip> after_;
    int thumbOffset_ = 0;
};
