/*
 * Builds the system parameter page of the local settings: numeric limits, the disk-full policy,
 * option checks, the weekly shutdown and start-up day and time, the display scale, the alarm sound
 * file and auto login. Load turns the hub's stored parameters into a SysParamForm and fills the
 * widgets. ReadForm reads them back over a form built from the stored values, and Save passes that
 * form to ApplySysParamForm, points at the first bad field, or replaces the stored parameters.
 * Check boxes are found by the object name "ctl" plus their id, so the ids in kChecks and every
 * Check call must match. Auto login is written as soon as it is clicked, not on save.
 */
#include "shell/localset/CBaseDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "hub/COrvikHub.h"
#include "platform/AppPaths.h"
#include "shell/COrvikApp.h"
#include "program/DebugLog.h"
#include "shell/accounts/LoginLogic.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/view/COrvikView.h"
#include "skinlib/WindowText.h"

namespace {

// The combo index is the stored day: 0 is every day, 1 Sunday through 7 Saturday.
const char* const kDays[] = {"Everyday",  "Sunday",   "Monday", "Tuesday",
                             "Wednesday", "Thursday", "Friday", "Saturday"};

// Ties a check's id to a bool member of the form, so Load and ReadForm copy all checks with one
// loop each.
struct CheckSpec {
    int id;
    const char* caption;
    bool kv::SysParamForm::*field;
};
// The page's check boxes and the form value each one edits (1041 and 1042 are kept hidden).
const CheckSpec kChecks[] = {
    {1037, "Auto Shutdown", &kv::SysParamForm::autoShutdown},
    {1043, "Auto Startup", &kv::SysParamForm::autoStartup},
    {1038, "does not deal the alarm", &kv::SysParamForm::ignoreAlarms},
    {1039, "Record alarm message when alarm", &kv::SysParamForm::logAlarms},
    {1260, "Have sensor alarm FullScreen", &kv::SysParamForm::sensorAlarmFullWindow},
    {1040, "Play alarm sound", &kv::SysParamForm::playAlarmSound},
    {1252, "VoiceRecode", &kv::SysParamForm::recordWithSound},
    {1041, "motion alarm arm record", &kv::SysParamForm::motionAlarmRecord},
    {1042, "sensor alarm arm record", &kv::SysParamForm::sensorAlarmRecord},
};

// Captions and ids are indexed like the form's numbers; both need kSysParamNumbers entries in that
// order.
const char* const kNumberCaptions[kv::kSysParamNumbers] = {
    "package length(10 ~ 300 MB)", "Minimum disk space(≥2000MB)", "The number of days to retain log(10~99)",
    "(1-3600s)the repeated alarm", "sound continued(1~600s)",     "record continued(10~3600s)"};
const int kNumberIds[kv::kSysParamNumbers] = {1048, 1045, 1056, 1116, 1053, 1054};

QDateTimeEdit* TimePicker(QWidget* parent, const char* name) {
    auto* e = new QDateTimeEdit(parent);
    e->setObjectName(name);
    e->setDisplayFormat("HH:mm:ss");
    e->setAlignment(Qt::AlignRight);
    return e;
}

}  // namespace

CBaseDialog::CBaseDialog(COrvikView& view, QWidget* parent) : CDialog_Ex(parent, false), view_(view) {
    setObjectName("CBaseDialog");
    QWidget* c = Client();
    auto* grid = new QGridLayout(c);
    int row = 0;
    for (int n = 0; n < kv::kSysParamNumbers; ++n) {
        numbers_[n] = new QLineEdit(c);
        numbers_[n]->setObjectName(QString("ctl%1").arg(kNumberIds[n]));
        auto* label = new QLabel(Tr(kNumberCaptions[n]), c);
        // The alarm record length edit is made but hidden; it is still loaded and read back, so
        // its stored value survives a save.
        if (n == kv::kAlarmRecordLength) {
            numbers_[n]->hide();
            label->hide();
            continue;
        }
        if (n == kv::kRepeatedAlarm) {
            // "ignore" [seconds] "(1-3600s)the repeated alarm": the edit sits inside the sentence.
            grid->addWidget(new QLabel(Tr("ignore"), c), row, 0);
            grid->addWidget(numbers_[n], row, 1);
            grid->addWidget(label, row++, 2);
            continue;
        }
        grid->addWidget(label, row, 0);
        grid->addWidget(numbers_[n], row++, 1);
    }
    auto* full = new QGroupBox(Tr("when disk space is full"), c);
    auto* fullRow = new QHBoxLayout(full);
    // The button ids are the stored policy values: 0 is auto covered, 1 is stop record.
    policy_ = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(Tr(i == 0 ? "auto covered" : "stop record"), full);
        radio->setObjectName(QString("ctl%1").arg(1088 + i));
        policy_->addButton(radio, i);
        fullRow->addWidget(radio);
    }
    grid->addWidget(full, row++, 0, 1, 2);

    // The boxes are made without a layout; the visible ones are placed later through Check(id),
    // which finds them by object name.
    for (const CheckSpec& s : kChecks) {
        auto* box = new QCheckBox(Tr(s.caption), c);
        box->setObjectName(QString("ctl%1").arg(s.id));
        if (s.id == 1041 || s.id == 1042) box->hide();
    }
    auto dayCombo = [&](const char* name) {
        auto* combo = new QComboBox(c);
        combo->setObjectName(name);
        for (const char* day : kDays)
            combo->addItem(Tr(day));
        return combo;
    };
    shutdownDay_ = dayCombo("ctl1137");
    startupDay_ = dayCombo("ctl1138");
    shutdownTime_ = TimePicker(c, "ctl1364");
    startupTime_ = TimePicker(c, "ctl1365");
    grid->addWidget(Check(1037), row, 0);
    grid->addWidget(shutdownDay_, row, 1);
    grid->addWidget(shutdownTime_, row++, 2);
    grid->addWidget(Check(1043), row, 0);
    grid->addWidget(startupDay_, row, 1);
    grid->addWidget(startupTime_, row++, 2);

    scale_ = new QComboBox(c);
    scale_->setObjectName("ctl1345");
    scale_->addItems({Tr("Default"), "4:3", "16:9"});
    grid->addWidget(new QLabel(Tr("Display scale"), c), row, 0);
    grid->addWidget(scale_, row++, 1);

    // The alarm column.
    int arow = 0;
    // The alarm column starts at grid row 0 in column 3, beside the rows above.
    for (int id : {1038, 1039, 1260, 1040, 1252})
        grid->addWidget(Check(id), arow++, 3, 1, 2);
    soundFile_ = new QLineEdit(c);
    soundFile_->setObjectName("ctl1115");
    soundFile_->setReadOnly(true);
    auto* choose = new QPushButton("...", c);
    choose->setObjectName("ctl1062");
    grid->addWidget(new QLabel(Tr("sound file"), c), arow, 3);
    grid->addWidget(soundFile_, arow, 4);
    grid->addWidget(choose, arow++, 5);
    autoLogin_ = new QCheckBox(Tr("Auto login"), c);
    autoLogin_->setObjectName("ctl1");
    grid->addWidget(autoLogin_, arow++, 3, 1, 2);
    auto* save = new QPushButton(Tr("save"), c);
    save->setObjectName("ctl1165");
    // The save button goes below whichever of the two columns is taller.
    grid->addWidget(save, std::max(row, arow), 5);
    grid->setRowStretch(std::max(row, arow) + 1, 1);
    grid->setColumnStretch(4, 1);

    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    connect(choose, &QPushButton::clicked, this, &CBaseDialog::OnChooseSound);
    connect(autoLogin_, &QCheckBox::clicked, this, &CBaseDialog::OnAutoLogin);
    // Ignoring alarms and a sensor alarm full screen exclude each other.
    connect(Check(1038), &QCheckBox::clicked, this, [this](bool on) {
        if (on) Check(1260)->setChecked(false);
    });
    connect(Check(1260), &QCheckBox::clicked, this, [this](bool on) {
        if (on) Check(1038)->setChecked(false);
    });
    Load();
}

QCheckBox* CBaseDialog::Check(int id) const {
    // Searches the client's children by object name; an id no box was made with gives null.
    return Client()->findChild<QCheckBox*>(QString("ctl%1").arg(id));
}

void CBaseDialog::Load() {
    // The copy of the shutdown switch is set whenever the page opens; a save writes the switch's
    // state over it.
    view_.Hub().ChangeSysParam([&](_stSysParam& p) { p.autoShutdownCopy = 1; }, COrvikHub::SysParamWrite::kLater);
    const kv::SysParamForm f = kv::FormFromSysParam(view_.Hub().SysParam());
    for (int n = 0; n < kv::kSysParamNumbers; ++n)
        numbers_[n]->setText(QString::fromStdString(f.numbers[n]));
    // A stored policy other than 0 or 1 finds no button and leaves both radios unticked.
    if (QAbstractButton* b = policy_->button(f.diskFullPolicy)) b->setChecked(true);
    for (const CheckSpec& s : kChecks)
        Check(s.id)->setChecked(f.*s.field);
    shutdownDay_->setCurrentIndex(f.shutdownDay);
    startupDay_->setCurrentIndex(f.startupDay);
    scale_->setCurrentIndex(f.displayScale);
    // The times are kept as seconds since the epoch; the pickers show only the HH:mm:ss part of
    // that moment.
    shutdownTime_->setDateTime(QDateTime::fromSecsSinceEpoch(f.shutdownTime));
    startupTime_->setDateTime(QDateTime::fromSecsSinceEpoch(f.startupTime));
    soundFile_->setText(QString::fromStdString(f.alarmSoundFile));
    autoLogin_->setChecked(view_.App().GetAutoLogin() == 1);
}

kv::SysParamForm CBaseDialog::ReadForm() const {
    // Starts from the stored values: a day or scale the lists cannot show stays as stored.
    kv::SysParamForm f = kv::FormFromSysParam(view_.Hub().SysParam());
    for (int n = 0; n < kv::kSysParamNumbers; ++n)
        f.numbers[n] = numbers_[n]->text().toStdString();
    // checkedId is -1 when no radio is ticked, and then the stored policy is kept.
    if (policy_->checkedId() >= 0) f.diskFullPolicy = static_cast<std::uint8_t>(policy_->checkedId());
    for (const CheckSpec& s : kChecks)
        f.*s.field = Check(s.id)->isChecked();
    if (shutdownDay_->currentIndex() >= 0) f.shutdownDay = shutdownDay_->currentIndex();
    if (startupDay_->currentIndex() >= 0) f.startupDay = startupDay_->currentIndex();
    if (scale_->currentIndex() >= 0) f.displayScale = scale_->currentIndex();
    f.shutdownTime = static_cast<std::uint32_t>(shutdownTime_->dateTime().toSecsSinceEpoch());
    f.startupTime = static_cast<std::uint32_t>(startupTime_->dateTime().toSecsSinceEpoch());
    f.alarmSoundFile = soundFile_->text().toStdString();
    return f;
}

bool CBaseDialog::Save() {
    _stSysParam p = view_.Hub().SysParam();
    // ApplySysParamForm checks the form and writes into the copy `p`; the stored parameters change
    // only in the ChangeSysParam call below.
    const kv::SysParamVerdict verdict = kv::ApplySysParamForm(ReadForm(), p);
    if (verdict.kind != kv::SysParamVerdict::kOk) {
        // A verdict number of -1 means the sound file was at fault, so that edit gets the focus.
        QLineEdit* at = verdict.number >= 0 ? numbers_[verdict.number] : soundFile_;
        at->setFocus();
        at->selectAll();
        kv::ShowNotice({verdict.kind == kv::SysParamVerdict::kNotANumber ? "Please enter an integer."
                                                                         : "parameter error",
                        "tips"},
                       this);
        return false;
    }
    // Only the visible ignore check is cleared here, so the page matches a full-screen setting.
    if (p.sensorAlarmFullWindow) Check(1038)->setChecked(false);
    // Logs the disk-full policy about to be stored.
    WriteLog("录像类型%d\n", p.diskFullPolicy);
    // Replaces the whole stored parameter set with the checked copy.
    if (!view_.Hub().ChangeSysParam([&p](_stSysParam& stored) { stored = p; })) {
        kv::ShowNotice({"updated fialure", "tips"}, this);
        return false;
    }
    return true;
}

void CBaseDialog::OnChooseSound() {
    const QString path = QFileDialog::getOpenFileName(this, QString(), soundFile_->text(), kSoundFileFilter,
                                                      nullptr, QFileDialog::HideNameFilterDetails);
    // A cancelled dialog returns an empty path and the old file stays.
    if (!path.isEmpty()) soundFile_->setText(path);
}

void CBaseDialog::OnAutoLogin(bool on) {
    // Auto-run, the auto-login flag and the current user's name are written at once, whether or
    // not the page is saved later.
    kv::WriteAutoRun(on, kv::ExecutableFolder() + kv::ExecutableName());
    view_.App().SetAutoLogin(on ? 1 : 0);
    view_.App().SetUserID(view_.CurrentUser().Name());
}
