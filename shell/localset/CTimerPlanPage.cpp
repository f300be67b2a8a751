/*
 * Builds one local-settings page that edits either the timer recording plan or the timer capture
 * plan of each channel; the Kind given to the constructor decides which, and only a capture page
 * creates the interval and count controls. A click on a channel row locks the matching plan store,
 * copies that channel's record into the controls, and falls back to the defaults when the device
 * has no entry for the channel. Save and apply-to-all check the capture numbers first, build a
 * record from the controls with PlanFromControls and hand it to StoreChannelPlan. Save then writes
 * the store of this page's kind, while apply-to-all writes only the recording store. Recording
 * entries also get a writer factory with the timer record type.
 */
#include "shell/localset/CTimerPlanPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidgetItem>

#include "device/CDevice.h"
#include "hub/COrvikHub.h"
#include "hub/stores/PlanEdits.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/localset/PlanChannelList.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/WindowText.h"
#include "uikit/DayScheduleEditor.h"

namespace {

constexpr int kTimerRecordType = 2;  // the writer's SCH files
// Inclusive bounds that ReadCaptureNumbers enforces: the interval edit accepts 2 to 1200000 and
// the count edit 1 to 20.
constexpr std::uint32_t kMinInterval = 2, kMaxInterval = 1200000, kMinCount = 1, kMaxCount = 20;

// Copies the eight segment fields, in this order, into one byte row of the editor. SegmentOf reads
// them back in the same order, so a round trip leaves a segment unchanged; both lists must be
// changed together.
uikit::DaySegmentBytes BytesOf(const _stTimeSegment& s) {
    return {s.on, s.startHour, s.startMinute, s.startSecond, s.endHour, s.endMinute, s.endSecond, s.unused};
}

_stTimeSegment SegmentOf(const uikit::DaySegmentBytes& b) {
    return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]};
}

// Rows of the editor: every day first, then Sunday to Saturday as the records hold them.
template <class Record>
uikit::ScheduleBytes RowsOf(const Record& r) {
    // Value-initialised, so any byte not copied below is zero. Row 0 is the every-day segment and
    // rows 1 to 7 are weekdays[0] to weekdays[6]; for example, the Sunday entry weekdays[0] ends
    // up in rows[1].
    uikit::ScheduleBytes rows{};
    rows[0] = BytesOf(r.everyDay);
    for (int d = 0; d < 7; ++d)
        rows[d + 1] = BytesOf(r.weekdays[d]);
    return rows;
}

// The inverse of RowsOf, with the same row-to-field mapping. Both templates serve the recording
// and the capture records because each has everyDay and weekdays.
template <class Record>
void PutRows(Record& r, const uikit::ScheduleBytes& rows) {
    r.everyDay = SegmentOf(rows[0]);
    for (int d = 0; d < 7; ++d)
        r.weekdays[d] = SegmentOf(rows[d + 1]);
}

}  // namespace

// The capture-only controls exist only when kind is kCapture and otherwise stay null.
// ShowDefaults, ShowPlan and PlanFromControls therefore touch them only on the capture branch, and
// any new use must test kind_ the same way.
CTimerPlanPage::CTimerPlanPage(Kind kind, COrvikHub& hub, QWidget* parent)
    : CDialog_Ex(parent, false), kind_(kind), hub_(hub) {
    const bool capture = kind == Kind::kCapture;
    setObjectName(capture ? "CTimeSnapDialog" : "CRecordDialog");
    QWidget* client = Client();
    auto* grid = new QGridLayout(client);
    list_ = kv::MakePlanChannelList(client);
    // The list spans all four columns of row 0, and the row stretch set below gives it the spare
    // height.
    grid->addWidget(list_, 0, 0, 1, 4);

    planOn_ = new QCheckBox(Tr(capture ? "Timer capture" : "Timer Recording"), client);
    planOn_->setObjectName("ctlPlanOn");
    grid->addWidget(planOn_, 1, 0, 1, 4);
    schedule_ = new uikit::DayScheduleEditor(client);
    grid->addWidget(schedule_, 2, 0, 1, 2);
    if (capture) {
        auto* numbers = new QGridLayout;
        numbers->addWidget(new QLabel(Tr("capture interval"), client), 0, 0);
        interval_ = new QLineEdit(client);
        interval_->setObjectName("ctl1137");
        numbers->addWidget(interval_, 0, 1);
        limitOn_ = new QCheckBox(Tr("limit count"), client);
        numbers->addWidget(limitOn_, 1, 0);
        count_ = new QLineEdit(client);
        count_->setObjectName("ctl1138");
        numbers->addWidget(count_, 1, 1);
        numbers->setRowStretch(2, 1);
        grid->addLayout(numbers, 2, 2, 1, 2);
    }
    auto* save = new QPushButton(Tr("save"), client);
    save->setObjectName("ctl1062");
    auto* all = new QPushButton(Tr("apply to all devices"), client);
    all->setObjectName("ctl1181");
    grid->addWidget(save, 3, 2);
    grid->addWidget(all, 3, 3);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);
    connect(save, &QPushButton::clicked, this, &CTimerPlanPage::OnSave);
    connect(all, &QPushButton::clicked, this, &CTimerPlanPage::OnApplyToAll);
    // A click shows the stored plan of the clicked row's device and channel. The id is narrowed to
    // int here and widened back to uint32 inside ShowPlan for the store lookup.
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const kv::PlanRowTarget t = kv::PlanRowOf(item);
        ShowPlan(static_cast<int>(t.deviceId), t.channel);
    });
    // The controls hold the defaults before any row has been clicked.
    ShowDefaults();
    FillChannelList();
}

void CTimerPlanPage::FillChannelList() {
    kv::FillPlanChannelList(*list_, hub_);
}

void CTimerPlanPage::ShowDefaults() {
    planOn_->setChecked(false);
    schedule_->SetDefaults();
    if (kind_ == Kind::kCapture) {
        interval_->setText("3");
        limitOn_->setChecked(false);
        count_->setText("1");
    }
}

void CTimerPlanPage::ShowPlan(int deviceId, int channel) {
    // Holds the store's mutex for the whole search, so the chain cannot change while it is read.
    // Takes the first entry of the device's chain whose channel matches, fills the schedule and
    // passes the record to `more` for the kind's own fields. Returns false when the device has no
    // chain or no entry for that channel.
    auto show = [&](auto& store, auto&& more) {
        std::lock_guard<std::mutex> l(store.Mutex());
        if (auto* chain = store.ChainLocked(static_cast<std::uint32_t>(deviceId)))
            for (const auto& e : *chain)
                if (e.record.channel == channel) {
                    schedule_->SetSchedule(RowsOf(e.record));
                    more(e.record);
                    return true;
                }
        return false;
    };
    bool found = false;
    if (kind_ == Kind::kRecording)
        found = show(hub_.Plans().RecordPlans(),
                     [&](const _stDeviceRecordInfo& r) { planOn_->setChecked(r.recordOn == 1); });
    else
        found = show(hub_.Plans().TimeSnapPlans(), [&](const _stDeviceTimeSnapInfo& r) {
            planOn_->setChecked(r.captureOn == 1);
            interval_->setText(QString::number(r.intervalSeconds));
            count_->setText(QString::number(r.countLimit));
            limitOn_->setChecked(r.countLimitOn == 1);
        });
    // Without this, a channel that has no plan would keep showing the values of the channel
    // clicked before it.
    if (!found) ShowDefaults();
}

void CTimerPlanPage::Tell(const char* text, const char* caption) {
    kv::ShowNotice({text, caption}, this);
}

// A recording page gets the default numbers back unchecked, because PlanFromControls ignores them
// for recording records. On a capture page the interval is checked before the count; the first
// failure shows the allowed range, focuses and selects that edit, and returns nothing.
std::optional<CTimerPlanPage::CaptureNumbers> CTimerPlanPage::ReadCaptureNumbers() {
    CaptureNumbers n;
    if (kind_ != Kind::kCapture) return n;
    struct Field {
        QLineEdit* edit;
        std::uint32_t* value;
        std::uint32_t min, max;
    };
    for (const Field& f : {Field{interval_, &n.interval, kMinInterval, kMaxInterval},
                           Field{count_, &n.count, kMinCount, kMaxCount}}) {
        bool ok = false;
        // Surrounding whitespace is trimmed before parsing. For example, " 15 " reads as 15, while
        // "abc" or "1.5" leaves ok false.
        const qlonglong v = f.edit->text().trimmed().toLongLong(&ok);
        // The comparisons are done in qlonglong, so "-5" is rejected as below the minimum instead
        // of wrapping. For example, a count of "0" brings up "between 1 and 20".
        if (!ok || v < f.min || v > f.max) {
            const std::string text =
                QString("Please enter an integer between %1 and %2.").arg(f.min).arg(f.max).toStdString();
            kv::ShowTranslatedNotice({text, ConvertString(std::string("tips")), kv::kNoticeExclamation},
                                     this);
            f.edit->setFocus();
            f.edit->selectAll();
            return std::nullopt;
        }
        *f.value = static_cast<std::uint32_t>(v);
    }
    return n;
}

template <class Record>
Record CTimerPlanPage::PlanFromControls(std::uint32_t deviceId, int channel, const CaptureNumbers& n) const {
    // Value-initialised, so fields not set below are zero. The channel is narrowed to 8 bits, and
    // `if constexpr` picks the switch field of the record type; a recording record never reads
    // `n`.
    Record r{};
    r.deviceId = deviceId;
    r.channel = static_cast<std::uint8_t>(channel);
    PutRows(r, schedule_->Schedule());
    if constexpr (std::is_same_v<Record, _stDeviceRecordInfo>) {
        r.recordOn = planOn_->isChecked() ? 1 : 0;
    } else {
        r.captureOn = planOn_->isChecked() ? 1 : 0;
        r.intervalSeconds = n.interval;
        r.countLimit = n.count;
        r.countLimitOn = limitOn_->isChecked() ? 1 : 0;
    }
    return r;
}

// A capture plan is stored without a writer factory. A recording plan gets one that makes the
// channel's writer with kTimerRecordType, or an empty factory when the program does not record.
void CTimerPlanPage::Store(std::uint32_t deviceId, int channel, const CaptureNumbers& n) {
    if (kind_ == Kind::kCapture) {
        // A stored capture plan starts its count and last-picture time again.
        StoreChannelPlan(hub_.Plans().TimeSnapPlans(), PlanFromControls<_stDeviceTimeSnapInfo>(deviceId, channel, n));
        return;
    }
    StoreChannelPlan(hub_.Plans().RecordPlans(), PlanFromControls<_stDeviceRecordInfo>(deviceId, channel, n),
                     kv::PlanWriterFor(hub_, deviceId, channel, kTimerRecordType));
}

void CTimerPlanPage::OnSave() {
    // The numbers are checked before the selection. With no selected row, nothing is stored and
    // the operator is told nothing.
    const auto numbers = ReadCaptureNumbers();
    if (!numbers) return;
    kv::PlanRowTarget t;
    if (!kv::SelectedPlanRow(*list_, t)) return;
    Store(t.deviceId, t.channel, *numbers);
    // Only the store of this page's kind is written to its file. The notice reports whether that
    // write succeeded.
    const bool saved = kind_ == Kind::kCapture ? hub_.Plans().SaveTimeSnapPlans() : hub_.Plans().SaveRecordPlans();
    Tell(saved ? "save success" : "updated fialure", "tips");
}

void CTimerPlanPage::OnApplyToAll() {
    const auto numbers = ReadCaptureNumbers();
    if (!numbers) return;
    // Every top-level row gets the same plan, the selected row included and each channel of a
    // device separately, with the device and channel taken from the row's own data.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const kv::PlanRowTarget t = kv::PlanRowOf(list_->topLevelItem(i));
        Store(t.deviceId, t.channel, *numbers);
    }
    // The capture plans reach their file with the next "save" of any channel.
    if (kind_ == Kind::kRecording && !hub_.Plans().SaveRecordPlans()) {
        Tell("updated fialure", "tips");
        return;
    }
    Tell("apply success", "tips");
}
