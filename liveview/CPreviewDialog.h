#pragma once
// The live grid: 128 video windows (a black cell that streams draw into and a title strip
// above it), one page of which shows at a time in one of the ten layouts. The rules live in
// kv::LiveGrid; this widget shows them and forwards the mouse: it lays the windows out only
// when the layout changes (resize, mode, page, single window, strips), paints only the black
// ground and the frames (grey, red for the selected window), draws the zoom band over its
// cell, shows the window menu and refreshes the strips once a second.
//
// Full screen takes the grid out of the main window into a frameless window over the whole
// screen; Enter or Escape anywhere in the program brings it back.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "hub/CellStatus.h"
#include "liveview/LiveGrid.h"

class CTipStatic;
class CVideoStatic;
class PngButton;

class CPreviewDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleTimerMs = 1000;  // timer 2011
    static constexpr int kLeftEdgeButton = 1347;
    static constexpr int kRightEdgeButton = 1348;

    // The grid works on the hub's window slots and gives every slot its cell's surface.
    CPreviewDialog(CVideoWindowSlots& windowSlots, kv::IDeviceCommands& commands, kv::ILiveViewHost& host,
                   QWidget* parent = nullptr);
    ~CPreviewDialog() override;

    kv::LiveGrid& Grid() { return grid_; }
    CVideoStatic* Cell(int window) const;
    CTipStatic* Strip(int window) const;
    PngButton* EdgeButton(bool left) const { return left ? left_ : right_; }

    // The view's full-screen commands. LeaveFullScreen puts the grid back where it was.
    void EnterFullScreen();
    void LeaveFullScreen();
    bool IsFullScreen() const { return fullScreen_; }
    // The edge buttons' pictures follow the view's left-bar and right-column switches.
    void SetEdgeStates(bool leftBarHidden, bool rightColumnHidden);

    // A channel dropped at a screen point (the device tree): 1 when a channel was started or a
    // window emptied.
    int DropChannelAt(QPoint screen, CDevice* device, int channel);
    // One title refresh (timer 2011).
    void RefreshTitles();
    // What a window's cell tells about its video (the hub's stream watch): a translated text
    // over the cell unless pictures flow.
    void SetCellStatus(int window, kv::CellStatus status);
    kv::CellStatus CellStatusOf(int window) const;
    // A record mark of a window's strip (the hub's record-mark timer and the recording commands).
    void SetRecordMark(int window, int kind, bool on);
    // Relays the layout to the windows when it changed since the last time.
    void ApplyLayout();

signals:
    // A window-menu command the view carries out (recording, capture, front set). The menu's
    // close and stream commands the grid carries out itself.
    void command(int id);
    void leftEdgeClicked();
    void rightEdgeClicked();
    void fullScreenChanged(bool on);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnMenu(QPoint at);
    void PlaceEdgeButtons();
    void ApplyMarks(int window);

    kv::LiveGrid grid_;
    std::array<CVideoStatic*, kv::kGridWindowCount> cells_{};
    std::array<CTipStatic*, kv::kGridWindowCount> strips_{};
    std::array<kv::CellStatus, kv::kGridWindowCount> statuses_{};
    PngButton* left_ = nullptr;
    PngButton* right_ = nullptr;
    QTimer titleTimer_;
    std::optional<kv::LiveGrid::Layout> applied_;
    bool fullScreen_ = false;
    QPointer<QWidget> homeParent_;
    QRect homeGeometry_;
};
