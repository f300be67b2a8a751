/*
 * Remote playback dialog: the operator picks a server, device and channel, searches the device's
 * recordings, plays a row into the picture, changes speed, seeks, captures a picture and
 * downloads. Every RemotePlaySession callback is posted back to the GUI thread through PostTo,
 * which drops it once the dialog has been deleted. The searching_, playing_, paused_ and
 * downloading_ flags decide what UpdateButtons enables. The rows remember the device and channel
 * they were found on, so playing and downloading a row keep targeting that device after the combos
 * change. A one-second timer polls the position and ends a playback whose picture stops painting.
 */
#include "shell/playback/CPlayBackDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "platform/GuiDispatcher.h"
#include "skinlib/WindowText.h"
#include "uikit/CRHYesNoToAllDialog.h"
#include "uikit/CVideoStatic.h"
#include "uikit/ScreenFit.h"

using namespace kv::remote;

namespace {

// The download bar's text while nothing failed.
constexpr char kPercentFormat[] = "%p%";

// A push button with translated text and an object name.
QPushButton* Button(const char* text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(Tr(text), parent);
    b->setObjectName(name);
    return b;
}

// "playing", with the speed where it is not the normal one: "playing ×2", "playing ×1/4".
QString PlayingText(int level) {
    // Level 0 is the normal speed and shows plain "playing"; any other level adds the session's
    // SpeedLabel text.
    return level == 0 ? Tr("playing") : Tr("playing") + " " + QString::fromStdString(SpeedLabel(level));
}

// The record types of the search, by the engines' index.
const char* const kRecordTypes[] = {
    "all", "Manual recording", "Timer Recording", "linkage record", "detection alarm", "sensor alarm"};

}  // namespace

CPlayBackDialog::CPlayBackDialog(PlaybackDialogHost host, QWidget* parent)
    : CDialog_Ex(parent, true), host_(std::move(host)) {
    setObjectName("CPlayBackDialog");
    setWindowTitle(Tr("Remote playback"));
    setAttribute(Qt::WA_DeleteOnClose);
    // These defaults apply only when the host left the callbacks empty; a host that supplies them
    // replaces the modal message box and the folder dialog.
    if (!host_.showMessage)
        host_.showMessage = [this](const QString& text) {
            CRHYesNoToAllDialog(false, this).ShowMessage(text.toUtf8().constData(), nullptr, 0);
        };
    if (!host_.chooseFolder)
        host_.chooseFolder = [this](const QString& last) {
            return QFileDialog::getExistingDirectory(this, Tr("Download"), last);
        };
    session_ = std::make_unique<RemotePlaySession>(host_.timing);

    QWidget* client = Client();
    auto* top = new QHBoxLayout(client);

    // The picture, its slider and the play controls.
    auto* left = new QVBoxLayout;
    picture_ = new CVideoStatic(client);
    picture_->setObjectName("ctl1073");
    picture_->SetBandEnabled(false);
    // The picture gives way first on a small screen (it keeps 704 x 480 where there is room).
    picture_->setMinimumSize(352, 240);
    left->addWidget(picture_, 1);
    playSlider_ = new QSlider(Qt::Horizontal, client);
    playSlider_->setObjectName("ctl1276");
    playSlider_->setRange(0, 100);
    // The time of the picture on screen, as the picture carries it.
    pictureTime_ = new QLabel(client);
    pictureTime_->setObjectName("ctlPictureTime");
    // Wide enough for a full date and time plus 8 pixels, so the label keeps its width while the
    // time changes.
    pictureTime_->setMinimumWidth(pictureTime_->fontMetrics().horizontalAdvance("0000-00-00 00:00:00") + 8);
    pictureTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(playSlider_, 1);
    sliderRow->addWidget(pictureTime_);
    left->addLayout(sliderRow);
    auto* controls = new QHBoxLayout;
    play_ = Button("Play", "ctl1274", client);
    pause_ = Button("Pause", "ctl1271", client);
    stop_ = Button("Stop", "ctl1272", client);
    fast_ = Button("Fast Play", "ctl1275", client);
    slow_ = Button("Slow", "ctl1277", client);
    capture_ = Button("Capture", "ctl1273", client);
    for (QPushButton* b : {play_, pause_, stop_, fast_, slow_, capture_})
        controls->addWidget(b);
    const std::pair<QPushButton*, const char*> tips[] = {{play_, "Play"}, {pause_, "pause"}, {stop_, "Stop"},
                                                         {fast_, "fast"}, {slow_, "slow"},   {capture_, "capture"}};
    for (const auto& [button, tip] : tips)
        button->setToolTip(Tr(tip));
    controls->addStretch(1);
    left->addLayout(controls);
    status_ = new QLabel(client);
    status_->setObjectName("ctlStatus");
    status_->setWordWrap(true);
    left->addWidget(status_);
    top->addLayout(left, 1);

    // The search, the record list and the download.
    auto* right = new QGridLayout;
    int row = 0;
    auto addRow = [&](const char* label, QWidget* w) {
        right->addWidget(new QLabel(Tr(label), client), row, 0);
        right->addWidget(w, row++, 1);
    };
    servers_ = new QComboBox(client);
    servers_->setObjectName("ctl1094");
    addRow("Server List", servers_);
    devicesCombo_ = new QComboBox(client);
    devicesCombo_->setObjectName("ctl1084");
    addRow("device list", devicesCombo_);
    channels_ = new QComboBox(client);
    channels_->setObjectName("ctl1085");
    addRow("channel list", channels_);
    queryType_ = new QComboBox(client);
    queryType_->setObjectName("ctl1086");
    queryType_->addItems({Tr("all"), Tr("by time")});
    addRow("query type", queryType_);
    recordType_ = new QComboBox(client);
    recordType_->setObjectName("ctl1087");
    for (const char* t : kRecordTypes)
        recordType_->addItem(Tr(t));
    addRow("operate type", recordType_);
    const QDate today = QDate::currentDate();
    // The default search span runs from 00:00:00 to 23:59:59 today.
    begin_ = new QDateTimeEdit(QDateTime(today, QTime(0, 0, 0)), client);
    begin_->setObjectName("ctl1088");
    begin_->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    begin_->setCalendarPopup(true);
    addRow("begin time", begin_);
    end_ = new QDateTimeEdit(QDateTime(today, QTime(23, 59, 59)), client);
    end_->setObjectName("ctl1090");
    end_->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    end_->setCalendarPopup(true);
    addRow("end time", end_);
    search_ = Button("Search", "ctl1092", client);
    right->addWidget(search_, row++, 1);
    list_ = new QTreeWidget(client);
    list_->setObjectName("ctl1093");
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels({Tr("record type"), Tr("start time"), Tr("end time"), Tr("file size")});
    list_->setColumnWidth(0, 130);
    list_->setColumnWidth(1, 150);
    list_->setColumnWidth(2, 150);
    list_->setMinimumWidth(360);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, &CPlayBackDialog::OnRclickList);
    right->addWidget(list_, row++, 0, 1, 2);
    auto* dl = new QHBoxLayout;
    download_ = Button("Download", "ctl1098", client);
    stopDownload_ = Button("Stop Download", "ctl1099", client);
    downloadBar_ = new QProgressBar(client);
    downloadBar_->setObjectName("ctl1278");
    downloadBar_->setRange(0, 100);
    downloadBar_->setValue(0);
    dl->addWidget(download_);
    dl->addWidget(stopDownload_);
    dl->addWidget(downloadBar_, 1);
    // The end of the bar's scale.
    auto* scaleEnd = new QLabel(Tr("100%"), client);
    scaleEnd->setObjectName("ctl1337");
    dl->addWidget(scaleEnd);
    right->addLayout(dl, row++, 0, 1, 2);
    auto* exit = Button("exit", "ctl2", client);
    right->addWidget(exit, row++, 1, Qt::AlignRight);
    // Counting back from the current row: the exit row, then the download row, then the record
    // list. So row minus 3 is the list's row, and the list takes the spare height.
    right->setRowStretch(row - 3, 1);
    top->addLayout(right);

    // The server combo reacts only to the operator's choice. FillDevices blocks the device combo's
    // signals while refilling it, so OnSelchangeServer calls OnSelchangeDevice itself afterwards.
    connect(servers_, &QComboBox::activated, this, [this] { OnSelchangeServer(); });
    connect(devicesCombo_, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeDevice(); });
    connect(search_, &QPushButton::clicked, this, &CPlayBackDialog::OnQuery);
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { PlayRow(list_->indexOfTopLevelItem(item)); });
    connect(play_, &QPushButton::clicked, this, &CPlayBackDialog::OnPlay);
    connect(pause_, &QPushButton::clicked, this, &CPlayBackDialog::OnPause);
    connect(stop_, &QPushButton::clicked, this, &CPlayBackDialog::OnStop);
    connect(fast_, &QPushButton::clicked, this, &CPlayBackDialog::OnFast);
    connect(slow_, &QPushButton::clicked, this, &CPlayBackDialog::OnSlow);
    connect(capture_, &QPushButton::clicked, this, &CPlayBackDialog::OnCapture);
    connect(download_, &QPushButton::clicked, this, &CPlayBackDialog::OnDownload);
    connect(stopDownload_, &QPushButton::clicked, this, &CPlayBackDialog::OnStopDownload);
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    connect(playSlider_, &QSlider::sliderReleased, this, [this] { SeekTo(playSlider_->value()); });
    // A click on the track jumps there, as a drag does.
    connect(playSlider_, &QSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
            QTimer::singleShot(0, this, [this] { SeekTo(playSlider_->value()); });
    });

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CPlayBackDialog::OnTimer);
    // One tick per second, so stalledTicks_ counts seconds without a new frame.
    timer_->start(1000);

    FillDeviceLists();
    UpdateButtons();
    SetClientSize(QSize(1300, 640));
}

CPlayBackDialog::~CPlayBackDialog() = default;

void CPlayBackDialog::PostTo(const QPointer<CPlayBackDialog>& self, std::function<void()> fn) {
    // The application is the context: the dialog may be gone by the time a device answers.
    kv::PostToGui([self, fn = std::move(fn)] {
        // `fn` runs on the GUI thread only while the dialog still exists, so the raw `this` that
        // the callers capture is used only on a live dialog.
        if (self) fn();
    });
}

void CPlayBackDialog::ShowPictureTime(std::optional<std::int64_t> ms) {
    // The kept time in milliseconds lets OnTimer tell the end of a recording from a stall. The
    // label shows whole seconds; nothing clears it.
    shownPictureMs_ = ms;
    pictureTime_->setText(ms ? QString::fromStdString(LocalTimeText(*ms / 1000)) : QString());
}

QString CPlayBackDialog::StatusText() const {
    return status_->text();
}

void CPlayBackDialog::ShowStatus(const QString& text, bool problem) {
    status_->setText(text);
    // Problems are shown in red, and the empty style sheet restores the default colour.
    status_->setStyleSheet(problem ? "color: #c00000;" : "");
}

// The devices whose family has a remote playback engine, as the device list holds them now.
void CPlayBackDialog::FillDeviceLists() {
    // Only devices whose family has remote playback are listed. entries_ keeps their ids and
    // addresses for filtering by server; the server combo's item 0 means every device.
    entries_.clear();
    std::vector<std::string> addresses;
    if (host_.devices) {
        host_.devices->ForEachDevice([&](CDevice& device) {
            CDevice* d = &device;
            if (!kv::FamilyHas(d->GetDeviceType(), kv::kCapRemotePlayback)) return;
            entries_.push_back({d->GetDeviceId(), d->Stored().GetAddress()});
            addresses.push_back(d->Stored().GetAddress());
        });
    }
    servers_->clear();
    servers_->addItem(Tr("All Device"));
    for (const auto& a : ServerAddresses(addresses))
        servers_->addItem(QString::fromStdString(a));
    servers_->setCurrentIndex(0);
    FillDevices({});
}

void CPlayBackDialog::FillDevices(const QString& server) {
    // Blocked so that clearing and refilling the combo does not run OnSelchangeDevice;
    // FillChannels is called explicitly at the end.
    QSignalBlocker block(devicesCombo_);
    devicesCombo_->clear();
    for (const auto& e : entries_) {
        if (!server.isEmpty() && QString::fromStdString(e.address) != server) continue;
        // entries_ is filled only when host_.devices is set. A device removed since the list was
        // filled is skipped.
        auto guard = host_.devices->FindDeviceGuarded(e.id);
        if (!guard) continue;
        devicesCombo_->addItem(QString::fromUtf8(guard->Stored().GetName()), e.id);
    }
    // Index -1 when no device matches, so FillChannels finds no data and leaves the channel combo
    // empty.
    devicesCombo_->setCurrentIndex(devicesCombo_->count() > 0 ? 0 : -1);
    FillChannels();
}

void CPlayBackDialog::OnSelchangeServer() {
    // Index 0 ("All Device") and -1 both mean no server filter.
    FillDevices(servers_->currentIndex() <= 0 ? QString() : servers_->currentText());
    OnSelchangeDevice();
}

void CPlayBackDialog::OnSelchangeDevice() {
    FillChannels();
    // The rows are another device's now; a playback of one goes on, filed by its own device.
    const QVariant id = devicesCombo_->currentData();
    // The rows are cleared only when the shown device differs from the one they were found on. A
    // running playback continues, since it uses playDeviceId_.
    if (!rows_.empty() && (!id.isValid() || id.toInt() != rowsDeviceId_)) ClearRecordList();
}

void CPlayBackDialog::ClearRecordList() {
    list_->clear();
    rows_.clear();
    rowsDeviceId_ = -1;
    UpdateButtons();
}

void CPlayBackDialog::Refuse(const char* text) {
    ShowStatus(Tr(text), true);
    host_.showMessage(Tr(text));
}

void CPlayBackDialog::OnRclickList(const QPoint& at) {
    // The menu opens only when at least one row is selected.
    if (list_->selectedItems().isEmpty()) return;
    QMenu menu(this);
    connect(menu.addAction(Tr("全选")), &QAction::triggered, this, &CPlayBackDialog::OnSelectAll);
    connect(menu.addAction(Tr("取消")), &QAction::triggered, this, &CPlayBackDialog::OnUnselectAll);
    menu.exec(list_->viewport()->mapToGlobal(at));
}

void CPlayBackDialog::OnSelectAll() {
    // Sets the check boxes of column 0 that each row gets from ItemIsUserCheckable.
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        list_->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void CPlayBackDialog::OnUnselectAll() {
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        list_->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

void CPlayBackDialog::FillChannels() {
    channels_->clear();
    const QVariant id = devicesCombo_->currentData();
    if (!id.isValid() || !host_.devices) return;
    auto guard = host_.devices->FindDeviceGuarded(id.toInt());
    if (!guard) return;
    // Labels count from 1 while the combo index counts from 0, and requests send the index; for
    // example, "CH01" is channel index 0.
    for (int ch = 1; ch <= guard->Stored().GetChannelCount(); ++ch)
        channels_->addItem(QString::asprintf("CH%02d", ch));
    channels_->setCurrentIndex(0);
}

std::optional<DeviceLogin> CPlayBackDialog::SelectedLogin(int* deviceId) const {
    const QVariant id = devicesCombo_->currentData();
    if (!id.isValid()) return std::nullopt;
    auto login = LoginOf(id.toInt());
    // The id is written out only when a login was found.
    if (login && deviceId) *deviceId = id.toInt();
    return login;
}

// Reads the device's stored address, port and credentials afresh on each call. Returns nothing
// without a device list or when the device is gone.
std::optional<DeviceLogin> CPlayBackDialog::LoginOf(int deviceId) const {
    if (!host_.devices) return std::nullopt;
    auto guard = host_.devices->FindDeviceGuarded(deviceId);
    if (!guard) return std::nullopt;
    DeviceLogin l;
    l.type = guard->GetDeviceType();
    l.address = guard->Stored().GetAddress();
    l.port = guard->Stored().GetControlPort();
    l.user = guard->Stored().GetUserName();
    l.password = guard->Stored().GetPassword();
    l.name = guard->Stored().GetName();
    return l;
}

void CPlayBackDialog::OnQuery() {
    // A second search is ignored while one is still running.
    if (searching_) return;
    ClearRecordList();
    int deviceId = -1;
    const auto login = SelectedLogin(&deviceId);
    if (!login || channels_->currentIndex() < 0) {
        Refuse("Equipment is invalid!");
        return;
    }
    SearchRequest r;
    r.device = *login;
    r.channelIndex = channels_->currentIndex();
    r.begin = begin_->dateTime().toSecsSinceEpoch();
    r.end = end_->dateTime().toSecsSinceEpoch();
    r.recordTypeIndex = recordType_->currentIndex();
    // The typed span is checked before QuerySpan may replace it for the "all" query type.
    if (const auto problem = SearchSpanProblem(r.begin, r.end)) {
        Refuse(problem->c_str());
        return;
    }
    // "all" lists every recording of the channel, "by time" those of the chosen span.
    const SearchSpan span = QuerySpan(queryType_->currentIndex(), r.begin, r.end);
    r.begin = span.begin;
    r.end = span.end;
    // A running playback is stopped with no status text, since the searching status follows.
    if (playing_) EndPlaying(nullptr, false);
    // The target is kept so the answer is filed under the device and channel searched, even if the
    // combos change meanwhile.
    searchDeviceId_ = deviceId;
    searchChannelIndex_ = r.channelIndex;
    searching_ = true;
    UpdateButtons();
    ShowStatus(Tr("searching..."), false);
    session_->Search(r, [this, self = QPointer(this)](SearchResult result) {
        PostTo(self, [this, result = std::move(result)] {
            searching_ = false;
            // Found on the device searched, whatever the device list shows by now.
            const auto device = LoginOf(searchDeviceId_);
            rowsDeviceId_ = searchDeviceId_;
            rowsChannelIndex_ = searchChannelIndex_;
            // The device type is -1 when the searched device has gone since.
            rows_ = BuildRecordRows(result.records, device ? device->type : -1);
            for (const auto& row : rows_) {
                auto* item = new QTreeWidgetItem(
                    list_, {Tr(row.type.c_str()), QString::fromStdString(row.start),
                            QString::fromStdString(row.end), QString::fromStdString(row.size)});
                // Checkable so the context menu's select-all and unselect-all items have boxes to
                // set.
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            }
            if (!result.problem.empty())
                ShowStatus(Tr(result.problem.c_str()), true);
            else
                ShowStatus(Tr("recordings found:") + QString(" %1").arg(rows_.size()), false);
            UpdateButtons();
            emit searchEnded();
        });
    });
}

void CPlayBackDialog::PlayRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    // Copied, so clearing the rows during playback does not touch the record being played.
    const _stRemoteFileInfo record = rows_[static_cast<std::size_t>(row)].record;
    playing_ = true;
    paused_ = false;
    speedStep_ = 1;
    // A new playback number makes speed answers of an earlier playback drop out in SpeedTold.
    ++playback_;
    playBegin_ = record.startTime;
    playEnd_ = record.endTime;
    playSlider_->setValue(0);
    ShowPictureTime(std::nullopt);
    // The stall watch starts from the frames already painted.
    lastPainted_ = picture_->PaintedFrames();
    stalledTicks_ = 0;
    // The row's own device names and files what the playback gives.
    playDeviceId_ = rowsDeviceId_;
    ShowStatus(Tr("opening the recording..."), false);
    UpdateButtons();
    session_->Play(record, picture_->Id(), [this, self = QPointer(this)](bool ok, bool pauses) {
        PostTo(self, [this, ok, pauses] {
            // The session says whether this family can pause and seek; Pause, SeekTo and the
            // slider follow this flag.
            pausesAndSeeks_ = pauses;
            if (!ok) {
                playing_ = false;
                ShowStatus(Tr("the recording cannot be played"), true);
            } else {
                ShowStatus(PlayingText(0), false);
            }
            UpdateButtons();
            emit playStarted(ok);
        });
    });
}

void CPlayBackDialog::OnPlay() {
    if (!playing_) {
        const auto items = list_->selectedItems();
        // When nothing plays, Play starts the selected row, else the first row; with no rows
        // PlayRow gets -1 and does nothing.
        PlayRow(items.isEmpty() ? (rows_.empty() ? -1 : 0) : list_->indexOfTopLevelItem(items.front()));
        return;
    }
    if (paused_) {
        OnPause();
        return;
    }
    // Play after a change of speed is play at the normal speed, as after a pause.
    speedStep_ = 1;
    // The device's answer is reported through SpeedTold of the current playback.
    session_->NormalSpeed(SpeedTold());
}

void CPlayBackDialog::OnPause() {
    if (!playing_ || !pausesAndSeeks_) return;
    // Pause and resume toggle. Pausing sends PauseResume; resuming sends Resume and resets the
    // speed step.
    paused_ = !paused_;
    if (paused_) {
        session_->PauseResume();
    } else {
        // Play after a pause is play at the normal speed.
        session_->Resume(SpeedTold());
        speedStep_ = 1;
    }
    ShowStatus(paused_ ? Tr("paused") : PlayingText(0), false);
    // The stall count starts again, so the time spent paused and the resume do not count as a
    // stall.
    lastPainted_ = picture_->PaintedFrames();
    stalledTicks_ = 0;
}

// With a null `why` the status keeps its text, which OnQuery relies on. Resets the slider, the
// picture time and the speed, and stops the session.
void CPlayBackDialog::EndPlaying(const char* why, bool problem) {
    playing_ = false;
    paused_ = false;
    speedStep_ = 1;
    session_->Stop();
    playSlider_->setValue(0);
    ShowPictureTime(std::nullopt);
    if (why) ShowStatus(Tr(why), problem);
    UpdateButtons();
    emit playEnded();
}

void CPlayBackDialog::OnStop() {
    if (playing_) EndPlaying("stopped", false);
}

void CPlayBackDialog::OnFast() {
    if (!playing_) return;
    // FastStep and SlowStep give the new step and whether to tell the device; when `send` is false
    // only the step changes.
    const SpeedChange c = FastStep(speedStep_);
    speedStep_ = c.step;
    if (c.send) session_->Fast(SpeedTold());
}

void CPlayBackDialog::OnSlow() {
    if (!playing_) return;
    const SpeedChange c = SlowStep(speedStep_);
    speedStep_ = c.step;
    if (c.send) session_->Slow(SpeedTold());
}

std::function<void(int)> CPlayBackDialog::SpeedTold() {
    // The playback number is fixed when the callback is made. An answer arriving after a new
    // playback started, or after this one ended, is dropped, and while paused the "paused" status
    // is kept.
    return [this, self = QPointer(this), playback = playback_](int level) {
        PostTo(self, [this, playback, level] {
            if (playback != playback_ || !playing_) return;
            if (!paused_) ShowStatus(PlayingText(level), false);
            emit speedShown(level);
        });
    };
}

void CPlayBackDialog::SeekTo(int percent) {
    if (!playing_ || !pausesAndSeeks_) return;
    // Out-of-range values are pinned to 0 to 100. SliderTime turns the percentage into a time
    // between the row's start and end.
    percent = std::clamp(percent, 0, 100);
    playSlider_->setValue(percent);
    session_->Seek(SliderTime(playBegin_, playEnd_, percent), percent, SpeedTold());
    // The seek's gap in frames is not counted as a stall.
    stalledTicks_ = 0;
}

void CPlayBackDialog::OnCapture() {
    if (!playing_) {
        ShowStatus(Tr("play a recording first"), true);
        return;
    }
    // The device id and the snapshot callback are copied into the lambda, which the session calls
    // itself; without a host snapPath no path is given.
    const int id = playDeviceId_;
    auto snap = host_.snapPath;
    session_->Capture(
        [snap, id]() -> std::optional<std::string> {
            if (!snap) return std::nullopt;
            return snap(id);
        },
        [this, self = QPointer(this)](bool ok, std::string path) {
            PostTo(self, [this, ok, path = std::move(path)] {
                // lastCapture_ changes only on success and keeps the previous path after a
                // failure.
                if (ok) lastCapture_ = path;
                ShowStatus(ok ? Tr("picture saved:") + " " + QString::fromStdString(path)
                              : Tr("the picture cannot be saved"),
                           !ok);
                emit captureTaken(ok);
            });
        });
}

void CPlayBackDialog::OnDownload() {
    if (downloading_) return;
    // A valid selected device and channel are required even when a row of another device will be
    // downloaded.
    const auto selected = SelectedLogin(nullptr);
    if (!selected || channels_->currentIndex() < 0) {
        Refuse("Equipment is invalid!");
        return;
    }
    // The selected recording of the device it was found on, else the search span of the
    // selected device and channel.
    DownloadRequest r;
    r.device = *selected;
    r.channelIndex = channels_->currentIndex();
    const auto items = list_->selectedItems();
    const int row = items.isEmpty() ? -1 : list_->indexOfTopLevelItem(items.front());
    const auto rowDevice = LoginOf(rowsDeviceId_);
    // A selected row is downloaded from the device and channel it was found on, as long as that
    // device still exists. Otherwise the typed begin and end are sent as they stand, without
    // QuerySpan.
    if (row >= 0 && row < static_cast<int>(rows_.size()) && rowDevice) {
        const _stRemoteFileInfo& record = rows_[static_cast<std::size_t>(row)].record;
        r.device = *rowDevice;
        r.channelIndex = rowsChannelIndex_;
        r.begin = record.startTime;
        r.end = record.endTime;
    } else {
        r.begin = begin_->dateTime().toSecsSinceEpoch();
        r.end = end_->dateTime().toSecsSinceEpoch();
    }
    const QString folder = host_.chooseFolder(lastFolder_);
    // Cancelling the folder dialog starts nothing; lastFolder_ changes only when a folder was
    // chosen.
    if (folder.isEmpty()) return;
    lastFolder_ = folder;
    r.folder = DownloadFolderText(folder.toStdString());
    const bool started = session_->Download(
        r, [this, self = QPointer(this)](int p) { PostTo(self, [this, p] { downloadBar_->setValue(p); }); },
        [this, self = QPointer(this)](DownloadEnd end) {
            PostTo(self, [this, end = std::move(end)] {
                downloading_ = false;
                downloadBar_->setFormat(kPercentFormat);
                if (end.done) {
                    downloaded_ = end.files;
                    downloadBar_->setValue(100);
                    ShowStatus(
                        Tr("download complete:") + " " +
                            QString::fromStdString(end.files.empty() ? std::string() : end.files.front()),
                        false);
                } else if (end.cancelled) {
                    downloadBar_->setValue(0);
                    ShowStatus(Tr("download stopped"), false);
                } else {
                    // The bar drops what it had reached and says the download failed, and why.
                    const QString failed = Tr("download failed:") + " " + Tr(end.problem.c_str());
                    downloadBar_->setValue(0);
                    // QProgressBar reads '%' in its format as the start of a placeholder, so a '%'
                    // in the problem text is doubled to show as written.
                    downloadBar_->setFormat(QString(failed).replace('%', "%%"));
                    ShowStatus(failed, true);
                }
                UpdateButtons();
                emit downloadEnded(end.done);
            });
        });
    // When the session refuses to start, the flags, the bar and the status stay as they were.
    if (!started) return;
    downloading_ = true;
    downloaded_.clear();
    downloadBar_->setValue(0);
    downloadBar_->setFormat(kPercentFormat);
    ShowStatus(Tr("downloading..."), false);
    UpdateButtons();
}

void CPlayBackDialog::OnStopDownload() {
    // The end then arrives through the download's end callback, with `cancelled` set.
    if (downloading_) session_->CancelDownload();
}

void CPlayBackDialog::UpdateButtons() {
    search_->setEnabled(!searching_);
    for (QPushButton* b : {stop_, fast_, slow_, capture_})
        b->setEnabled(playing_);
    // A family whose library cannot pause or seek shows neither as usable.
    pause_->setEnabled(playing_ && pausesAndSeeks_);
    // The slider is usable when idle, or while playing only if the family can seek.
    playSlider_->setEnabled(!playing_ || pausesAndSeeks_);
    // While playing, Play always works, to resume or to return to normal speed; when idle, it
    // needs at least one row.
    play_->setEnabled(playing_ ? true : !rows_.empty());
    download_->setEnabled(!downloading_);
    stopDownload_->setEnabled(downloading_);
}

void CPlayBackDialog::OnTimer() {
    if (!playing_) return;
    session_->Poll([this, self = QPointer(this)](RemotePlaySession::Position at) {
        PostTo(self, [this, at] {
            // The slider is not moved while the operator holds it; a negative percentage means no
            // position.
            if (playing_ && at.percent >= 0 && !playSlider_->isSliderDown()) playSlider_->setValue(at.percent);
            if (playing_) ShowPictureTime(at.pictureMs);
            emit positionPolled(at.percent);
        });
    });
    // A device that stopped sending (dropped, switched off) ends the playback with a message.
    const quint64 painted = picture_->PaintedFrames();
    // A new frame, or a pause, resets the count.
    if (painted != lastPainted_ || paused_) {
        lastPainted_ = painted;
        stalledTicks_ = 0;
        return;
    }
    // After stallSeconds ticks without a new frame the playback ends. PlaybackReachedEnd uses the
    // last picture time, the row's end and the slider to decide whether the recording simply ended
    // or the device stopped sending; only the second case is shown as a problem.
    if (++stalledTicks_ >= host_.stallSeconds) {
        const bool ended = PlaybackReachedEnd(shownPictureMs_, playEnd_, playSlider_->value());
        EndPlaying(ended ? "the recording has ended" : "the device stopped sending the recording", !ended);
    }
}

void CPlayBackDialog::showEvent(QShowEvent* event) {
    CDialog_Ex::showEvent(event);
    // The size and position are fitted after the base class has shown the dialog.
    uikit::FitOnScreen(this);
}

void CPlayBackDialog::closeEvent(QCloseEvent* event) {
    // Closing ends a running download, which leaves no file: the operator says so first.
    if (downloading_) {
        // A confirmer supplied by the host replaces the built-in question.
        const bool stop = host_.confirmCloseDuringDownload
                              ? host_.confirmCloseDuringDownload()
                              : CRHYesNoToAllDialog(false, this)
                                        .ShowMessage(Tr("A download is running. Stop it and exit?").toUtf8().constData(),
                                                     Tr("tips").toUtf8().constData(), 4 | 0x20) == 6;
        if (!stop) {
            // Ignoring the event keeps the dialog open and the download running.
            event->ignore();
            return;
        }
    }
    // The timer stops, so no poll starts after closing.
    timer_->stop();
    // The session logs out on its own thread; the dialog does not wait for the device.
    session_->RequestClose({});
    CDialog_Ex::closeEvent(event);
}
