/*
 * Hosts the live grid: a fixed number of video cells with title strips, laid out and driven by a
 * LiveGrid that keeps the mode, selection and channel bookkeeping. Mouse events go to the grid,
 * and key presses leave full screen. The grid calls back through change, band and status handlers;
 * the widget then applies layouts, drag-band overlays, status texts and record marks. A timer
 * refreshes the titles. The widget can detach into a frameless window the size of its screen and
 * come back, with an application-wide key filter only while full screen.
 */
#include "liveview/CPreviewDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "platform/AppPaths.h"
#include "platform/Ini.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/PngButton.h"
#include "uikit/CTipStatic.h"
#include "uikit/CVideoStatic.h"
#include "skinlib/WindowText.h"

namespace {

QRect ToQRect(const kv::WinRect& r) {
    // WinRect keeps edges; QRect wants origin and size.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

void SetEdgePicture(PngButton* b, const char* picture) {
    // The same picture serves all four button states, so the picture alone shows which way the
    // edge will fold.
    b->SetButtonImage(picture, picture, picture, picture);
    b->update();
}

}  // namespace

CPreviewDialog::CPreviewDialog(CVideoWindowSlots& windowSlots, kv::IDeviceCommands& commands,
                               kv::ILiveViewHost& host, QWidget* parent)
    : QWidget(parent), grid_(windowSlots, commands, host) {
    setObjectName("CPreviewDialog");
    // paintEvent fills the whole rect, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    const std::string winmode =
        CIni(GetAppDirectory() + "Orvik.ini").GetString("Login", "winmode", "0").substr(0, 128);
    grid_.SetInitialMode(kv::ParseWinMode(winmode));
    for (int i = 0; i < kv::kGridWindowCount; ++i) {
        auto* cell = new CVideoStatic(this);
        auto* strip = new CTipStatic(this);
        cell->setObjectName(QString("cell%1").arg(i));
        cell->hide();
        strip->hide();
        // Clicks on a title strip fall through to the dialog and so reach the grid.
        strip->setAttribute(Qt::WA_TransparentForMouseEvents);
        cells_[static_cast<std::size_t>(i)] = cell;
        strips_[static_cast<std::size_t>(i)] = strip;
        // Registers the cell's surface id so the hub plays that window's stream into it.
        windowSlots.SetVideoWindow(i, cell->Id());
        char title[64];
        // Window index plus one, zero-padded: window 8 gets the translated text followed by "09".
        std::snprintf(title, sizeof title, "%s%02d", ConvertString("device channel").c_str(), i + 1);
        strip->SetTitle(title);
    }
    left_ = new PngButton(this);
    right_ = new PngButton(this);
    left_->setObjectName("LeftEdgeButton");
    right_->setObjectName("RightEdgeButton");
    // 7 x 140 buttons; PlaceEdgeButtons centres them vertically.
    for (PngButton* b : {left_, right_})
        b->resize(7, 140);
    SetEdgeStates(false, false);
    connect(left_, &QAbstractButton::clicked, this, &CPreviewDialog::leftEdgeClicked);
    connect(right_, &QAbstractButton::clicked, this, &CPreviewDialog::rightEdgeClicked);

    grid_.SetChangeHandler([this] {
        ApplyLayout();
        // Exchanged windows take their record marks with them.
        for (int w = 0; w < kv::kGridWindowCount; ++w)
            ApplyMarks(w);
        update();
    });
    grid_.SetBandHandler([this](int w, const kv::WinRect& band) {
        if (CVideoStatic* c = Cell(w))
            c->SetOverlayRect(band.Empty() ? QRect() : ToQRect(band), QColor(0, 255, 0));
    });
    grid_.SetStatusHandler([this](int w, kv::CellStatus status) { SetCellStatus(w, status); });
    titleTimer_.setInterval(kTitleTimerMs);
    connect(&titleTimer_, &QTimer::timeout, this, &CPreviewDialog::RefreshTitles);
    titleTimer_.start();
}

CPreviewDialog::~CPreviewDialog() {
    // Also drops the application-wide key filter if the widget dies while full screen.
    qApp->removeEventFilter(this);
    // The hub may outlive the grid: its slots must not name cells that are gone.
    for (int i = 0; i < kv::kGridWindowCount; ++i)
        grid_.Slots().SetVideoWindow(i, 0);
}

CVideoStatic* CPreviewDialog::Cell(int window) const {
    return window >= 0 && window < kv::kGridWindowCount ? cells_[static_cast<std::size_t>(window)] : nullptr;
}

CTipStatic* CPreviewDialog::Strip(int window) const {
    return window >= 0 && window < kv::kGridWindowCount ? strips_[static_cast<std::size_t>(window)] : nullptr;
}

void CPreviewDialog::ApplyLayout() {
    const kv::LiveGrid::Layout layout = grid_.ComputeLayout();
    // An unchanged layout is skipped, so cells are not moved or re-shown on every change.
    if (applied_ && *applied_ == layout) return;
    // Hide first, so that a window leaving and one arriving never overlap on screen.
    for (int w = 0; w < kv::kGridWindowCount; ++w) {
        if (layout.windows[static_cast<std::size_t>(w)]) continue;
        cells_[static_cast<std::size_t>(w)]->hide();
        strips_[static_cast<std::size_t>(w)]->hide();
    }
    for (int w = 0; w < kv::kGridWindowCount; ++w) {
        const auto& p = layout.windows[static_cast<std::size_t>(w)];
        if (!p) continue;
        CVideoStatic* cell = cells_[static_cast<std::size_t>(w)];
        CTipStatic* strip = strips_[static_cast<std::size_t>(w)];
        cell->setGeometry(ToQRect(p->video));
        cell->show();
        if (p->stripShown) {
            strip->setGeometry(ToQRect(p->strip));
            strip->show();
        } else {
            strip->hide();
        }
    }
    applied_ = layout;
}

void CPreviewDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // Frames follow the layout actually on screen; before the first ApplyLayout the grid computes
    // one.
    const kv::LiveGrid::Layout layout = applied_ ? *applied_ : grid_.ComputeLayout();
    // A single-window layout has no frames.
    if (layout.single) return;
    const int selected = grid_.SelectedWindow();
    const auto frame = [&](int w, const QColor& colour) {
        const auto& pl = layout.windows[static_cast<std::size_t>(w)];
        if (!pl) return;
        const QRect r = ToQRect(kv::FrameRect(*pl));
        p.setPen(colour);
        p.setBrush(Qt::NoBrush);
        // A 1-pixel outline of r covers one pixel beyond its width and height; shrinking by one
        // keeps it inside the window's frame.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    };
    for (int w = 0; w < kv::kGridWindowCount; ++w)
        if (w != selected) frame(w, QColor(113, 111, 110));
    // The selected frame is drawn last, in red, so it covers neighbouring grey edges.
    if (selected >= 0) frame(selected, QColor(255, 0, 0));
}

void CPreviewDialog::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The grid needs the new client rect before ApplyLayout computes the layout.
    grid_.SetClientRect({0, 0, width(), height()});
    ApplyLayout();
    if (!fullScreen_) {
        left_->show();
        right_->show();
        PlaceEdgeButtons();
    } else {
        left_->hide();
        right_->hide();
    }
}

void CPreviewDialog::PlaceEdgeButtons() {
    // For a height of 600 the buttons span y 230 to 370, centred at 300; the right one sits flush
    // with the right edge.
    left_->move(0, height() / 2 - 70);
    right_->move(width() - 7, height() / 2 - 70);
    left_->raise();
    right_->raise();
}

void CPreviewDialog::SetEdgeStates(bool leftBarHidden, bool rightColumnHidden) {
    SetEdgePicture(left_, leftBarHidden ? "res\\Right_BTdown.png" : "res\\Left_BTover.png");
    // The two edges swap the same two pictures: a hidden side shows the picture the other edge
    // shows when not hidden.
    SetEdgePicture(right_, rightColumnHidden ? "res\\Left_BTover.png" : "res\\Right_BTdown.png");
}

void CPreviewDialog::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        grid_.OnLButtonDown(at.x(), at.y());
    } else if (e->button() == Qt::RightButton) {
        OnMenu(at);
    }
}

void CPreviewDialog::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    grid_.OnMouseMove(at.x(), at.y());
}

void CPreviewDialog::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    grid_.OnLButtonUp(at.x(), at.y());
}

void CPreviewDialog::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) grid_.OnLButtonDblClk();
}

void CPreviewDialog::OnMenu(QPoint at) {
    // The grid supplies the rows; an empty list means no menu for that point.
    const std::vector<kv::MenuRow> rows = grid_.OnRButtonDown(at.x(), at.y());
    if (rows.empty()) return;
    QMenu menu(this);
    menu.setObjectName("WindowMenu");
    for (const kv::MenuRow& row : rows) {
        // A command of 0 marks a separator.
        if (row.command == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(Tr(row.text.c_str()));
        a->setData(row.command);
        a->setEnabled(row.enabled);
    }
    QAction* chosen = menu.exec(mapToGlobal(at));
    if (!chosen) return;
    const int id = chosen->data().toInt();
    // Closing the camera and switching streams are handled by the grid; every other command goes
    // to the owner.
    switch (id) {
        case kv::kCmdCloseCamera:
            grid_.OnCloseCamera();
            break;
        case kv::kCmdMainStream:
            grid_.OnMainStream();
            break;
        case kv::kCmdSubStream:
            grid_.OnSubStream();
            break;
        default:
            emit command(id);
    }
}

void CPreviewDialog::keyPressEvent(QKeyEvent* e) {
    // Works when the grid has the focus; eventFilter covers other windows while full screen.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        LeaveFullScreen();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool CPreviewDialog::eventFilter(QObject* watched, QEvent* e) {
    // While full screen, Enter and Escape leave it from whatever window has the keyboard, so the
    // operator can never be left with a screen-filling grid and no way back.
    if (fullScreen_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            LeaveFullScreen();
            // The key is consumed, so the window that had the focus never sees it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void CPreviewDialog::EnterFullScreen() {
    if (fullScreen_) return;
    fullScreen_ = true;
    // Parent and geometry are kept so LeaveFullScreen can put the grid back.
    homeParent_ = parentWidget();
    homeGeometry_ = geometry();
    // The screen is read before reparenting, while window() is still the main window.
    QScreen* screen = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
    setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    if (screen) setGeometry(screen->geometry());
    // The filter lives only while full screen; LeaveFullScreen and the destructor remove it.
    qApp->installEventFilter(this);
    show();
    raise();
    activateWindow();
    setFocus();
    emit fullScreenChanged(true);
}

void CPreviewDialog::LeaveFullScreen() {
    if (!fullScreen_) return;
    fullScreen_ = false;
    qApp->removeEventFilter(this);
    hide();
    // Restores the embedded widget in its old place before showing it again.
    setParent(homeParent_, Qt::Widget);
    setGeometry(homeGeometry_);
    show();
    emit fullScreenChanged(false);
}

int CPreviewDialog::DropChannelAt(QPoint screen, CDevice* device, int channel) {
    // The drop point arrives in screen coordinates; the grid works in client coordinates.
    const QPoint at = mapFromGlobal(screen);
    return grid_.DropChannelAt(at.x(), at.y(), device, channel);
}

void CPreviewDialog::ApplyMarks(int window) {
    const kv::LiveGrid::Marks m = grid_.MarksOf(window);
    CTipStatic* s = Strip(window);
    // Kind 0 is the manual mark and kind 1 the scheduled one; the alarm mark is set on its own.
    s->SetAlarmRecordMark(m.alarm);
    s->SetRecordMark(0, m.manual);
    s->SetRecordMark(1, m.scheduled);
}

void CPreviewDialog::RefreshTitles() {
    const auto texts = grid_.RefreshTitles();
    // No texts from the grid means nothing changed; the strips are left alone.
    if (!texts) return;
    for (int w = 0; w < kv::kGridWindowCount; ++w) {
        CTipStatic* s = Strip(w);
        s->SetTitle((*texts)[static_cast<std::size_t>(w)].c_str());
        ApplyMarks(w);
        // Only visible strips are repainted at once; hidden ones pick up the title when shown.
        if (s->isVisible()) s->repaint();
    }
}

void CPreviewDialog::SetCellStatus(int window, kv::CellStatus status) {
    CVideoStatic* cell = Cell(window);
    if (!cell) return;
    // Kept so CellStatusOf reports the last status set.
    statuses_[static_cast<std::size_t>(window)] = status;
    const char* text = kv::CellStatusText(status);
    cell->SetStatusText(*text ? Tr(text) : QString());
}

kv::CellStatus CPreviewDialog::CellStatusOf(int window) const {
    // An index outside the grid reports kEmpty.
    return Cell(window) ? statuses_[static_cast<std::size_t>(window)] : kv::CellStatus::kEmpty;
}

void CPreviewDialog::SetRecordMark(int window, int kind, bool on) {
    // The grid records the mark even when the index has no strip; only the display is skipped.
    grid_.SetRecordMark(window, kind, on);
    if (!Strip(window)) return;
    ApplyMarks(window);
    Strip(window)->update();
}
