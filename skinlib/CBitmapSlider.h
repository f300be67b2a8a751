#pragma once
// A track bar drawn from pictures: a channel (and optionally the channel's filled part left
// of, or below, the thumb) and a thumb with a normal and an active look. The thumb follows
// clicks and drags; when it is let go the owner is told the new position (posted, as
// WM_SLIDER_RELEASED with the control's identifier). Without pictures it draws a plain look of
// its own. The standard slider signals (valueChanged, sliderMoved, ...) come from the base.
#include <QAbstractSlider>
#include <QImage>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CBitmapSlider : public QAbstractSlider {
    Q_OBJECT
public:
    explicit CBitmapSlider(QWidget* parent = nullptr);
    ~CBitmapSlider() override;

    void SetRange(int minimum, int maximum, bool redraw = true);
    void SetRangeMin(int minimum, bool redraw = true);
    void SetRangeMax(int maximum, bool redraw = true);
    int GetRangeMin() const { return minimum(); }
    int GetRangeMax() const { return maximum(); }
    void SetPos(int pos);
    int GetPos() const { return value(); }
    void SetDlgCtrlID(int id) { id_ = id; }
    int GetDlgCtrlID() const { return id_; }

    // Pictures by resource number; 0 keeps the plain look for that part. The control takes
    // the channel picture's size.
    void SetBitmapChannel(unsigned channel, unsigned activeChannel = 0);
    void SetBitmapThumb(unsigned thumb, unsigned activeThumb = 0);
    void SetChannelImages(const QImage& channel, const QImage& activeChannel = {});
    void SetThumbImages(const QImage& thumb, const QImage& activeThumb = {});
    void DrawFocusRect(bool draw = true, bool redraw = false);

    QSize sizeHint() const override;

    // Position for a point at `offset` pixels along a channel of `length` pixels (thumb
    // centred on the point): rounded to the nearest step and kept inside the range. An empty
    // range or a channel without length keeps `current`.
    static int PositionFromOffset(int offset, int length, int minimum, int maximum, int current);
    // The thumb's offset along the channel for a position (the reverse of the above).
    static int OffsetFromPosition(int pos, int length, int minimum, int maximum);

signals:
    // The thumb was let go (posted).
    void sliderReleasedAt(int id, int pos);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool Vertical() const;
    QSize ThumbSize() const;
    int TrackLength() const;
    int OffsetOf(const QPoint& p) const;
    QRect ThumbRect() const;
    void MoveTo(const QPoint& p);

    QImage channel_, activeChannel_, thumb_, activeThumb_;
    int id_ = 0;
    bool focusRect_ = false;
    bool dragging_ = false;
    bool hover_ = false;
};
