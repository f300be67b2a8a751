#pragma once
// The multi-channel time line under the play grid: a row per play window with the bars of its
// recordings, a time axis with zoom, the play cursor and, in cut mode, the two cut marks.
// Releasing the mouse button in it asks for a seek of every window to the cursor's time.
#include <QString>
#include <QWidget>
#include <vector>

class CSkinScrollBar;

#include "player/CMaskedBitmap.h"
#include "player/PlayerCore.h"

class CSearchTimeLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 124;
    static constexpr int kHeader = 26;
    // The labels' font height in pixels.
    static constexpr int kFontPixels = 12;

    explicit CSearchTimeLine(QWidget* parent = nullptr);

    void SetRowLabel(int row, const QString& label);
    QString RowLabel(int row) const;
    void AddBar(int row, kv::player::BarKind kind, std::int64_t start, std::int64_t end);
    void RemoveAllBars();
    int BarCount() const { return static_cast<int>(bars_.size()); }
    void SetRange(std::int64_t start, std::int64_t end);
    std::int64_t RangeStart() const { return axis_.rangeStart; }
    std::int64_t RangeEnd() const { return axis_.rangeEnd; }
    void SetZoom(int level);
    int Zoom() const { return axis_.zoom; }
    void SetCursorTime(std::int64_t t);
    std::int64_t CursorTime() const { return cursor_; }
    void SetCutMode(bool on);
    bool CutMode() const { return cutMode_; }
    void SetCut(std::int64_t start, std::int64_t end);
    std::int64_t CutStart() const { return cutStart_; }
    std::int64_t CutEnd() const { return cutEnd_; }
    // The plot's x of a time in widget coordinates (tests click there).
    int WidgetXOf(std::int64_t t) const;
    // The view's start (the time at the plot's left edge) and the two scroll bars.
    std::int64_t ViewStart() const { return axis_.ViewStart(); }
    CSkinScrollBar* TimeBar() const { return timeBar_; }
    CSkinScrollBar* RowsBar() const { return rowsBar_; }

signals:
    void seekRequested(qint64 time);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    struct Bar {
        int row;
        kv::player::BarKind kind;
        std::int64_t start, end;
    };
    int RowHeight() const;
    std::int64_t TimeAt(int widgetX) const;
    void ClampCursorIntoView();
    int HitPart(int x) const;
    // The horizontal bar takes the axis's scroll range and position (no signal back).
    void SyncTimeBar();

    kv::player::TimeAxis axis_;
    std::vector<QString> rows_;
    std::vector<Bar> bars_;
    std::int64_t cursor_ = 0;
    std::int64_t cutStart_ = 0, cutEnd_ = 0;
    bool cutMode_ = false;
    int selectedRow_ = -1;
    int drag_ = 0;  // 1 cut start, 2 cut end, 3 cursor
    int vscroll_ = 0;
    CSkinScrollBar* rowsBar_ = nullptr;  // rows beyond the four shown
    CSkinScrollBar* timeBar_ = nullptr;  // the view along the range at a close zoom
    CMaskedBitmap marks_;                // heads of the cursor (cell 0) and the cut marks (cell 1)
};
