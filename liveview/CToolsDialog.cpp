/*
 * Builds the live view's bottom bar and its two helper widgets from picture buttons, and routes
 * their clicks to kv::LiveViewCommands and its host. Each bar button is made from a table and kept
 * by id in buttons_. Every click goes to OnButton, which picks the command by id; the layout
 * chooser's buttons call LiveViewCommands::OnLayout directly. The slide lock turns mouse events on
 * its button into SlideTrack calls, and the bar turns the track's lock and unlock results into the
 * host's screen lock. ArrangeButtons runs after construction and on every resize, because every
 * position is a fixed offset.
 */
#include "liveview/CToolsDialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <string>

#include "liveview/CPreviewDialog.h"
#include "liveview/LiveViewCommands.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/PngButton.h"
#include "skinlib/SkinSupport.h"
#include "uikit/CTipStatic.h"
#include "skinlib/WindowText.h"

namespace {

// Builds a relative path under res with a backslash separator: "down006" becomes res\down006.png.
std::string Res(const std::string& name) {
    return "res\\" + name + ".png";
}

// The over picture goes only in the third of the four slots and the normal picture in the other
// three; update repaints at once so the change shows.
void Pictures(PngButton* b, const std::string& normal, const std::string& over) {
    b->SetButtonImage(Res(normal).c_str(), Res(normal).c_str(), Res(over).c_str(), Res(normal).c_str());
    b->update();
}

// One picture in all four slots, so the button looks the same in every state.
void OnePicture(PngButton* b, const std::string& name) {
    b->SetButtonImage(Res(name).c_str(), Res(name).c_str(), Res(name).c_str(), Res(name).c_str());
    b->update();
}

}  // namespace

// --- Layout chooser ---

CButtonPic::CButtonPic(kv::LiveViewCommands* commands, QWidget* parent) : QWidget(parent, Qt::Popup) {
    setObjectName("CButtonPic");
    const struct {
        int windows;
        const char* base;
    } layouts[] = {{1, "onescreen"},
                   {4, "fourscreen"},
                   {6, "sixscreen"},
                   {8, "eightscreen"},
                   {9, "ninescreen"},
                   {13, "thirteenscreen"},
                   {16, "sixteenscreen"},
                   {25, "25"},
                   {36, "36"},
                   {64, "64"}};
    // Buttons are 30 pixels wide and 32 apart, starting at x 3.
    int x = 3;
    for (const auto& l : layouts) {
        auto* b = new PngButton(this);
        b->setObjectName(QString("layout%1").arg(l.windows));
        b->setGeometry(x, 4, 30, 30);
        const std::string n = l.base;
        // A layout's pictures come from its base plus Ex, overEx and downEx; the fourth slot
        // repeats the normal picture.
        b->SetButtonImage(("res\\" + n + "Ex.png").c_str(), ("res\\" + n + "overEx.png").c_str(),
                          ("res\\" + n + "downEx.png").c_str(), ("res\\" + n + "Ex.png").c_str());
        b->setToolTip(QString::number(l.windows));
        const int windows = l.windows;
        // The count is captured by value, and commands is checked for null at click time, so a
        // chooser built without commands shows buttons that do nothing.
        connect(b, &QAbstractButton::clicked, this, [commands, windows] {
            if (commands) commands->OnLayout(windows);
        });
        // Keyed by window count for Button(windows); a count that is not in the table gives null
        // there.
        buttons_[windows] = b;
        x += 32;
    }
    // After ten buttons x is 3 + 10·32 = 323, so the popup is 324 by 38 with one pixel of right
    // margin.
    resize(x + 1, 38);
}

void CButtonPic::ShowAt(int x, int y) {
    // Hiding first makes every call a fresh show at the new place, even when the chooser is
    // already open.
    hide();
    // Taking off the frame height puts the popup's lower edge at y, so it opens upward from the
    // given point.
    move(x, y - frameGeometry().height());
    show();
    raise();
}

PngButton* CButtonPic::Button(int windows) const {
    auto it = buttons_.find(windows);
    return it == buttons_.end() ? nullptr : it->second;
}

void CButtonPic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(205, 205, 207));
    p.setPen(QColor(50, 50, 50));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- Slide lock ---

CSlidButionDlg::CSlidButionDlg(QWidget* parent) : QWidget(parent), track_(0, kWidth) {
    setObjectName("CSlidButionDlg");
    resize(kWidth, kHeight);
    track_picture_ = brisolt::LoadPicture(brisolt::AssetPath("res\\down013_over.png"));
    button_ = new PngButton(this);
    button_->setObjectName("SlideButton");
    // The button starts at (4, 4); every later move keeps y at 4 and only x follows the track.
    button_->setGeometry(4, 4, kv::SlideTrack::kButtonSize, kv::SlideTrack::kButtonSize);
    button_->SetButtonImage("res\\down013buttom.png", "res\\down013buttom_over.png",
                            "res\\down013buttom_over.png", "res\\down013buttom_over.png");
    button_->installEventFilter(this);
}

void CSlidButionDlg::ResetSlider() {
    // A drag that may still be running is cancelled before the reset, then the button returns to
    // the track's home x.
    track_.Cancel();
    track_.Reset();
    button_->move(track_.HomeX(), 4);
}

void CSlidButionDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The track works in this widget's coordinates, from 0 to the current width, so its limits
    // follow every resize.
    track_.SetClient(0, width());
}

void CSlidButionDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (track_picture_.isNull())
        p.fillRect(rect(), QColor(90, 90, 96));
    else
        p.drawImage(rect(), track_picture_);
}

bool CSlidButionDlg::eventFilter(QObject* watched, QEvent* e) {
    // Only the slide button's events are handled; events of any other watched object go to the
    // base class untouched.
    if (watched != button_) return QWidget::eventFilter(watched, e);
    const auto cursorX = [&](QEvent* ev) {
        // The cursor is mapped from the screen into this widget rather than read in button
        // coordinates, because the button moves during the drag and its local x would shift under
        // the cursor.
        return mapFromGlobal(static_cast<QMouseEvent*>(ev)->globalPosition().toPoint()).x();
    };
    switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                track_.Press(cursorX(e), button_->x());
            break;
        case QEvent::MouseMove:
            // Moves do nothing unless a drag is running; the track returns the button's new x.
            if (track_.Dragging()) button_->move(track_.Move(cursorX(e)), 4);
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                // Up reports how the drag ended; only Lock and Unlock emit a signal, and any other
                // result leaves the screen as it is.
                const auto r = track_.Up(cursorX(e));
                if (r == kv::SlideTrack::Release::Lock) emit lockScreen();
                if (r == kv::SlideTrack::Release::Unlock) emit unlockScreen();
            }
            break;
        case QEvent::Hide:
        case QEvent::UngrabMouse:
            // The drag lost the mouse: it ends without locking.
            track_.Cancel();
            break;
        default:
            break;
    }
    // The base result is returned rather than true, so the button still receives each event it was
    // sent.
    return QWidget::eventFilter(watched, e);
}

// --- The bar ---

CToolsDialog::CToolsDialog(kv::LiveViewCommands& commands, QWidget* parent)
    : QWidget(parent), commands_(commands) {
    setObjectName("CToolsDialog");
    // Strong focus lets the bar take the keyboard, so keyPressEvent can see Return, Enter and
    // Escape.
    setFocusPolicy(Qt::StrongFocus);
    background_ = brisolt::LoadResourcePicture(466);
    const struct {
        int id;
        const char* base;
        const char* tip;
    } table[] = {
        {kZoom, "e", "electronic zoom"},
        {kTitles, "t", "display channel status"},
        {kCapture, "down002", "capture"},
        {kRecord, "down003", "record"},
        {kTalk, "down004", "intercom"},
        {kSound, "down005", "sound"},
        {kAlarm, "down006", "clear alarm"},
        {kPrev, "down007", "previous"},
        {kNext, "down008", "next"},
        {kPoll, "down009", "Full resume cycle equipment"},
        {kPollStop, "down010", "Full stop cycle equipment"},
        {kLayouts, "down011", "separate"},
        {kFullScreen, "down012", "full screen"},
    };
    for (const auto& b : table) {
        auto* button = new PngButton(this);
        button->setObjectName(QString("button%1").arg(b.id));
        button->resize(44, 44);
        button->setToolTip(Tr(b.tip));
        buttons_[b.id] = button;
        // Pictures come from the base name and base_over, e.g. down003.png and down003_over.png
        // for record.
        SetPictures(b.id, b.base);
        const int id = b.id;
        // Every table button, whatever its id, ends in OnButton.
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnButton(id); });
    }
    // The event-list button is small (40 by 10), has one picture for all states and sits apart at
    // the bar's bottom edge.
    auto* events = new PngButton(this);
    events->setObjectName(QString("button%1").arg(kEventList));
    events->resize(40, 10);
    buttons_[kEventList] = events;
    OnePicture(events, "UP_BTdown");
    connect(events, &QAbstractButton::clicked, this, [this] { OnButton(kEventList); });

    slide_ = new CSlidButionDlg(this);
    // The bar keeps no lock state of its own; each slide result goes straight to the host.
    connect(slide_, &CSlidButionDlg::lockScreen, this, [this] { commands_.Host().SetScreenLocked(true); });
    connect(slide_, &CSlidButionDlg::unlockScreen, this, [this] { commands_.Host().SetScreenLocked(false); });
    // The chooser gets the command object itself, so layout picks bypass OnButton; it stays hidden
    // until the layouts button opens it.
    chooser_ = new CButtonPic(&commands_, this);
    chooser_->hide();
    ArrangeButtons();
}

PngButton* CToolsDialog::Button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void CToolsDialog::SetPictures(int id, const char* base) {
    Pictures(buttons_[id], base, std::string(base) + "_over");
}

void CToolsDialog::SetPollPictures(bool paused) {
    // True selects the pause pictures, false the play pictures of down009; PollButtonShowsPause
    // reads this flag.
    pollShowsPause_ = paused;
    PngButton* b = buttons_[kPoll];
    if (paused)
        b->SetButtonImage("res\\Pause001.png", "res\\Pause001.png", "res\\Pause001over.png",
                          "res\\Pause001.png");
    else
        SetPictures(kPoll, "down009");
    b->update();
}

void CToolsDialog::ShowSlideButton(bool show) {
    slide_->setVisible(show);
}

void CToolsDialog::ArrangeButtons() {
    constexpr int kStep = 50, kBase = 500, kRow = 10;
    const int order[] = {kZoom, kTitles, kCapture, kRecord,   kTalk,    kSound,     kAlarm,
                         kPrev, kNext,   kPoll,    kPollStop, kLayouts, kFullScreen};
    // The thirteen buttons sit 50 pixels apart, with i running from -7 to 5 around x 500: zoom
    // lands at 500 - 350 + 1 = 151 and full screen at 500 + 250 + 1 = 751.
    int i = -7;
    for (int id : order) {
        buttons_[id]->move(kBase + i * kStep + 1, kRow);
        ++i;
    }
    // The slide lock takes the next slot after full screen, at x 801, on the same row.
    slide_->move(kBase + 6 * kStep + 1, kRow);
    slide_->show();
    // The event-list button sits 10 pixels above the bar's bottom, so its y depends on the height
    // while every x is fixed.
    buttons_[kEventList]->move(kBase + 1, height() - 10);
    for (auto& [id, b] : buttons_)
        b->update();
}

void CToolsDialog::OnButton(int id) {
    auto& host = commands_.Host();
    switch (id) {
        case kZoom:
            commands_.ToggleDigitalZoom();
            break;
        case kTitles:
            commands_.ToggleChannelTitles();
            break;
        case kCapture:
            commands_.TakeManualSnapshot();
            break;
        case kRecord: {
            // Record works on the grid's selected window; a negative index means none is selected,
            // and the operator gets a message instead.
            const int w = commands_.Grid().SelectedWindow();
            if (w < 0) {
                host.ShowMessage("please select device you want to view,warning", "tips");
                break;
            }
            // Mark 0 of the window's strip picks the direction: if set, the running recording is
            // stopped, otherwise one is started.
            if (commands_.GridWindow().Strip(w)->GetRecordMark(0))
                commands_.StopManualRecord();
            else
                commands_.StartManualRecord();
            break;
        }
        case kTalk:
            commands_.ToggleTalk();
            break;
        case kSound:
            commands_.ToggleSound();
            break;
        case kAlarm:
            host.ClearAlarm();
            // After the host clears the alarm, the alarm button goes back to its normal pictures.
            SetPictures(kAlarm, "down006");
            break;
        case kPrev:
            commands_.OnPrevPage();
            break;
        case kNext:
            commands_.OnNextPage();
            break;
        case kPoll:
            // A running round is paused and the button shows play again.
            if (host.PollingActive()) {
                host.PausePolling();
                SetPollPictures(false);
            } else {
                // A refused start (fewer than two entries) leaves the play pictures.
                host.StartPolling();
                SetPollPictures(host.PollingActive());
            }
            break;
        case kPollStop:
            // Stop differs from pause only in the host call; both leave the play pictures.
            host.StopPolling();
            SetPollPictures(false);
            break;
        case kLayouts: {
            // The chooser's lower-left corner goes 20 pixels right of and 6 pixels above the
            // button's top-left on screen, so the row opens above the bar.
            const QPoint at = buttons_[kLayouts]->mapToGlobal(QPoint(0, 0));
            chooser_->ShowAt(at.x() + 20, at.y() - 6);
            break;
        }
        case kFullScreen:
            commands_.EnterFullScreen();
            break;
        case kEventList: {
            const bool shown = host.ToggleEventList();
            // The picture follows the state the host reports back rather than the click, and the
            // buttons are then placed again.
            OnePicture(buttons_[kEventList], shown ? "DownLeft_BTover" : "UP_BTdown");
            ArrangeButtons();
            break;
        }
        default:
            break;
    }
}

void CToolsDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(241, 241, 241));
    // The background is drawn from its column 30 onward at y 1, so its first 30 columns never
    // show; without it, the light grey fill stays.
    if (!background_.isNull()) p.drawImage(QPoint(0, 1), background_, QRect(30, 0, width(), height()));
}

void CToolsDialog::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The event-list button's place depends on the height, so every resize arranges the buttons
    // again.
    ArrangeButtons();
}

void CToolsDialog::keyPressEvent(QKeyEvent* e) {
    // Return, Enter and Escape go to the grid window's LeaveFullScreen and stop here; other keys
    // go to the base class.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        commands_.GridWindow().LeaveFullScreen();
        return;
    }
    QWidget::keyPressEvent(e);
}
