#pragma once
// A bar of separate cells. Busy mode: one highlighted cell runs back and forth, one step per
// interval. Progress mode: cells fill from the left up to a fraction, the last one partly.
// The steps run on a timer of the GUI thread, which stops with the control.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <QWidget>

namespace uikit {

struct ProgressCells {
    int full = -1;  // cells 0..full are active
    int part = 0;   // pixels of cell full + 1 that are filled
};
// Progress mode: which cells are active for a position within lower..upper. No cell is active
// for an empty range (upper 0).
ProgressCells ProgressFill(int cells, double cellWidth, int lower, int upper, int position);
// Busy mode: the next position and direction after one step.
struct BusyStep {
    int position;
    int direction;
};
BusyStep NextBusyStep(int cells, int position, int direction);
// Width of one cell in a row of `width` pixels; 0 for no cells.
double CellWidth(int width, int cells, int gap);

}  // namespace uikit

class CKLYProgressCtrl : public QWidget {
    Q_OBJECT
public:
    enum Mode { kBusy = 1, kProgress = 2 };

    CKLYProgressCtrl(int cells = 10, int position = 0, QWidget* parent = nullptr);
    ~CKLYProgressCtrl() override;

    // The control's messages 0x401..0x409.
    void SetCells(int cells);             // 0x401; 0 or less is ignored
    void SetPos(int position);            // 0x402
    void SetGap(int gap);                 // 0x403
    void SetInterval(int ms);             // 0x404
    void SetRange(int lower, int upper);  // 0x405
    void SetMode(int mode);               // 0x406; only from mode 1 or 2
    void Start();                         // 0x407; busy mode only
    void Stop();                          // 0x408
    void Step();                          // 0x409

    int Cells() const { return cells_; }
    int Pos() const { return position_; }
    int Mode() const { return mode_; }
    bool Running() const { return timer_.isActive(); }
    QSize BufferSize() const { return buffer_.size(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void RecalcLayout();
    void DrawCells(QPainter& p);

    int cells_;
    int direction_ = 1;
    int position_;
    QRect layout_;
    int gap_ = 1;
    double cellHeight_ = 0;
    double cellWidth_ = 0;
    int interval_ = 100;
    int mode_ = kBusy;
    int lower_ = 0;
    int upper_ = 100;
    QTimer timer_;
    QImage buffer_;
};
