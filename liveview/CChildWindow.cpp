/*
 * Shows one device channel in a floating window and turns left presses in the picture's edge zones
 * into PTZ commands posted to the device command queue. Device work goes one of two ways. In
 * standalone mode the shared device goes to PostOwned, so the queue holds it while the work runs;
 * otherwise the device is reached by id through Post or kv::PostPtz. An event filter on the client
 * area drives the tool bar's visibility, the direction cursors and press-and-release steering.
 * SetStandalone must come before OnInitDialog, which binds the tool bar and, in standalone mode,
 * logs in and starts play.
 */
#include "liveview/CChildWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "device/CDevice.h"
#include "hub/CellStatus.h"
#include "hub/DeviceCommandQueue.h"
#include "liveview/CToolsDialogEx.h"
#include "liveview/LiveGrid.h"
#include "liveview/PopoutMath.h"
#include "liveview/ptz/PtzPost.h"
#include "skinlib/WindowText.h"
#include "uikit/CVideoStatic.h"

namespace {

// A 32 x 32 arrow pointing `angle` degrees from up, hot spot (20, 13).
QCursor ArrowCursor(int angle) {
    // The arrow is drawn pointing up with its tip at (0, -14) around the pixmap centre;
    // translating to (16, 16) before rotating turns it about that centre, so angle 90 points it
    // right and 180 points it down.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(16, 16);
    p.rotate(angle);
    const QPolygonF arrow({{0, -14}, {9, -2}, {3, -2}, {3, 12}, {-3, 12}, {-3, -2}, {-9, -2}});
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
    return QCursor(pm, 20, 13);
}

}  // namespace

CChildWindow::CChildWindow(kv::ILiveViewHost* view, kv::IDeviceCommands& commands, int deviceId, int channel,
                           QWidget* parent)
    : CDialog_Ex(parent, true), view_(view), deviceId_(deviceId), channel_(channel), commands_(commands) {
    setObjectName("CChildWindow");
    // Makes the pop-out a top-level floating window even when it has a parent.
    setWindowFlag(Qt::Window);
    SetWindowSize({kWidth, kHeight});
    video_ = new CVideoStatic(Client());
    // The picture fills the client area; the Resize case in eventFilter keeps it that way.
    video_->setGeometry(Client()->rect());
    toolBar_ = new CToolsDialogEx(Client());
    toolBar_->hide();
    // Without tracking, MouseMove would arrive only while a button is held, and the cursor and
    // tool bar would not follow a hovering mouse.
    Client()->setMouseTracking(true);
    // Routes the client area's events to eventFilter, which does all the steering.
    Client()->installEventFilter(this);
    // The tool bar lies over the picture, so leaving it towards the picture keeps it shown; it
    // hides only when the cursor has left the client area too.
    connect(toolBar_, &CToolsDialogEx::mouseLeft, this, [this] {
        if (!Client()->rect().contains(Client()->mapFromGlobal(QCursor::pos()))) ShowToolBar(false);
    });
    // Order matches the indices in eventFilter: up, down, left (270) and right (90).
    cursors_ = {ArrowCursor(0), ArrowCursor(180), ArrowCursor(270), ArrowCursor(90)};
}

CChildWindow::~CChildWindow() {
    // The device under test logs out on its command worker, which then frees it.
    if (standalone_) commands_.PostOwned(std::move(standalone_), [](CDevice& d) { return d.Logout(0); }, {});
}

void CChildWindow::SetStandalone(std::shared_ptr<CDevice> device) {
    standalone_ = std::move(device);
}

CDevice::CallbackGuard CChildWindow::Device() const {
    if (standalone_) return standalone_->GuardCallback();
    // Without a view there is no device to find, so the guard is empty and SendPTZ does nothing.
    return view_ ? view_->FindDevice(deviceId_) : CDevice::CallbackGuard();
}

void CChildWindow::BindToolBar() {
    // The lambdas call back into the window, so the tool bar follows standalone or listed mode and
    // reads deviceId_ when each call is made.
    CToolsDialogEx::DeviceSource device = [this] { return Device(); };
    kv::DevicePoster post = [this](kv::IDeviceCommands::Work work, kv::IDeviceCommands::Done done) {
        Post(std::move(work), std::move(done));
    };
    CToolsDialogEx::PtzSender ptz = [this](int code, std::function<void(int)> answer) {
        PostPtz(code, std::move(answer));
    };
    // channel_ is passed by value, which is why Rebind must call BindToolBar again.
    toolBar_->Bind(view_, channel_, std::move(device), std::move(post), std::move(ptz),
                   standalone_ != nullptr);
}

bool CChildWindow::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    if (standalone_) SetTitle(QString::fromUtf8(standalone_->Stored().GetName()));
    BindToolBar();
    if (standalone_) {
        // Only the surface id is captured, so the work on the command worker never touches the
        // widget.
        const kv::SurfaceId surface = video_->Id();
        video_->SetStatusText(Tr(kv::CellStatusText(kv::CellStatus::kConnecting)));
        // The answer may arrive after the window is gone; the QPointer turns it into a no-op.
        QPointer<CChildWindow> self(this);
        commands_.PostOwned(
            standalone_,
            [surface](CDevice& d) { return d.Login() && d.StartRealPlay(0, surface, 1, 0) ? 1 : 0; },
            [self](kv::CommandOutcome, int started) {
                if (!self) return;
                const char* text =
                    kv::CellStatusText(started ? kv::CellStatus::kLive : kv::CellStatus::kOffline);
                // An empty status text clears the label instead of translating an empty string.
                self->video_->SetStatusText(*text ? Tr(text) : QString());
            });
    }
    return true;
}

void CChildWindow::Rebind(int deviceId, int channel) {
    deviceId_ = deviceId;
    channel_ = channel;
    BindToolBar();
}

void CChildWindow::SetTitle(const QString& text) {
    setWindowTitle(text);
    update();
}

void CChildWindow::MoveNear(QPoint screen) {
    QScreen* s = QGuiApplication::screenAt(screen);
    if (!s) s = QGuiApplication::primaryScreen();
    // Falls back to the primary screen, and to a fixed 1920 x 1080 area only when no screen exists
    // at all.
    const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Passes the right and bottom edges, not the size: an area at (0, 0) sized 1920 x 1040 gives
    // 1920 and 1040.
    const kv::GridPoint at = kv::MoveNear(screen.x(), screen.y(), width(), height(), area.x() + area.width(),
                                          area.y() + area.height());
    move(at.x, at.y);
}

int CChildWindow::ZoneAt(QPoint client) const {
    return kv::PopoutZoneAt(Client()->width(), Client()->height(), client.x(), client.y());
}

void CChildWindow::ShowToolBar(bool show) {
    const QRect c = Client()->rect();
    // QRect::bottom() is height - 1, so bottom() + 1 - kHeight puts the bar's lower edge on the
    // client's lower edge.
    toolBar_->setGeometry(c.left(), c.bottom() + 1 - CToolsDialogEx::kHeight, c.width(),
                          CToolsDialogEx::kHeight);
    toolBar_->setVisible(show);
    // Raised so it stays above the video surface, which is a sibling.
    if (show) toolBar_->raise();
    update();
}

void CChildWindow::SendPTZ(int code) {
    // An empty guard means the listed device was deleted; nothing is sent.
    if (!Device()) return;
    // The device under test of the add-device dialog is steered without a rights check: the
    // dialog has no operator rights to ask.
    if (!standalone_ && view_ && !view_->CheckPermission(kRightPtz)) return;
    PostPtz(code, {});
}

void CChildWindow::PostPtz(int code, std::function<void(int)> answer) {
    // The code and the speed are narrowed to bytes; pan and tilt both use the pop-out speed.
    const auto c = static_cast<std::uint8_t>(code);
    constexpr auto s = static_cast<std::uint8_t>(kv::kPopoutPtzSpeed);
    // A command the camera did not take is told as the side panel tells it.
    QPointer<CChildWindow> self(this);
    std::function<void()> refused =
        kv::PtzRefusalNotice(c, [self](const std::string& caption, const std::string& text) {
            if (self && self->view_) self->view_->ShowTip(caption, text);
        });
    if (standalone_) {
        commands_.PostOwned(standalone_, kv::PtzWork(channel_, c, s, s),
                            kv::PtzDone(std::move(answer), std::move(refused)));
        return;
    }
    // A listed device is posted by id, so the queue resolves it when the work runs.
    kv::PostPtz(commands_, deviceId_, channel_, c, s, s, std::move(answer), std::move(refused));
}

void CChildWindow::Post(kv::IDeviceCommands::Work work, kv::IDeviceCommands::Done done) {
    if (standalone_)
        commands_.PostOwned(standalone_, std::move(work), std::move(done));
    else
        commands_.Post(deviceId_, std::move(work), std::move(done));
}

bool CChildWindow::eventFilter(QObject* watched, QEvent* e) {
    // Events of other watched objects go straight to the dialog.
    if (watched != Client()) return CDialog_Ex::eventFilter(watched, e);
    switch (e->type()) {
        case QEvent::Resize:
            video_->setGeometry(Client()->rect());
            break;
        case QEvent::MouseMove: {
            const int zone = ZoneAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            // Only the four direction zones change the cursor; any other zone keeps the last one.
            const int index = zone == kv::kPtzUp      ? 0
                              : zone == kv::kPtzDown  ? 1
                              : zone == kv::kPtzLeft  ? 2
                              : zone == kv::kPtzRight ? 3
                                                      : -1;
            if (index >= 0) Client()->setCursor(cursors_[static_cast<std::size_t>(index)]);
            // Shown only when hidden, so each move does not re-place the bar.
            if (!toolBar_->isVisible()) ShowToolBar(true);
            break;
        }
        case QEvent::Enter:
            ShowToolBar(true);
            break;
        case QEvent::Leave:
            // A leave towards the tool bar, which lies over the picture, keeps it.
            if (!Client()->rect().contains(Client()->mapFromGlobal(QCursor::pos()))) ShowToolBar(false);
            break;
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() != Qt::LeftButton) break;
            const int zone = ZoneAt(m->position().toPoint());
            // A press in the stop zone sends nothing but is still consumed.
            if (zone != kv::kPtzStop) SendPTZ(zone);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                // Every left release sends a stop, whatever zone was pressed, so no movement
                // outlives the press.
                SendPTZ(kv::kPtzStop);
                return true;
            }
            break;
        default:
            break;
    }
    return CDialog_Ex::eventFilter(watched, e);
}

void CChildWindow::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape close like the close box, so a hidden pop-out never keeps a stream.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        // close() goes through closeEvent, so keys and the close box take the same path.
        close();
        return;
    }
    CDialog_Ex::keyPressEvent(e);
}

void CChildWindow::closeEvent(QCloseEvent* e) {
    if (standalone_) {
        CDialog_Ex::closeEvent(e);
        return;
    }
    // A listed pop-out is only hidden; the id and channel are copied so a later Rebind cannot
    // change what the queued signal reports, and queueing lets the owner act after closeEvent
    // returns.
    e->ignore();
    hide();
    const int id = deviceId_, ch = channel_;
    QMetaObject::invokeMethod(
        this, [this, id, ch] { emit popupClosed(id, ch); }, Qt::QueuedConnection);
}
