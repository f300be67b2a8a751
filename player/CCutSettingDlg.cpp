/*
 * Dialog for cutting recorded clips out of the player's windows. The operator ticks windows, sets
 * a start and an end time and a destination folder, and Start hands these to the Exporter callback
 * given by the owner. The Exporter answers through a QPointer-guarded callback into OnStarted,
 * which shows the count started and any failures. Meanwhile a one-second timer polls the play
 * library's cut progress into the bar and the text beside it. The last chosen folder is kept in
 * the INI file under path/lastpath.
 */
#include "player/CCutSettingDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include "playlib/KLYPlayCtrl.h"
#include "skinlib/WindowText.h"

namespace {
// A click into a time field selects the section under it (hour, minute...), so that typed
// digits replace it; with only the cursor placed there, digits were inserted into the
// section's text and refused.
class SelectSectionOnClick : public QObject {
public:
    // Parented to the edit, so it is deleted with it.
    explicit SelectSectionOnClick(QDateTimeEdit* edit) : QObject(edit), edit_(edit) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease) edit_->setSelectedSection(edit_->currentSection());
        // Returning false lets the line edit still handle the release itself.
        return false;
    }

private:
    QDateTimeEdit* edit_;
};
}  // namespace

CCutSettingDlg::CCutSettingDlg(int windowCount, std::int64_t cutStart, std::int64_t cutEnd,
                               std::string iniPath, Exporter exporter, QWidget* parent)
    : CDialogEx(parent), iniPath_(std::move(iniPath)), exporter_(std::move(exporter)) {
    setObjectName("CCutSettingDlg");
    setWindowTitle(ConvertString(QStringLiteral("CutSetting")));
    auto* top = new QVBoxLayout(Client());
    auto* group = new QGroupBox(ConvertString(QStringLiteral("channel")), this);
    auto* grid = new QGridLayout(group);
    // Sixteen boxes are always made, in two rows of eight: index 9 sits at row 1, column 1. Only
    // the first windowCount are shown.
    for (int i = 0; i < 16; ++i) {
        auto* box = new QCheckBox(QString::number(i + 1), group);
        box->setObjectName(QString("channel%1").arg(i + 1));
        box->setVisible(i < windowCount);
        grid->addWidget(box, i / 8, i % 8);
        boxes_.push_back(box);
    }
    top->addWidget(group);
    auto* form = new QGridLayout;
    // cutStart and cutEnd are seconds since 1970, shown in local time.
    start_ = new QDateTimeEdit(QDateTime::fromSecsSinceEpoch(cutStart), this);
    end_ = new QDateTimeEdit(QDateTime::fromSecsSinceEpoch(cutEnd), this);
    start_->setObjectName("cutStart");
    end_->setObjectName("cutEnd");
    for (auto* e : {start_, end_}) {
        e->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
        if (auto* text = e->findChild<QLineEdit*>()) text->installEventFilter(new SelectSectionOnClick(e));
    }
    auto* type = new QComboBox(this);
    type->addItem("AVI");
    folder_ = new QLineEdit(this);
    auto* browse = new QPushButton("...", this);
    form->addWidget(new QLabel(ConvertString(QStringLiteral("start time")), this), 0, 0);
    form->addWidget(start_, 0, 1, 1, 2);
    form->addWidget(new QLabel(ConvertString(QStringLiteral("end time")), this), 1, 0);
    form->addWidget(end_, 1, 1, 1, 2);
    form->addWidget(new QLabel(ConvertString(QStringLiteral("Clip type")), this), 2, 0);
    form->addWidget(type, 2, 1, 1, 2);
    form->addWidget(folder_, 3, 0, 1, 2);
    form->addWidget(browse, 3, 2);
    top->addLayout(form);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progressText_ = new QLabel("0:0", this);
    auto* row = new QHBoxLayout;
    row->addWidget(progress_, 1);
    row->addWidget(progressText_);
    top->addLayout(row);
    errors_ = new QLabel(this);
    errors_->setObjectName("exportErrors");
    errors_->setWordWrap(true);
    errors_->setStyleSheet(QStringLiteral("color: #D02020;"));
    errors_->hide();
    top->addWidget(errors_);
    auto* buttons = new QHBoxLayout;
    auto* startButton = new QPushButton(ConvertString(QStringLiteral("开始")), this);
    startButton->setObjectName("start");
    startButton_ = startButton;
    auto* ok = new QPushButton(ConvertString(QStringLiteral("OK")), this);
    ok->setObjectName("ok");
    auto* close = new QPushButton(ConvertString(QStringLiteral("Cancel")), this);
    close->setObjectName("cancel");
    buttons->addStretch(1);
    buttons->addWidget(startButton);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    top->addLayout(buttons);
    connect(browse, &QPushButton::clicked, this, &CCutSettingDlg::Browse);
    connect(startButton, &QPushButton::clicked, this, &CCutSettingDlg::Start);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CCutSettingDlg::OnTimer);
    OnInitDialog();
    // The client takes its layout's height and at least 420 pixels of width.
    SetClientSize(Client()->sizeHint().expandedTo(QSize(420, 0)));
}

void CCutSettingDlg::SetFolder(const std::string& folder) {
    folder_->setText(QString::fromStdString(folder));
}

QString CCutSettingDlg::Folder() const {
    return folder_->text();
}

void CCutSettingDlg::SetTicked(int window, bool on) {
    // Out-of-range windows are ignored; a hidden box may be ticked, but Start skips it.
    if (window >= 0 && window < static_cast<int>(boxes_.size()))
        boxes_[static_cast<std::size_t>(window)]->setChecked(on);
}

void CCutSettingDlg::Browse() {
    // The browser opens on the folder chosen last; a cancel leaves no destination.
    QSettings ini(QString::fromStdString(iniPath_), QSettings::IniFormat);
    const QString chosen = QFileDialog::getExistingDirectory(this, {}, ini.value("path/lastpath").toString());
    folder_->setText(StoreChosenFolder(chosen));
}

QString CCutSettingDlg::StoreChosenFolder(const QString& chosen) {
    // A cancelled browser gives an empty choice: nothing is stored, and Browse then empties the
    // folder field.
    if (chosen.isEmpty()) return {};
    QString folder = chosen;
    // Example: "/media/usb" is stored and returned as "/media/usb/".
    if (!folder.endsWith('/')) folder += '/';
    QSettings ini(QString::fromStdString(iniPath_), QSettings::IniFormat);
    ini.setValue("path/lastpath", folder);
    return folder;
}

void CCutSettingDlg::Start() {
    std::vector<int> windows;
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i]->isVisibleTo(this) && boxes_[i]->isChecked()) windows.push_back(static_cast<int>(i));
    QString folder = folder_->text();
    // Without a folder nothing starts, and the reason goes into the progress text.
    if (folder.isEmpty()) {
        progressText_->setText(ConvertString(QStringLiteral("please choose a folder")));
        return;
    }
    if (!folder.endsWith('/')) folder += '/';
    // The previous run's count and errors are cleared before the timer starts polling, and OnTimer
    // runs once so that the text is fresh at once.
    started_ = 0;
    errors_->clear();
    errors_->hide();
    timer_->start(1000);
    OnTimer();
    // Without an exporter the timer still polls, but nothing is started.
    if (!exporter_) return;
    // The folders are made and the conversions queued off the GUI thread; the answer comes back here.
    starting_ = true;
    // Disabled until OnStarted, so that a second Start cannot be sent while the first is still
    // being set up.
    startButton_->setEnabled(false);
    exporter_(windows, start_->dateTime().toSecsSinceEpoch(), end_->dateTime().toSecsSinceEpoch(),
              folder.toStdString(), [self = QPointer<CCutSettingDlg>(this)](int started, const QStringList& failures) {
                  // When the dialog is gone before the answer arrives, the QPointer is null and
                  // the answer is dropped.
                  if (self) self->OnStarted(started, failures);
              });
}

void CCutSettingDlg::OnStarted(int started, const QStringList& failures) {
    starting_ = false;
    startButton_->setEnabled(true);
    started_ = started;
    QStringList shown = failures;
    // Zero started with no failures still gets a line, so that the operator sees why nothing
    // moves.
    if (started == 0 && failures.isEmpty())
        shown << ConvertString(QStringLiteral("no recording of the ticked channels lies in the cut"));
    errors_->setText(shown.join(QLatin1Char('\n')));
    // The error label is shown only when it has text.
    errors_->setVisible(!shown.isEmpty());
    OnTimer();
}

QString CCutSettingDlg::ErrorText() const {
    return errors_->text();
}

QString CCutSettingDlg::ProgressText() const {
    return progressText_->text();
}

void CCutSettingDlg::OnTimer() {
    // Both library calls are passed 0; the bar's range is 0 to 100.
    progress_->setValue(KLYVS_PlAY_GetCutPos(0));
    // A library count of 2 with 5 started reads "2:5".
    progressText_->setText(QString("%1:%2").arg(KLYVS_PlAY_GetCutCurNum(0)).arg(started_));
}
