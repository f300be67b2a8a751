/*
 * The main playback window. It holds a search panel (device tree, record-type combo, calendar), a
 * grid of play cells, a control bar, a status line and a time line. Searches and every player
 * operation run as jobs posted to worker_, while records_ (each window's player, port and state)
 * and lists_ (each window's files) are shared under lock_ between the worker and the GUI thread.
 * Results come back to the GUI through RunOnGui or the queued statusMessage signal. The counters
 * movesAsked_ and movesMade_ let the one-second timer stand aside while a seek or close is still
 * queued. End-of-file notices for each cell arrive through PlayNoticeRouter and are posted to the
 * worker.
 */
#include "player/CKLYPlayerDlg.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QCompleter>
#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStringListModel>
#include <QStyle>
#include <QTableView>
#include <QTextCharFormat>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/AppPaths.h"
#include "platform/GuiDispatcher.h"
#include "platform/RunTogether.h"
#include "player/CAboutDlg.h"
#include "player/CCheckComboBox.h"
#include "player/CCutSettingDlg.h"
#include "player/CSearchTimeLine.h"
#include "playlib/KLYPlayCtrl.h"
#include "playlib/KLYPlayCtrlExt.h"
#include "playlib/PlayNoticeRouter.h"
#include "record/CRecordDatabase.h"
#include "record/RecordFileName.h"
#include "record/RecordFileReader.h"
#include "program/AppMessageBox.h"
#include "program/DebugLog.h"
#include "skinlib/WindowText.h"
#include "uikit/CBrowseSnapFileDlg.h"
#include "uikit/CVideoStatic.h"

using namespace kv::player;

namespace {
// Enter and Escape pressed in a panel stop there (they close nothing); in full screen they
// bring the window back.
class PanelKeys : public QObject {
public:
    PanelKeys(QObject* parent, std::function<void()> leaveFullScreen)
        : QObject(parent), leave_(std::move(leaveFullScreen)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        // Consuming the key keeps the dialog's default Enter and Escape handling from ever seeing
        // it. When the window is not in full screen, SetFullScreen(false) returns at once.
        leave_();
        return true;
    }

private:
    std::function<void()> leave_;
};
}  // namespace

// The area of the play windows: cells placed by the layout, the selected one framed in red,
// single view on a double click, the convert and open-folder menu on a right click.
class CLocalPlayBackContainer : public QWidget {
public:
    explicit CLocalPlayBackContainer(QWidget* parent) : QWidget(parent) {
        setObjectName("CLocalPlayBackContainer");
        setAcceptDrops(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::black);
        setPalette(pal);
        setAutoFillBackground(true);
        for (auto& c : cells) {
            c = new CVideoStatic(this);
            c->SetBandEnabled(false);
            // The cells ignore the mouse, so presses, double clicks and drops reach the container,
            // which finds the cell with CellAt.
            c->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    // In single view only the selected cell is shown, filling the area less one pixel on each side
    // so that its frame stays visible. Otherwise cell i takes layout rectangle i, and cells beyond
    // the returned rectangles are hidden.
    void Place() {
        const auto rects = LayoutRects(windows, {0, 0, width(), height()});
        for (int i = 0; i < kWindowCount; ++i) {
            CVideoStatic* c = cells[static_cast<std::size_t>(i)];
            if (single) {
                c->setVisible(i == selected);
                if (i == selected) c->setGeometry(1, 1, width() - 2, height() - 2);
            } else if (i < static_cast<int>(rects.size())) {
                const auto& r = rects[static_cast<std::size_t>(i)];
                c->setGeometry(r.l, r.t, r.r - r.l, r.b - r.t);
                c->show();
            } else {
                c->hide();
            }
        }
        update();
    }
    // Returns the first visible cell containing p, or -1 when p lies beside every cell.
    int CellAt(QPoint p) const {
        for (int i = 0; i < kWindowCount; ++i)
            if (cells[static_cast<std::size_t>(i)]->isVisible() &&
                cells[static_cast<std::size_t>(i)]->geometry().contains(p))
                return i;
        return -1;
    }

    std::array<CVideoStatic*, kWindowCount> cells{};
    int windows = 16;
    int selected = 0;
    bool single = false;
    std::function<void(int)> onSelect;
    std::function<void(int, QPoint)> onMenu;
    std::function<void()> onLeaveFullScreen;
    std::function<void(const QStringList&, int)> onDrop;

protected:
    void resizeEvent(QResizeEvent*) override { Place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int i = 0; i < kWindowCount; ++i) {
            CVideoStatic* c = cells[static_cast<std::size_t>(i)];
            if (!c->isVisible()) continue;
            // The selected cell is framed in red and the others in grey; the frame starts one
            // pixel above and left of the cell.
            p.setPen(i == selected ? QColor(0xFF, 0, 0) : QColor(0x71, 0x6F, 0x6E));
            p.drawRect(c->geometry().adjusted(-1, -1, 0, 0));
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        const int cell = CellAt(e->position().toPoint());
        if (cell >= 0 && onSelect) onSelect(cell);
        // The menu acts on the selected window, also when the press was beside every cell.
        if (e->button() == Qt::RightButton && onMenu) onMenu(selected, e->globalPosition().toPoint());
    }
    // The press that begins a double click has already selected the cell, so single view shows the
    // clicked window. Leaving single view also leaves full screen.
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (single && onLeaveFullScreen) onLeaveFullScreen();
        single = !single;
        Place();
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        QStringList files;
        for (const QUrl& u : e->mimeData()->urls())
            if (u.isLocalFile()) files << u.toLocalFile();
        // The cell is -1 when the drop lands beside every cell; onDrop decides what that means.
        if (onDrop && !files.isEmpty()) onDrop(files, CellAt(e->position().toPoint()));
    }
};

CKLYPlayerDlg::CKLYPlayerDlg(std::string filePath, QWidget* parent, PlayerSources sources,
                             std::int64_t startMoment)
    : CDialog_Ex(parent, true, uikit::DialogLook::PlayerMain),
      startFile_(std::move(filePath)),
      sources_(std::move(sources)) {
    setObjectName("CKLYPlayerDlg");
    setWindowTitle("Player");
    // An application window of its own (in the task bar), with the base's drawn caption.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    connect(this, &CDialog_Ex::helpRequested, this, [this] { ShowAbout(); });
    // The UI is built here rather than later, because the loop below needs the cells' ids.
    OnInitDialog();
    for (int w = 0; w < kWindowCount; ++w) {
        // Each cell's notices are filtered to the file-end message, whose lParam carries the port.
        // Handling is posted to the worker so that OnFileEnd runs after the jobs already queued.
        kv::PlayNoticeRouter::Instance().SetReceiver(cells_[static_cast<std::size_t>(w)]->Id(),
                                                     [this](const kv::PlayNotice& n) {
                                                         if (n.message != kFileEndMsg) return;
                                                         const std::int64_t port = n.lParam;
                                                         Post([this, port] { OnFileEnd(port); });
                                                     });
    }
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CKLYPlayerDlg::OnTimer);
    timer_->start(1000);
    const QDate today = QDate::currentDate();
    shownYear_ = today.year();
    shownMonth_ = today.month();
    // The device tree is filled once from the recordings of the current month.
    if (sources_.index) {
        // The month's range is computed on the GUI thread, and the rows are read and filtered to
        // [from, to] on the worker.
        const auto [from, to] = SearchRange({true, shownYear_, shownMonth_, 1, {}, {}});
        Post([this, from = from, to = to] {
            auto rows = sources_.index->AllRows();
            std::erase_if(rows, [&](const RecordIndexRow& r) { return r.time < from || r.time > to; });
            kv::RunOnGui(this, [this, rows = std::move(rows)] {
                FillDeviceTree(rows);
                treeFilled_ = true;
                // The start's month search must not close a file opened from the command line.
                keepWindowsOnce_ = true;
                // Any search asked while the tree was empty was only stored; the last one asked
                // runs now, after the month search.
                Search(shownYear_, shownMonth_, 1, true);
                if (const auto asked = std::exchange(pendingSearch_, std::nullopt))
                    Search(asked->year, asked->month, asked->day, asked->monthMode);
            });
        });
    }
    if (!startFile_.empty()) {
        OpenFileInWindow(startFile_, 0, startMoment);
        // Without a start moment, QueueOpenByPath moves the cursor to the file's start instead.
        if (startMoment > 0) timeLine_->SetCursorTime(startMoment);
    }
}

CKLYPlayerDlg::~CKLYPlayerDlg() {
    // Receivers are cleared first, so no new file-end jobs get posted while the worker stops.
    for (CVideoStatic* c : cells_)
        kv::PlayNoticeRouter::Instance().SetReceiver(c->Id(), nullptr);
    // The jobs use the window: what is queued is dropped, the running one is waited for.
    worker_.Stop(kv::WorkerJobs::kJoin);
    // The worker is stopped before this, so no job touches records_ while the windows close.
    std::lock_guard g(lock_);
    for (int w = 0; w < kWindowCount; ++w)
        CloseWindowLocked(w);
}

bool CKLYPlayerDlg::OnInitDialog() {
    CDialog_Ex::OnInitDialog();
    QMenu* menu = SystemMenu();
    menu->addSeparator();
    QAction* about = menu->addAction(ConvertString(QStringLiteral("关于 KLYPlayer(&A)...")));
    about->setObjectName(QStringLiteral("aboutItem"));
    connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
    setWindowIcon(QIcon(QPixmap(QString::fromStdString(kv::FindAsset("res/bmp/128.png")))));
    SetWndStaticText(this);
    BuildUi();
    SetWindowSize(QSize(kDefaultWidth, kDefaultHeight));
    if (const QScreen* s = screen()) {
        QRect r(QPoint(), size());
        r.moveCenter(s->availableGeometry().center());
        // The window is centered on the available area of its screen, using the size just set.
        move(r.topLeft());
    }
    return true;
}

void CKLYPlayerDlg::ShowAbout() {
    // An about box already open, found by object name among the direct children, is raised rather
    // than doubled.
    if (auto* open = findChild<kv::player::CAboutDlg*>(QStringLiteral("CAboutDlg"), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* box = new kv::player::CAboutDlg(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->show();
    // It is placed after show, using the box's own size, centered on the main window.
    QRect r(QPoint(), box->size());
    r.moveCenter(geometry().center());
    box->move(r.topLeft());
}

void CKLYPlayerDlg::BuildUi() {
    searchPanel_ = new QWidget(Client());
    searchPanel_->setObjectName("CLocalSearchFile");
    auto* left = new QVBoxLayout(searchPanel_);
    left->setContentsMargins(2, 2, 2, 2);
    // The device search: a chosen name selects that device's first channel in the tree; the
    // edit's clear button shows only while it holds text.
    deviceSearch_ = new QLineEdit(searchPanel_);
    deviceSearch_->setObjectName("deviceSearch");
    deviceSearch_->setClearButtonEnabled(true);
    deviceNames_ = new QCompleter(QStringList(), deviceSearch_);
    deviceNames_->setCaseSensitivity(Qt::CaseInsensitive);
    deviceSearch_->setCompleter(deviceNames_);
    connect(deviceNames_, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& name) { SelectDevice(name.toStdString()); });
    connect(deviceSearch_, &QLineEdit::returnPressed, this,
            [this] { SelectDevice(deviceSearch_->text().toStdString()); });
    left->addWidget(deviceSearch_);
    tree_ = new QTreeWidget(searchPanel_);
    tree_->setHeaderHidden(true);
    auto* root = new QTreeWidgetItem(tree_, {ConvertString(QStringLiteral("All Device"))});
    root->setCheckState(0, Qt::Checked);
    // Each child set here emits itemChanged again, so a tick passes down through every level. Only
    // children that differ are set, so the recursion stops at the leaves. Children never change
    // their parent.
    connect(tree_, &QTreeWidget::itemChanged, this, [](QTreeWidgetItem* item, int) {
        // A parent's tick passes to every item below it.
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->checkState(0) != item->checkState(0))
                item->child(i)->setCheckState(0, item->checkState(0));
    });
    left->addWidget(tree_, 1);
    types_ = new CCheckComboBox(searchPanel_);
    types_->setObjectName("recordTypes");
    for (const char* t : {"All Record", "Manual recording", "Timer Recording", "motion detection",
                          "sensor alarm", "video loss"})
        types_->addItem(ConvertString(QString::fromUtf8(t)));
    types_->SetCheckAll(true);
    left->addWidget(types_);
    calendar_ = new QCalendarWidget(searchPanel_);
    calendar_->setObjectName("calendar");
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setMinimumHeight(205);
    // A day click searches that day; turning the calendar's page searches the new month from day
    // 1.
    connect(calendar_, &QCalendarWidget::clicked, this,
            [this](const QDate& d) { Search(d.year(), d.month(), d.day(), false); });
    connect(calendar_, &QCalendarWidget::currentPageChanged, this,
            [this](int y, int m) { Search(y, m, 1, true); });
    left->addWidget(calendar_);

    grid_ = new CLocalPlayBackContainer(Client());
    grid_->windows = windows_;
    for (int i = 0; i < kWindowCount; ++i) {
        cells_[static_cast<std::size_t>(i)] = grid_->cells[static_cast<std::size_t>(i)];
        // Every cell draws its own caption and the shared speed label; empty texts are skipped, so
        // the label shows only after fast or slow was chosen.
        cells_[static_cast<std::size_t>(i)]->SetPaintHook([this, i](QPainter& p, const QSize&) {
            const auto draw = [&p](const QString& text, int pixels, bool bold, QPoint at) {
                if (text.isEmpty()) return;
                QFont f = p.font();
                f.setPixelSize(pixels);
                f.setBold(bold);
                p.setFont(f);
                p.setPen(Qt::white);
                p.drawText(at, text);
            };
            draw(captions_[static_cast<std::size_t>(i)], 14, false, QPoint(6, 18));
            draw(SpeedLabelShown(), 30, true, QPoint(4, 70));
        });
    }
    grid_->onSelect = [this](int w) { SelectWindow(w); };
    grid_->onLeaveFullScreen = [this] { SetFullScreen(false); };
    // One file goes to the cell it was dropped on and is ignored beside every cell; several files
    // fill windows 0, 1, ... in order, however the drop landed.
    grid_->onDrop = [this](const QStringList& files, int cell) {
        if (files.size() == 1) {
            if (cell >= 0) OpenFileInWindow(files[0].toStdString(), cell);
            return;
        }
        OpenFilesInWindows(files);
    };
    // The path is taken when the menu opens. The open-directory action needs a '/' in it, so an
    // empty window opens nothing.
    grid_->onMenu = [this](int w, QPoint at) {
        QMenu menu(this);
        const std::string path = Window(w).path;
        menu.addAction(ConvertString(QStringLiteral("CoverToAVI")), this, [this, w] {
            const QString target =
                QFileDialog::getSaveFileName(this, {}, {}, ConvertString(QStringLiteral("All files")) + " (*.*)");
            if (target.isEmpty()) return;
            ConvertWindowFile(w, AviPathFor(target).toStdString());
        });
        menu.addAction(ConvertString(QStringLiteral("Open the file directory")), this, [path] {
            const auto slash = path.find_last_of('/');
            if (slash != std::string::npos)
                QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.substr(0, slash))));
        });
        menu.exec(at);
    };

    controlBar_ = new QWidget(Client());
    controlBar_->setObjectName("CLocalPlayBackControlDlg");
    controlBar_->setAutoFillBackground(true);
    QPalette pal = controlBar_->palette();
    pal.setColor(QPalette::Window, QColor(0xCD, 0xCD, 0xCD));
    pal.setColor(QPalette::WindowText, Qt::black);
    controlBar_->setPalette(pal);
    auto* bar = new QHBoxLayout(controlBar_);
    bar->setContentsMargins(6, 4, 6, 4);
    // The object name is the untranslated text; a tooltip is set only for a non-empty tip.
    auto button = [&](const char* name, const char* tip, auto fn) {
        auto* b = new QPushButton(ConvertString(QString::fromUtf8(name)), controlBar_);
        b->setObjectName(name);
        if (*tip) b->setToolTip(ConvertString(QString::fromUtf8(tip)));
        connect(b, &QPushButton::clicked, this, fn);
        bar->addWidget(b);
        return b;
    };
    pauseButton_ = button("pause", "pause", [this] { TogglePause(); });
    button("Stop", "Stop", [this] { CloseAll(); });
    button("frame", "frame", [this] { StepAll(0); });
    button("fast", "fast", [this] { StepAll(1); });
    button("slow", "slow", [this] { StepAll(2); });
    button("cut", "cut", [this] { EnterCutMode(); });
    button("save", "save", [this] { ShowClipDialog(); });
    button("Open", "Open", [this] { OpenByDialog(); });
    button("capture", "capture", [this] { Capture(); });
    // The selected window's sound, 0 ... 100, while the slider moves and when it is let go.
    volume_ = new QSlider(Qt::Horizontal, controlBar_);
    volume_->setObjectName("volume");
    volume_->setToolTip(ConvertString(QStringLiteral("Sound")));
    volume_->setRange(0, 100);
    volume_->setValue(0);
    volume_->setMinimumWidth(40);
    volume_->setMaximumWidth(80);
    connect(volume_, &QSlider::valueChanged, this, [this](int v) { SetVolume(v); });
    connect(volume_, &QSlider::sliderReleased, this, [this] { SetVolume(volume_->value()); });
    bar->addWidget(volume_);
    // The status line runs the width of the grid on a strip of its own under the buttons: in
    // the buttons' row it was squeezed to a few letters and clipped the buttons' texts.
    status_ = new QLabel(Client());
    status_->setObjectName("status");
    status_->setAutoFillBackground(true);
    status_->setPalette(pal);
    status_->setContentsMargins(8, 0, 8, 0);
    bar->addStretch(1);
    // The layout buttons hold a number each: narrow, so that the others keep their texts.
    for (const char* windows : {"1", "4", "8", "16"}) {
        // The number parsed from the label is the layout's window count, e.g. "8" gives
        // SetLayout(8).
        QPushButton* b = button(windows, "", [this, n = std::atoi(windows)] { SetLayout(n); });
        // Each layout button is capped at the width of "16" plus 28 pixels.
        b->setMaximumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("16")) + 28);
    }
    button("full screen", "", [this] { SetFullScreen(true); });

    auto* keys = new PanelKeys(this, [this] { SetFullScreen(false); });
    for (QWidget* panel : {searchPanel_, static_cast<QWidget*>(grid_), controlBar_})
        panel->installEventFilter(keys);
    timeLine_ = new CSearchTimeLine(Client());
    connect(timeLine_, &CSearchTimeLine::seekRequested, this, [this](qint64 t) { PlayAtTime(t); });
    // statusMessage is emitted from worker jobs, and the automatic connection queues it, so
    // ShowStatus runs on the GUI thread.
    connect(this, &CKLYPlayerDlg::statusMessage, this, &CKLYPlayerDlg::ShowStatus);
}

void CKLYPlayerDlg::resizeEvent(QResizeEvent* event) {
    CDialog_Ex::resizeEvent(event);
    // Full screen has no caption band: the client area takes the whole window.
    if (fullScreen_) Client()->setGeometry(rect());
    LayoutPanels();
}

void CKLYPlayerDlg::SetFullScreen(bool on) {
    if (on == fullScreen_ || !grid_) return;
    fullScreen_ = on;
    // Full screen hides every panel except the grid; LayoutPanels then gives the grid the whole
    // client area.
    for (QWidget* panel : {searchPanel_, controlBar_, static_cast<QWidget*>(status_), static_cast<QWidget*>(timeLine_)})
        panel->setVisible(!on);
    if (on) {
        showFullScreen();
        Client()->setGeometry(rect());
    } else {
        showNormal();
        // Back from full screen, the client area returns to the rectangle under the drawn caption.
        Client()->setGeometry(uikit::DialogCaption(width(), height(), Look()).client);
    }
    LayoutPanels();
}

// Enter and Escape in full screen bring the window back; they never close it from there.
void CKLYPlayerDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (fullScreen_ && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        SetFullScreen(false);
        event->accept();
        return;
    }
    CDialog_Ex::keyPressEvent(event);
}

// Below the grid, from top to bottom: the 40-pixel control bar, the status strip of kStatusHeight,
// and the 126-pixel time line, 166 pixels plus the strip in all. The search panel's width comes
// from FitCalendar, and 6 pixels separate it from the grid.
void CKLYPlayerDlg::LayoutPanels() {
    if (!grid_) return;
    const int r = Client()->width(), b = Client()->height();
    if (fullScreen_) {
        grid_->setGeometry(0, 0, r, b);
        return;
    }
    const int panel = FitCalendar(r);
    searchPanel_->setGeometry(0, 0, panel, b);
    const int x = panel + 6;
    grid_->setGeometry(x, 0, r - x, b - 166 - kStatusHeight);
    controlBar_->setGeometry(x, b - 166 - kStatusHeight, r - x, 40);
    status_->setGeometry(x, b - 126 - kStatusHeight, r - x, kStatusHeight);
    timeLine_->setGeometry(x, b - 126, r - x, 126);
}

// The panel's width for the calendar's weekday names, measured as the calendar draws them: its
// header cells' font, the locale's short names, the margin its cells keep on either side.
int CKLYPlayerDlg::FitCalendar(int clientWidth) {
    // This is the calendar's internal table view, looked up by its object name; without it the
    // calendar's own font and style are used.
    auto* view = calendar_->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    QFont font = view ? view->font() : calendar_->font();
    if (view && view->model()) {
        const QVariant header = view->model()->index(0, 0).data(Qt::FontRole);
        if (header.isValid()) font = header.value<QFont>();
    }
    const QFontMetrics metrics(font);
    const QLocale locale = calendar_->locale();
    int widest = 0;
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        widest = std::max({widest, metrics.horizontalAdvance(locale.dayName(day, QLocale::ShortFormat)),
                           metrics.horizontalAdvance(locale.standaloneDayName(day, QLocale::ShortFormat))});
    const QStyle* style = view ? view->style() : calendar_->style();
    // Each side of a cell keeps the focus frame's margin and one pixel; one more for rounding.
    const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 1;
    const QMargins panelMargins = searchPanel_->layout()->contentsMargins();
    const QMargins calendarMargins = calendar_->contentsMargins();
    const int overhead = panelMargins.left() + panelMargins.right() + calendarMargins.left() +
                         calendarMargins.right() + (view ? 2 * view->frameWidth() : 0);
    const kv::player::SearchPanelFit fit = kv::player::FitSearchPanel(clientWidth, widest, margins, overhead);
    const auto names = fit.shortNames ? QCalendarWidget::ShortDayNames : QCalendarWidget::SingleLetterDayNames;
    // The header format is set only when it changes, so a resize with the same fit leaves the
    // calendar untouched.
    if (calendar_->horizontalHeaderFormat() != names) calendar_->setHorizontalHeaderFormat(names);
    return fit.width;
}

void CKLYPlayerDlg::SetLayout(int windows) {
    // Any count that IsLayout rejects is ignored. A new layout also leaves single view, and a
    // selection outside it moves to window 0.
    if (!IsLayout(windows)) return;
    windows_ = windows;
    grid_->windows = windows;
    grid_->single = false;
    if (selected_ >= windows) SelectWindow(0);
    grid_->Place();
}

void CKLYPlayerDlg::SelectWindow(int w) {
    if (w < 0 || w >= kWindowCount) return;
    selected_ = w;
    grid_->selected = w;
    grid_->update();
    std::string device;
    {
        std::lock_guard g(lock_);
        // The worker writes each record's device during searches, so it is read under the lock.
        device = records_[static_cast<std::size_t>(w)].device;
    }
    SelectDevice(device);
}

// The device item is matched by exact text. Its first channel is selected only if that channel's
// label ends in two digits other than "00": "CH03" is selected, while "CH00" and a non-numeric
// tail are not.
void CKLYPlayerDlg::SelectDevice(const std::string& device) {
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    for (int d = 0; root && d < root->childCount(); ++d) {
        QTreeWidgetItem* item = root->child(d);
        if (item->text(0).toStdString() != device) continue;
        if (item->childCount() == 0) return;
        QTreeWidgetItem* first = item->child(0);
        const QString number = first->text(0).right(2);
        bool digits = number.size() == 2;
        for (QChar c : number)
            digits = digits && c.isDigit();
        if (digits && number != QStringLiteral("00")) tree_->setCurrentItem(first);
        return;
    }
}

QString CKLYPlayerDlg::CellCaption(int w) const {
    return w >= 0 && w < kWindowCount ? captions_[static_cast<std::size_t>(w)] : QString();
}

QString CKLYPlayerDlg::SpeedLabelShown() const {
    return speedChosen_ ? QString::fromStdString(SpeedLabel(speedLevel_)) : QString();
}

void CKLYPlayerDlg::ShowInCell(int w, const QString& text) {
    kv::RunOnGui(this, [this, w, text] { cells_[static_cast<std::size_t>(w)]->SetStatusText(text); });
}

void CKLYPlayerDlg::NameCell(int w, const QString& caption) {
    kv::RunOnGui(this, [this, w, caption] {
        captions_[static_cast<std::size_t>(w)] = caption;
        cells_[static_cast<std::size_t>(w)]->RepaintOverlay();
    });
}

CVideoStatic* CKLYPlayerDlg::Cell(int w) const {
    return w >= 0 && w < kWindowCount ? cells_[static_cast<std::size_t>(w)] : nullptr;
}

// The snapshot is taken under the lock; at() throws for a window outside the array. playTime stays
// 0 while no port is open.
CKLYPlayerDlg::WindowState CKLYPlayerDlg::Window(int w) const {
    std::lock_guard g(lock_);
    const Record& r = records_.at(static_cast<std::size_t>(w));
    WindowState s{r.port, r.path, r.state, 0};
    if (r.port > 0 && r.player) s.playTime = r.player->GetPlayTime(r.port);
    return s;
}

std::size_t CKLYPlayerDlg::ListSize(int w) const {
    std::lock_guard g(lock_);
    return lists_.at(static_cast<std::size_t>(w)).size();
}

void CKLYPlayerDlg::FillDeviceTree(const std::vector<RecordIndexRow>& rows) {
    // Blocking signals keeps the propagation handler from running for each checked item added.
    const QSignalBlocker block(tree_);
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    // Devices and their channels in the order the index first lists them.
    std::map<std::string, QTreeWidgetItem*> devices;
    std::set<std::pair<std::string, int>> seen;
    QStringList names;
    for (const auto& row : rows) {
        const auto tokens = kv::RecordFileName::Split(row.allPatch);
        if (!tokens || tokens->fields.size() < 4) continue;
        const int ch = std::atoi(tokens->Channel().c_str());
        // seen drops repeated (device, channel) pairs, so a channel appears once however many
        // files it has; the map only finds an existing device item.
        if (!seen.insert({row.severName, ch}).second) continue;
        QTreeWidgetItem*& d = devices[row.severName];
        if (!d) {
            d = new QTreeWidgetItem(root, {QString::fromStdString(row.severName)});
            d->setCheckState(0, Qt::Checked);
            names << QString::fromStdString(row.severName);
        }
        // Channel 3 becomes "CH03"; SelectDevice and Search read the channel back from the last
        // two characters.
        auto* c = new QTreeWidgetItem(d, {QString::asprintf("CH%02d", ch)});
        c->setCheckState(0, Qt::Checked);
    }
    names.sort();
    // The completer offers the device names sorted, while the tree keeps them in first-seen order.
    deviceNames_->setModel(new QStringListModel(names, deviceNames_));
    tree_->expandAll();
}

// Only drive-letter paths such as "X:..." longer than two characters are mapped through the drive
// table; any other path, or one the table cannot map, is returned unchanged.
std::string CKLYPlayerDlg::Native(const std::string& logical) const {
    if (logical.size() > 2 && logical[1] == ':') {
        if (auto n = sources_.drives.ToNative(logical)) return *n;
    }
    return logical;
}

void CKLYPlayerDlg::Search(int year, int month, int day, bool monthMode) {
    // Until the tree is filled only the last search asked is kept; the constructor runs it
    // afterwards.
    if (sources_.index && !treeFilled_) {
        pendingSearch_ = PendingSearch{year, month, day, monthMode};
        return;
    }
    SearchQuery q;
    q.monthMode = monthMode;
    q.year = year, q.month = month, q.day = day;
    // Combo item 0 is the all-types entry, so item i sets type i - 1.
    for (int i = 1; i < types_->count(); ++i)
        q.types[static_cast<std::size_t>(i - 1)] = types_->GetCheck(i);
    // Each ticked channel takes the next window of the layout.
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    // Ticked channels take windows in tree order up to the layout's count: a 4-window layout with
    // 6 ticked channels searches only the first 4.
    for (int d = 0; d < root->childCount(); ++d) {
        QTreeWidgetItem* dev = root->child(d);
        for (int c = 0; c < dev->childCount(); ++c) {
            if (dev->child(c)->checkState(0) != Qt::Checked || static_cast<int>(q.windows.size()) >= windows_)
                continue;
            q.windows.push_back({dev->text(0).toStdString(), dev->child(c)->text(0).right(2).toInt()});
        }
    }
    shownYear_ = year, shownMonth_ = month;
    // The flag is consumed by the first search that reads it, so only the start's month search
    // keeps the windows.
    const bool keepWindows = keepWindowsOnce_;
    keepWindowsOnce_ = false;
    // Both modes show the chosen day on the time line, the cursor at noon (the start's month
    // search leaves a file opened from the command line and its cursor alone).
    if (!keepWindows) {
        CloseAll();
        // In month mode the day is 1, so the time line shows the month's first day from midnight
        // through the day's end, with the cursor at noon.
        timeLine_->SetRange(LocalDayStart(year, month, day), LocalDayEnd(year, month, day) + 1);
        timeLine_->SetZoom(kZoomOneDay);
        timeLine_->SetCursorTime(LocalDayStart(year, month, day) + 12 * 3600);
        timeLine_->RemoveAllBars();
    }
    for (int w = 0; w < kWindowCount; ++w)
        timeLine_->SetRowLabel(
            w, w < static_cast<int>(q.windows.size())
                   ? QString::fromStdString(q.windows[static_cast<std::size_t>(w)].device) +
                         QString::asprintf(" CH%02d", q.windows[static_cast<std::size_t>(w)].channel)
                   : QString("Chn%1").arg(w + 1));
    Post([this, q, keepWindows] {
        std::vector<RecordIndexRow> rows;
        if (sources_.index) rows = sources_.index->AllRows();
        const auto probe = [this](const std::string& logical) -> std::optional<FileFacts> {
            struct stat st {};
            if (::stat(Native(logical).c_str(), &st) != 0) return std::nullopt;
            return FileFacts{st.st_ctime, st.st_mtime, static_cast<std::uint64_t>(st.st_size)};
        };
        SearchResult result = BuildSearch(q, rows, probe);
        {
            std::lock_guard g(lock_);
            for (int w = 0; w < kWindowCount; ++w) {
                Record& r = records_[static_cast<std::size_t>(w)];
                r.device = w < static_cast<int>(q.windows.size())
                               ? q.windows[static_cast<std::size_t>(w)].device
                               : "";
                r.channel = w < static_cast<int>(q.windows.size())
                                ? q.windows[static_cast<std::size_t>(w)].channel
                                : -1;
                // A day search replaces each window's list; a month search only marks days and
                // empties the lists, except in the start's search, which keeps the command-line
                // file's list.
                if (!q.monthMode)
                    lists_[static_cast<std::size_t>(w)] = result.lists[static_cast<std::size_t>(w)];
                else if (!keepWindows)
                    lists_[static_cast<std::size_t>(w)].clear();
            }
        }
        kv::RunOnGui(this, [this, result = std::move(result), month = q.monthMode] {
            dayMask_ = result.dayMask;
            for (const auto& list : result.lists)
                for (const FileEntry& e : list)
                    timeLine_->AddBar(e.window, e.kind, e.start, e.end + 10);
            ShowDayMask();
            std::size_t files = 0;
            for (const auto& list : result.lists)
                files += list.size();
            // Only day searches report a file count; month searches just refresh the calendar
            // marks.
            if (!month) ShowStatus(ConvertString(QStringLiteral("files found: %1")).arg(files));
            emit searchDone();
        });
    });
}

void CKLYPlayerDlg::ShowDayMask() {
    // A null date clears the text formats of every date before the current month is marked.
    calendar_->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat mark;
    mark.setFontWeight(QFont::Bold);
    mark.setBackground(QColor(0x64, 0xDC, 0x64));
    for (int d = 1; d <= 31; ++d)
        if (dayMask_ & (1u << (d - 1))) calendar_->setDateTextFormat(QDate(shownYear_, shownMonth_, d), mark);
}

void CKLYPlayerDlg::ShowStatus(const QString& text) {
    status_->setText(text);
    status_->setToolTip(text);
}

void CKLYPlayerDlg::Post(std::function<void()> job) {
    worker_.Post(std::move(job));
}

// The callback runs on the GUI thread after every job posted before it has finished.
void CKLYPlayerDlg::AfterQueued(std::function<void()> done) {
    Post([this, done = std::move(done)] { kv::PostToGui(this, done); });
}

// The caller holds lock_. The player object is kept for the next open; state 3 is set only when a
// port was actually open.
void CKLYPlayerDlg::CloseWindowLocked(int w) {
    Record& r = records_[static_cast<std::size_t>(w)];
    if (r.port > 0 && r.player) {
        r.player->CloseFile(r.port);
        r.player->Destroy(r.port);
    }
    if (r.port > 0) r.state = 3;
    r.port = -1;
}

bool CKLYPlayerDlg::OpenLocked(int w, const FileEntry& e, std::int64_t seekTo, bool start) {
    Record& r = records_[static_cast<std::size_t>(w)];
    CloseWindowLocked(w);
    // A player type of 0 means the first type. A window's player is rebuilt only when the type
    // changes.
    const int type = e.playerType == 0 ? 1 : e.playerType;
    if (!r.player || r.player->Type() != type) r.player = MakeLocalPlay(type);
    const std::string path = Native(e.path);
    // The native path is stored even if the open fails, so Capture, the menu and OnFileEnd see
    // what the window tried.
    r.path = path;
    if (!r.player) {
        emit statusMessage(ConvertString(QStringLiteral("cannot play %1")).arg(QString::fromStdString(path)));
        return false;
    }
    const std::uint32_t cell = cells_[static_cast<std::size_t>(w)]->Id();
    // The window carries the channel of what it plays: the file's name tells it (a file opened
    // by path may be another channel's than the search gave the window), else the search's.
    WindowChannel named = ChannelOfFile(path);
    if (named.device.empty()) named = {r.device, r.channel};
    NameCell(w, QString::fromStdString(WindowCaption(named.device, named.channel)));
    const int port = r.player->OpenFile(path, cell);
    const QString name = QString::fromStdString(std::filesystem::path(path).filename().string());
    if (port <= 0) {
        // Not a recording (or not readable): the window and the status line say so by name.
        WriteLog("open failed: %s\n", path.c_str());
        ShowInCell(w, ConvertString(QStringLiteral("cannot be played")) + "\n" + name);
        emit statusMessage(name + ": " + ConvertString(QStringLiteral("cannot be played")) + " (" +
                           QString::fromStdString(path) + ")");
        return false;
    }
    ShowInCell(w, {});
    // What the index says the file holds, else what its header says.
    r.listedEnd = e.end;
    // An entry with no end of its own, such as one opened by path whose header could not be read,
    // asks the file's header here.
    if (r.listedEnd <= 0)
        if (const auto h = kv::RecordFileReader::ReadHeader(path)) r.listedEnd = h->endTime;
    r.port = port;
    r.state = 1;
    WriteLog("window %d opened %s\n", w, path.c_str());
    if (start) StartLocked(w, seekTo);
    return true;
}

// Caller holds lock_ and the window has an open port. The seek happens only for a positive time,
// and the end message is registered again on every start.
void CKLYPlayerDlg::StartLocked(int w, std::int64_t seekTo) {
    Record& r = records_[static_cast<std::size_t>(w)];
    const std::uint32_t cell = cells_[static_cast<std::size_t>(w)]->Id();
    r.player->Play(r.port, cell);
    if (seekTo > 0) r.player->SetPlayByTime(r.port, seekTo);
    r.player->SetFileEndMsg(r.port, cell, kFileEndMsg);
}

void CKLYPlayerDlg::PlayAtTime(std::int64_t t) {
    // While the time line is in cut mode, its clicks set the cut instead of moving playback.
    if (timeLine_->CutMode()) return;
    ShowPaused(false);
    // movesAsked_ counts moves on the GUI thread and the job records its own number in movesMade_;
    // OnTimer stays idle until the two match.
    Post([this, t, move = ++movesAsked_] {
        std::lock_guard g(lock_);
        movesMade_ = move;
        // Files open first, then every window starts at t together: opening takes disk time,
        // and a window started as soon as its file opened would run ahead of the others.
        std::vector<int> starting;
        bool held = false;  // a recording of some window holds t
        // Only the layout's windows take part; windows beyond it keep whatever they play.
        for (int w = 0; w < windows_; ++w) {
            Record& r = records_[static_cast<std::size_t>(w)];
            const auto action =
                PlayAtTimeAction(lists_[static_cast<std::size_t>(w)], w, {r.port > 0, r.path}, t);
            switch (action.kind) {
                case PlayAction::Seek:
                    held = true;
                    // The same path again: a seek inside the file that plays.
                    if (r.state == 2) r.player->Pause(r.port);
                    r.state = 1;
                    starting.push_back(w);
                    break;
                case PlayAction::Open:
                    held = true;
                    if (OpenLocked(w, *action.entry, t, false)) starting.push_back(w);
                    break;
                case PlayAction::Close:
                    CloseWindowLocked(w);
                    break;
                case PlayAction::Keep:
                    break;
            }
        }
        // A port's seek decodes from the key frame before t on the calling thread: the windows
        // seek side by side, and the pass ends when every one shows t.
        kv::RunTogether(starting.size(), [&](std::size_t i) { StartLocked(starting[i], t); });
        // A moment no recording holds (a short one is a pixel of the day's line): say so,
        // rather than leaving the operator with windows that simply went dark.
        if (!held)
            kv::RunOnGui(this, [this, t] {
                ShowStatus(ConvertString(QStringLiteral("no recording at %1"))
                               .arg(QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("HH:mm:ss"))));
            });
    });
}

void CKLYPlayerDlg::OnTimer() {
    if (timeLine_->CutMode()) return;
    // A move still queued: the selected window's time is from before it, and a window opened
    // for that time would undo the move once it is made.
    if (movesMade_.load() != movesAsked_) return;
    std::int64_t t = 0;
    {
        // A pass that opens files holds the lock: this tick leaves the cursor where it is.
        std::unique_lock g(lock_, std::try_to_lock);
        // try_lock keeps the GUI thread from waiting on a long open pass; the tick is simply
        // skipped.
        if (!g.owns_lock()) return;
        const Record& r = records_[static_cast<std::size_t>(selected_)];
        if (selected_ < windows_ && r.port > 0 && r.player) t = r.player->GetPlayTime(r.port);
    }
    // Zero and -1 are treated as no play time, and the cursor stays where it is.
    if (t == 0 || t == -1) return;
    timeLine_->SetCursorTime(t);
    // Windows whose recordings become current start, one a tick, on the worker.
    Post([this, t] {
        std::lock_guard g(lock_);
        for (int w = 0; w < windows_; ++w) {
            Record& r = records_[static_cast<std::size_t>(w)];
            if (r.port > 0 || !r.player) continue;
            if (const FileEntry* e = CurrentFileFor(lists_[static_cast<std::size_t>(w)], w, t)) {
                // After one window opens the job returns, so three windows whose files become
                // current open over three ticks, each from the file's start.
                OpenLocked(w, *e, 0);
                return;
            }
        }
    });
}

// Runs on the worker; the port names the window. When the ended file is not found in the window's
// list, there is no next file and the window just closes.
void CKLYPlayerDlg::OnFileEnd(std::int64_t port) {
    std::lock_guard g(lock_);
    for (int w = 0; w < kWindowCount; ++w) {
        Record& r = records_[static_cast<std::size_t>(w)];
        if (r.port != port) continue;
        // The list holds logical paths; the window knows the native one it opened.
        const FileEntry* next = nullptr;
        const FileEntry* current = nullptr;
        for (const FileEntry& e : lists_[static_cast<std::size_t>(w)])
            if (Native(e.path) == r.path) current = &e;
        if (current) next = NextFileOfWindow(lists_[static_cast<std::size_t>(w)], w, current->path);
        // The window stops at its last picture; pictures that end short of the listed end
        // (a truncated file, an index that disagrees with it) are told, not played past.
        const std::int64_t last = r.player ? r.player->GetPlayTime(r.port) : 0;
        if (EndsShortOfListed(last, r.listedEnd)) {
            const QString name = QString::fromStdString(std::filesystem::path(r.path).filename().string());
            const QString text = ConvertString(QStringLiteral("the recording ends at %1, before its listed end %2"))
                                     .arg(QString::fromStdString(ClockText(last)), QString::fromStdString(ClockText(r.listedEnd)));
            WriteLog("%s ends at %lld, listed to %lld\n", r.path.c_str(), static_cast<long long>(last),
                     static_cast<long long>(r.listedEnd));
            ShowInCell(w, text + "\n" + name);
            emit statusMessage(name + ": " + text);
        }
        // The next file, if any, opens from its start and starts playing.
        CloseWindowLocked(w);
        if (next) OpenLocked(w, *next, 0);
        return;
    }
}

void CKLYPlayerDlg::OpenFileInWindow(const std::string& path, int w, std::int64_t at) {
    if (w < 0 || w >= kWindowCount) return;
    // Everything is cleared first, so the opened file is the only entry in its window's list.
    ClearListsForPaths();
    QueueOpenByPath(path, w, at, true);
}

void CKLYPlayerDlg::OpenFilesInWindows(const QStringList& files) {
    // One rebuild for all: each file's own rebuild would close the windows opened before it.
    ClearListsForPaths();
    for (int k = 0; k < files.size() && k < kWindowCount; ++k)
        QueueOpenByPath(files[k].toStdString(), k, 0, true);
}

void CKLYPlayerDlg::ClearListsForPaths() {
    // The close job is queued before the list-clearing job, and both run before any open queued
    // after them.
    CloseAll();
    timeLine_->RemoveAllBars();
    Post([this] {
        std::lock_guard g(lock_);
        for (auto& list : lists_)
            list.clear();
    });
}

void CKLYPlayerDlg::QueueOpenByPath(const std::string& path, int w, std::int64_t at, bool listed) {
    Post([this, path, w, at, listed] {
        std::lock_guard g(lock_);
        FileEntry e;
        e.window = w;
        e.path = path;
        // A type that the path does not give falls back to the window's current player's type,
        // else the first type.
        e.playerType = PlayerTypeOfPath(path);
        if (e.playerType == 0) {
            const Record& r = records_[static_cast<std::size_t>(w)];
            e.playerType = r.player ? r.player->Type() : 1;
        }
        if (listed) {
            // The window's list holds this file alone, with the span its header gives (else the
            // file's times), and the time line's cursor goes to its start.
            struct stat st {};
            // The entry is listed and the cursor moved only when stat succeeds; OpenLocked is
            // tried either way and reports an unreadable file in the cell.
            if (::stat(path.c_str(), &st) == 0) {
                const auto tokens = kv::RecordFileName::Split(path);
                if (tokens && !tokens->fields.empty()) e.device = tokens->Device();
                if (const auto h = kv::RecordFileReader::ReadHeader(path)) {
                    e.start = h->startTime;
                    e.end = h->endTime;
                } else {
                    e.start = st.st_ctime;
                    e.end = st.st_mtime;
                }
                e.size = static_cast<std::uint64_t>(st.st_size);
                lists_[static_cast<std::size_t>(w)].push_back(e);
                // An explicit start time wins over the file's start for the cursor.
                const std::int64_t cursor = at > 0 ? at : e.start;
                kv::RunOnGui(this, [this, cursor] { timeLine_->SetCursorTime(cursor); });
            }
        }
        if (OpenLocked(w, e, at) && at > 0) WriteLog("window %d plays from %lld\n", w, static_cast<long long>(at));
    });
}

void CKLYPlayerDlg::CloseAll() {
    // A close counts as a move too, so the timer cannot reopen windows from a time read before it.
    Post([this, move = ++movesAsked_] {
        std::lock_guard g(lock_);
        movesMade_ = move;
        for (int w = 0; w < kWindowCount; ++w) {
            CloseWindowLocked(w);
            // Closing set state 3 for open windows; CloseAll resets every window to 0.
            records_[static_cast<std::size_t>(w)].state = 0;
        }
    });
    // The label and overlays change at once on the GUI thread, before the queued close runs.
    ShowPaused(false);  // nothing is left paused
    for (CVideoStatic* c : cells_)
        c->RepaintOverlay();
}

void CKLYPlayerDlg::ShowPaused(bool paused) {
    paused_ = paused;
    pauseButton_->setText(ConvertString(paused_ ? QStringLiteral("Play") : QStringLiteral("pause")));
}

// The buttons act on the worker, after what is queued (a pass may be opening files).
void CKLYPlayerDlg::TogglePause() {
    ShowPaused(!paused_);
    // Only windows whose state differs are toggled: on pause, playing windows (state 1) are paused
    // and set to 2, while paused ones are skipped.
    Post([this, pause = paused_] {
        std::lock_guard g(lock_);
        for (Record& r : records_) {
            if (r.port <= 0 || !r.player) continue;
            if ((r.state == 2) == pause) continue;
            r.player->Pause(r.port);
            r.state = pause ? 2 : 1;
        }
    });
}

void CKLYPlayerDlg::StepAll(int kind) {
    Post([this, kind] {
        std::lock_guard g(lock_);
        for (Record& r : records_) {
            if (r.port <= 0 || !r.player || (r.state != 1 && r.state != 2)) continue;
            // A frame step leaves the window paused; fast and slow resume it.
            if (kind == 0) {
                r.player->OneByOne(r.port);
                r.state = 2;
                continue;
            }
            if (kind == 1)
                r.player->Fast(r.port);
            else
                r.player->Slow(r.port);
            // The speed level is read after each window, so the last window stepped sets the
            // label.
            speedLevel_ = r.player->GetSpeedLevel();
            speedChosen_ = true;
            r.state = 1;
        }
        // Paused windows draw no new picture: the label is drawn again on each.
        kv::RunOnGui(this, [this] {
            for (CVideoStatic* c : cells_)
                c->RepaintOverlay();
        });
    });
    // The button shows Play after a frame step and pause after fast or slow, set before the job
    // runs.
    ShowPaused(kind == 0);
}

void CKLYPlayerDlg::SetVolume(int percent) {
    // The window is taken now, so a selection made before the job runs does not redirect the
    // volume.
    const int w = selected_;
    Post([this, w, percent] {
        std::lock_guard g(lock_);
        Record& r = records_[static_cast<std::size_t>(w)];
        if (r.port > 0 && r.player && (r.state == 1 || r.state == 2)) r.player->SetVolume(r.port, percent);
    });
}

void CKLYPlayerDlg::EnterCutMode() {
    if (timeLine_->CutMode()) return;
    const std::int64_t c = timeLine_->CursorTime();
    timeLine_->SetCutMode(true);
    // The cut starts as ten minutes either side of the cursor: a cursor at 12:00 gives 11:50 to
    // 12:10. A second press while cutting does nothing.
    timeLine_->SetCut(c - 600, c + 600);
}

void CKLYPlayerDlg::ExportClip(const std::vector<int>& windows, std::int64_t s, std::int64_t e,
                               const std::string& folder, std::function<void(const ExportResult&)> done) {
    Post([this, windows, s, e, folder, done = std::move(done)] {
        std::vector<std::pair<std::string, ClipSpan>> jobs;
        {
            std::lock_guard g(lock_);
            // The windows of the layout take the ticks; a window outside it keeps its mark and
            // is not exported.
            for (int w = 0; w < windows_; ++w)
                records_[static_cast<std::size_t>(w)].exportMark =
                    std::find(windows.begin(), windows.end(), w) != windows.end();
            for (int w = 0; w < windows_; ++w) {
                if (!records_[static_cast<std::size_t>(w)].exportMark) continue;
                for (const FileEntry& f : lists_[static_cast<std::size_t>(w)]) {
                    if (f.window != w) continue;
                    // Only list entries that belong to window w and for which ClipSpanOf gives a
                    // span become jobs.
                    if (auto p = ClipSpanOf(s, e, f.start, f.end)) jobs.push_back({f.path, *p});
                }
            }
        }
        ExportResult result;
        for (const auto& [path, span] : jobs) {
            const std::string destination = ClipDestination(folder, path);
            // A destination that comes back empty is skipped without a failure entry.
            if (destination.empty()) continue;
            const std::string parent = destination.substr(0, destination.find_last_of('/'));
            if (!kv::MakeFolderChain(parent)) {
                WriteLog("clip folder cannot be made: %s\n", parent.c_str());
                result.failures << ConvertString(QStringLiteral("cannot create folder: %1"))
                                       .arg(QString::fromStdString(parent));
                continue;
            }
            // By the pictures' times: whole percents of a long file are many seconds.
            if (!kv::playctrl::ConvertSpan(Native(path), destination, span.fromMs, span.toMs)) {
                result.failures << ConvertString(QStringLiteral("convert failed: %1"))
                                       .arg(QString::fromStdString(destination));
                continue;
            }
            // Started counts conversions that ConvertSpan accepted, not ones that finished.
            ++result.started;
        }
        kv::RunOnGui(this, [this, result, done] {
            // Failures are joined with "; " on the status line before the dialog's callback sees
            // them.
            if (!result.failures.isEmpty()) ShowStatus(result.failures.join(QStringLiteral("; ")));
            if (done) done(result);
        });
    });
}

bool CKLYPlayerDlg::ExportMark(int w) const {
    if (w < 0 || w >= kv::player::kWindowCount) return false;
    std::lock_guard g(lock_);
    return records_[static_cast<std::size_t>(w)].exportMark;
}

void CKLYPlayerDlg::ShowClipDialog() {
    // The exporter given to the dialog adapts ExportClip's result to the dialog's started count
    // and failure list; config.ini is read from the program folder.
    CCutSettingDlg dlg(
        windows_, timeLine_->CutStart(), timeLine_->CutEnd(), sources_.folder + "config.ini",
        [this](const std::vector<int>& w, std::int64_t s, std::int64_t e, const std::string& f,
               CCutSettingDlg::Done done) {
            ExportClip(w, s, e, f, [done = std::move(done)](const ExportResult& r) { done(r.started, r.failures); });
        },
        this);
    dlg.exec();
    // Cut mode ends when the dialog closes, whether or not anything was exported.
    timeLine_->SetCutMode(false);
}

void CKLYPlayerDlg::OpenByDialog() {
    const QString path = QFileDialog::getOpenFileName(this, {}, {}, OpenFileFilter());
    // The open button plays the file in the selected window without touching the lists.
    if (!path.isEmpty()) QueueOpenByPath(path.toStdString(), selected_, 0, false);
}

QString CKLYPlayerDlg::OpenFileFilter() {
    const QString label = ConvertString(QStringLiteral("打开"));
    // Gives three filters: the open label for *.H264, the same label for *.MP4, and all files.
    return QString("%1 (*.%2);;%1 (*.%3);;%4 (*.*)")
        .arg(label, QStringLiteral("H264"), QStringLiteral("MP4"), ConvertString(QStringLiteral("All Files")));
}

QString CKLYPlayerDlg::AviPathFor(const QString& chosen) {
    const int slash = chosen.lastIndexOf('/');
    const int dot = chosen.lastIndexOf('.');
    // "/a/b.mp4" gives "/a/b.avi" and "/a/b" gives "/a/b.avi"; a dot right after the last slash,
    // as in "/a/.x", is kept and gives "/a/.x.avi".
    return (dot > slash + 1 ? chosen.left(dot) : chosen) + QStringLiteral(".avi");
}

void CKLYPlayerDlg::ConvertWindowFile(int w, const std::string& destination) {
    if (w < 0 || w >= kWindowCount) return;
    Post([this, w, destination] {
        std::lock_guard g(lock_);
        Record& r = records_[static_cast<std::size_t>(w)];
        if (!r.player) return;
        // A result of 0 counts as failure and is reported through the queued status signal.
        if (r.player->ConvertFile(r.port, 1, destination) == 0)
            emit statusMessage(ConvertString(QStringLiteral("convert failed!")));
    });
}

void CKLYPlayerDlg::Capture() {
    const int w = selected_;
    std::string path;
    {
        std::lock_guard g(lock_);
        // The GUI-side check only decides whether to warn; the job checks the port again, because
        // the window may close before it runs.
        if (records_[static_cast<std::size_t>(w)].port > 0) path = records_[static_cast<std::size_t>(w)].path;
    }
    if (path.empty()) {
        ShowTips(ConvertString(QStringLiteral("please select device you want to view,warning")));
        return;
    }
    Post([this, w] {
        std::lock_guard g(lock_);
        Record& r = records_[static_cast<std::size_t>(w)];
        if (r.port <= 0 || !r.player) return;
        const auto tokens = kv::RecordFileName::Split(r.path);
        // The snapshot's logical path uses the first configured drive letter, else 'D'; the device
        // and channel come from the playing file's name, else "Player" and 1.
        const char letter = sources_.drives.Letters().empty() ? 'D' : sources_.drives.Letters().front();
        const auto now = kv::RecordLocalTime::FromUnixMs(std::time(nullptr) * 1000LL);
        const std::string device = tokens && !tokens->fields.empty() ? tokens->Device() : "Player";
        const int channel = tokens && tokens->fields.size() > 3 ? std::atoi(tokens->Channel().c_str()) : 1;
        const std::string logical = kv::RecordFileName::SnapFilePath(letter, device, channel - 1, "MAN", now);
        std::string native = Native(logical);
        // A path the drive table cannot map goes to the program folder's Snap directory, under the
        // name after the last backslash.
        if (native == logical)
            native = sources_.folder + "Snap/" + logical.substr(logical.find_last_of('\\') + 1);
        // The folder is made first; if that fails, CapPic's result reports the failure.
        kv::MakeFolderChain(native.substr(0, native.find_last_of('/')));
        const bool ok = r.player->CapPic(r.port, native) != 0;
        WriteLog(ok ? "snapshot saved: %s\n" : "snapshot failed: %s\n", native.c_str());
        kv::RunOnGui(this, [this, ok, shot = QString::fromStdString(native)] {
            if (ok)
                ShowSnapshotSaved(shot);
            else
                ShowTips(ConvertString(QStringLiteral("snap failed!")));
        });
    });
}

void CKLYPlayerDlg::ShowTips(const QString& text) {
    const QString caption = ConvertString(QStringLiteral("tips"));
    // A set messageBox_ handler replaces the application message box.
    if (messageBox_) {
        messageBox_(text, caption);
        return;
    }
    kv::ShowAppMessage(text.toStdString(), caption.toStdString(), 0, this);
}

void CKLYPlayerDlg::ShowSnapshotSaved(const QString& path) {
    // Not modal to the event loop: the windows keep playing while the prompt is up.
    auto* prompt = new CBrowseSnapFileDlg(this);
    // The prompt deletes itself on close, so each snapshot makes a fresh one.
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->SetFilePath(path);
    prompt->open();
}

// Escape, the close glyph and a close from the window manager all end here (the base's close
// event rejects a shown dialog), so the close handler is asked once per close.
void CKLYPlayerDlg::reject() {
    // A handler that returns false keeps the window open; only when it agrees does the
    // stop-convert call run and the base close the dialog.
    if (closeHandler_ && !closeHandler_()) return;
    KLYVS_PlAY_StopConvert(9999);
    CDialog_Ex::reject();
}
