/*
 * Builds one page for either alarm recording plans or alarm capture plans and keeps it in step
 * with the hub's plan store. Clicking a channel row reads that row's entry under the store's mutex
 * and fills the motion check, the sixteen sensor checks and, on the record page only, the seconds
 * edit. A channel without an entry shows the defaults. Saving checks the seconds, stores the entry
 * of the selected row and writes the store's file. Apply to all stores the same entry for every
 * top-level row and writes once.
 */
#include "shell/localset/CAlarmPlanPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "alarm/AlarmReaction.h"
#include "hub/COrvikHub.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/localset/PlanChannelList.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/WindowText.h"

namespace {
// The record type handed to PlanWriterFor when an alarm record plan is stored.
constexpr int kAlarmRecordType = 8;  // the writer's ALM files
// Object name ids of the sensor checks, in sensor order: sensor n uses index n-1.
const int kSensorIds[CAlarmPlanPage::kSensors] = {1035, 1039, 1059, 1063, 1036, 1040, 1060, 1064,
                                                  1037, 1041, 1061, 1065, 1038, 1170, 1062, 1066};
}  // namespace

CAlarmPlanPage::CAlarmPlanPage(Kind kind, COrvikHub& hub, QWidget* parent)
    : CDialog_Ex(parent, false), kind_(kind), hub_(hub) {
    // Only the record page gets the seconds edit and the apply-to-all button.
    const bool record = kind == Kind::kRecording;
    setObjectName(record ? "CAlarmRecordDialog" : "CLocalSnapDialog");
    QWidget* c = Client();
    auto* grid = new QGridLayout(c);
    list_ = kv::MakePlanChannelList(c);
    grid->addWidget(list_, 0, 0, 1, 4);
    motion_ = new QCheckBox(Tr(record ? "motion detection record" : "motion detection capture"), c);
    motion_->setObjectName("ctl1169");
    grid->addWidget(motion_, 1, 0, 1, 2);
    if (record) {
        grid->addWidget(new QLabel(Tr("alarm record time(s)"), c), 1, 2);
        seconds_ = new QLineEdit(c);
        seconds_->setObjectName("ctl1137");
        grid->addWidget(seconds_, 1, 3);
    }
    // Checks an alarm can never fire are greyed, not hidden: a stored tick still shows and is
    // written back as read.
    const QString unusable = Tr(kUnusableSensorText);
    for (int i = 0; i < kSensors; ++i) {
        sensors_[i] = new QCheckBox(Tr(("alarm sensor" + std::to_string(i + 1)).c_str()), c);
        sensors_[i]->setObjectName(QString("ctl%1").arg(kSensorIds[i]));
        if (!kv::alarm::SensorCheckCanFire(i + 1)) {
            sensors_[i]->setEnabled(false);
            sensors_[i]->setToolTip(unusable);
        }
        // Sensor i+1 sits at row 2 + i/4, column i%4: sensor 6 (i = 5) lands at row 3, column 1.
        grid->addWidget(sensors_[i], 2 + i / 4, i % 4);
    }
    auto* reason = new QLabel(unusable, c);
    reason->setObjectName("sensorReason");
    reason->setWordWrap(true);
    grid->addWidget(reason, 6, 0, 1, 4);
    auto* save = new QPushButton(Tr("save"), c);
    save->setObjectName("ctl1165");
    grid->addWidget(save, 7, 2);
    connect(save, &QPushButton::clicked, this, &CAlarmPlanPage::OnSave);
    if (record) {
        auto* all = new QPushButton(Tr("apply to all devices"), c);
        all->setObjectName("ctl1181");
        grid->addWidget(all, 7, 3);
        connect(all, &QPushButton::clicked, this, &CAlarmPlanPage::OnApplyToAll);
    }
    grid->setRowStretch(0, 1);
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const kv::PlanRowTarget t = kv::PlanRowOf(item);
        ShowPlan(static_cast<int>(t.deviceId), t.channel);
    });
    // Shows the defaults before the list is filled, so nothing is ticked until a row is clicked.
    ShowEntry(false, 0, kDefaultSeconds);
    kv::FillPlanChannelList(*list_, hub_);
}

std::uint32_t CAlarmPlanPage::SensorMask() const {
    std::uint32_t mask = 0;
    for (int i = 0; i < kSensors; ++i)
        if (sensors_[i]->isChecked()) mask |= 1u << i;
    return mask;
}

void CAlarmPlanPage::ShowEntry(bool motion, std::uint32_t mask, std::uint32_t seconds) {
    motion_->setChecked(motion);
    for (int i = 0; i < kSensors; ++i)
        sensors_[i]->setChecked(mask & (1u << i));
    // The capture page has no seconds edit, so its length is never shown.
    if (seconds_) seconds_->setText(QString::number(seconds));
}

void CAlarmPlanPage::ShowPlan(int deviceId, int channel) {
    // Locks the store, looks up the device's chain and shows the first entry with this channel
    // while the lock is still held; it returns whether one was found.
    auto find = [&](auto& store, auto&& show) {
        std::lock_guard<std::mutex> l(store.Mutex());
        if (auto* chain = store.ChainLocked(static_cast<std::uint32_t>(deviceId)))
            for (const auto& e : *chain)
                if (e.record.channel == channel) {
                    show(e.record);
                    return true;
                }
        return false;
    };
    const bool found = kind_ == Kind::kRecording
                           ? find(hub_.Plans().AlarmRecordPlans(),
                                  [&](const _stDeviceAlarmRecordInfo& r) {
                                      ShowEntry(r.onMotion == 1, r.sensorMask, r.recordSeconds);
                                  })
                           : find(hub_.Plans().SnapPlans(), [&](const _stDeviceSnapInfo& r) {
                                 // Capture entries hold no length, so the default is passed.
                                 ShowEntry(r.onMotion == 1, r.sensorMask, kDefaultSeconds);
                             });
    if (!found) ShowEntry(false, 0, kDefaultSeconds);
}

// On the capture page there is no edit and the caller's value stays. Empty, negative or
// non-numeric text makes toUInt fail: the user is told, the edit is selected and false is
// returned.
bool CAlarmPlanPage::ReadSeconds(std::uint32_t& seconds) {
    if (!seconds_) return true;
    bool ok = false;
    seconds = seconds_->text().trimmed().toUInt(&ok);
    if (ok) return true;
    kv::ShowNotice({"Please enter an integer.", "tips", kv::kNoticeExclamation}, this);
    seconds_->setFocus();
    seconds_->selectAll();
    return false;
}

// Builds a zeroed record from the page's current checks for one device and channel and hands it to
// StoreChannelPlan; a record plan also gets the writer from PlanWriterFor.
void CAlarmPlanPage::Store(std::uint32_t deviceId, int channel, std::uint32_t seconds) {
    const std::uint8_t motion = motion_->isChecked() ? 1 : 0;
    if (kind_ == Kind::kCapture) {
        _stDeviceSnapInfo r{};
        r.deviceId = deviceId;
        // The channel is cut to 8 bits to fit the record.
        r.channel = static_cast<std::uint8_t>(channel);
        r.onMotion = motion;
        r.sensorMask = SensorMask();
        StoreChannelPlan(hub_.Plans().SnapPlans(), r);
        return;
    }
    _stDeviceAlarmRecordInfo r{};  // a running alarm recording's start time goes back to 0
    r.deviceId = deviceId;
    r.channel = static_cast<std::uint8_t>(channel);
    r.onMotion = motion;
    r.sensorMask = SensorMask();
    r.recordSeconds = seconds;
    StoreChannelPlan(hub_.Plans().AlarmRecordPlans(), r,
                     kv::PlanWriterFor(hub_, deviceId, channel, kAlarmRecordType));
}

void CAlarmPlanPage::OnSave() {
    std::uint32_t seconds = kDefaultSeconds;
    // The seconds are checked before the selection; with no selected row nothing is stored or
    // saved and no notice shows.
    if (!ReadSeconds(seconds)) return;
    kv::PlanRowTarget t;
    if (!kv::SelectedPlanRow(*list_, t)) return;
    Store(t.deviceId, t.channel, seconds);
    const bool saved = kind_ == Kind::kCapture ? hub_.Plans().SaveSnapPlans() : hub_.Plans().SaveAlarmRecordPlans();
    kv::ShowNotice({saved ? "save success" : "updated fialure", "tips"}, this);
}

void CAlarmPlanPage::OnApplyToAll() {
    if (kind_ != Kind::kRecording) return;
    std::uint32_t seconds = kDefaultSeconds;
    if (!ReadSeconds(seconds)) return;
    // Every top-level row gets the same motion flag, sensor mask and length; the store is saved
    // once after all of them.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const kv::PlanRowTarget t = kv::PlanRowOf(list_->topLevelItem(i));
        Store(t.deviceId, t.channel, seconds);
    }
    kv::ShowNotice({hub_.Plans().SaveAlarmRecordPlans() ? "apply success" : "updated fialure", "tips"}, this);
}
