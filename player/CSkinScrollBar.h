#pragma once
// The time line's scroll bars, drawn from one skin bitmap of 9 columns by 3 rows of square cells
// (columns: first arrow, last arrow, thumb, track of a vertical bar, then the same four of a
// horizontal one; rows: normal, hot, pressed). Holding an arrow or the track scrolls at once, then
// again every 100 ms after half a second, until the end of the range or the thumb under the
// pointer.
#include <QAbstractSlider>
#include <QPixmap>
#include <QTimer>

#include "player/PlayerCore.h"

class CSkinScrollBar : public QAbstractSlider {
    Q_OBJECT
public:
    static constexpr int kFirstDelayMs = 500;
    static constexpr int kRepeatMs = 100;

    explicit CSkinScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Takes the bitmap; the bar becomes one cell (bitmap width / 9) thick where it stands.
    void SetSkin(const QPixmap& bitmap);
    int Thickness() const { return cell_; }
    kv::player::ScrollBarParts Parts() const;
    // The part held down (-1 none) and whether holding it still scrolls.
    int PressedPart() const { return pressed_; }
    bool Repeating() const { return delay_.isActive() || repeat_.isActive(); }
    // The skin drawn when none is set: grey cells with arrow marks.
    static QPixmap DefaultSkin(int cell);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int Length() const;
    int Along(const QPointF& p) const;
    // The last position less the first, counted as the positions of a page more.
    int Span() const { return maximum() - minimum() + pageStep() - 1; }
    // Scrolls once for the held part; false when it has nothing more to do.
    bool Step();
    QRect Cell(int column, int row) const;

    QPixmap skin_;
    int cell_ = 13;
    int pressed_ = -1;
    int hot_ = -1;
    int pointer_ = 0;  // where the pointer is along the bar
    int pressAt_ = 0;
    int pressValue_ = 0;
    QTimer delay_, repeat_;
};
