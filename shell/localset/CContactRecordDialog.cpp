/*
 * The linkage record page and its target picker. The page lists source channels, and clicking one
 * loads that source's rules into the target list, the record check box, the seconds field and the
 * alarm-type combo. On save it builds one rule per listed target, replaces all of that source's
 * rules in the hub's contact-record store and writes the store out. The picker is a modal
 * check-box tree built from the hub's device tree; its checked channels come back as (device id,
 * channel) pairs, which the page adds without duplicates. Target rows in both widgets keep that
 * pair under the same item-data role, and TargetOf reads it back.
 */
#include "shell/localset/CContactRecordDialog.h"

#include <functional>
#include <mutex>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "device/CDevice.h"
#include "hub/CDeviceTree.h"
#include "hub/COrvikHub.h"
#include "hub/IHubView.h"
#include "hub/stores/PlanEdits.h"
#include "shell/accounts/NoticeBox.h"
#include "shell/localset/PlanChannelList.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/SkinSupport.h"
#include "skinlib/WindowText.h"

namespace kv {

// Maps the alarm-type combo's index to a rule trigger. Indexes 16, 17 and 18 (video mobile, video
// loss, all type) give 3, 1 and 4. Every other index, which means the sixteen sensor entries 0 to
// 15, gives 2. Example: index 17 gives 1.
int LinkTriggerOfAlarmType(int index) {
    if (index == 16) return 3;
    if (index == 17) return 1;
    if (index == 18) return 4;
    return 2;
}

// The reverse, used when a rule is shown: triggers 1, 3 and 4 give 17, 16 and 18, and any other
// trigger, 2 included, gives index 0. So a rule saved from "sensor alarm5" (index 4, trigger 2)
// shows again as the first sensor entry.
int AlarmTypeOfLinkTrigger(std::uint32_t trigger) {
    switch (trigger) {
        case 1:
            return 17;
        case 3:
            return 16;
        case 4:
            return 18;
        default:
            return 0;
    }
}

}  // namespace kv

namespace {

// The record time shown when a source has no shown rule.
constexpr std::uint32_t kDefaultSeconds = 30;
// Holds a target's (device id, channel) as a QVariantList; the picker's channel items use the same
// role, so Checked and TargetOf read both the same way.
constexpr int kDeviceRole = Qt::UserRole + 2;

// The channel label is one-based ("channel3" for channel 2), while the stored pair keeps the
// zero-based channel for the rule.
void AppendTargetRow(CListCtrlCl& list, CDevice& d, int channel) {
    auto* item = new QTreeWidgetItem(
        &list, {QString::fromUtf8(d.Stored().GetName()), QString::fromUtf8(d.Stored().GetAddress()),
                Tr("channel") + QString::number(channel + 1), QString()});
    item->setData(0, kDeviceRole, QVariantList{d.GetDeviceId(), channel});
}

// An item without the pair gives (0, 0), because value() of a missing index is an invalid QVariant
// and its toInt() is 0.
std::pair<int, int> TargetOf(const QTreeWidgetItem* item) {
    const QVariantList v = item->data(0, kDeviceRole).toList();
    return {v.value(0).toInt(), v.value(1).toInt()};
}

}  // namespace

CContactChanSelDialog::CContactChanSelDialog(COrvikHub& hub, QWidget* parent) : QDialog(parent) {
    setObjectName("CContactChanSelDialog");
    setWindowTitle(Tr("select linkage channel"));
    auto* box = new QVBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("ctl1000");
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(kImageWidth, kImageHeight));
    box->addWidget(tree_);
    // The operator's device tree: areas, their devices and the devices' channels, each with the
    // picture of its state.
    hub.Lookup().VisitTree([this](const _stTreeNodeInfo* root) {
        // A null root means an empty device tree, and the dialog then shows no items.
        if (root) AddNodes(nullptr, root);
    });
    // The cascade below is connected only after the tree is filled, so the Unchecked states set in
    // AddNodes do not run it.
    tree_->expandAll();
    // A box passes its state to everything below it.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // Leaves stop here. Each child's setCheckState fires itemChanged again for that child, so
        // one click on an area passes down through its devices to every channel. A child's change
        // is never passed up to its parent.
        if (column != 0 || item->childCount() == 0) return;
        item->setExpanded(true);
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(0, item->checkState(0));
    });
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole)->setObjectName("ctl1");
    buttons->addButton(Tr("cancel"), QDialogButtonBox::RejectRole)->setObjectName("ctl2");
    box->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(320, 420);
}

// Cuts picture `image` out of the resource picture; when no cell comes back the item gets an empty
// icon and shows no picture.
QIcon CContactChanSelDialog::StateIcon(int image) {
    const QImage cell = brisolt::ImageListCell(brisolt::LoadResourcePicture(132), image, kImageWidth, kImageMask);
    return cell.isNull() ? QIcon() : QIcon(QPixmap::fromImage(cell));
}

// Any node that is neither an area nor a device is treated as a channel. Its picture depends on
// its parent device's stored playing flag, and a channel without a parent device shows as closed.
int CContactChanSelDialog::StateImage(const _stTreeNodeInfo& node) {
    switch (node.type) {
        case TREE_NODE_AREA:
            return kAreaImage;
        case TREE_NODE_DEVICE:
            return node.device && node.device->GetStatus() == kOnline ? kOnlineImage : kOfflineImage;
        default: {
            const CDevice* device = node.parent ? node.parent->device : nullptr;
            return device && device->Stored().IsChannelPlaying(node.channel) ? kPlayingImage : kClosedImage;
        }
    }
}

// Follows each sibling chain and recurses into the first child, so the widget tree mirrors the
// node tree. Only channel nodes under a device get the target pair, so checked areas and devices
// never appear in Checked's result.
void CContactChanSelDialog::AddNodes(QTreeWidgetItem* parent, const _stTreeNodeInfo* node) {
    for (; node; node = node->nextSibling.get()) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
        item->setText(0, QString::fromUtf8(node->Name().c_str()));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        const int image = StateImage(*node);
        item->setData(0, kImageRole, image);
        item->setIcon(0, StateIcon(image));
        if (node->type == TREE_NODE_CHANNEL && node->parent && node->parent->device)
            item->setData(0, kDeviceRole, QVariantList{node->parent->device->GetDeviceId(), node->channel});
        AddNodes(item, node->firstChild.get());
    }
}

std::vector<std::pair<int, int>> CContactChanSelDialog::Checked() const {
    // Depth first: an item, then what lies below it, then its next sibling.
    std::vector<std::pair<int, int>> out;
    // std::function lets the lambda call itself. Only checked items carrying the pair are
    // collected, so checking an area yields all of its channels through the cascade.
    std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* item) {
        if (item->checkState(0) == Qt::Checked && item->data(0, kDeviceRole).isValid())
            out.push_back(TargetOf(item));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        walk(tree_->topLevelItem(i));
    return out;
}

// The order matters: the fields get their defaults before the source list is filled, so they show
// defaults until a source is clicked.
CContactRecordDialog::CContactRecordDialog(COrvikHub& hub, QWidget* parent)
    : CDialog_Ex(parent, false), hub_(hub) {
    setObjectName("CContactRecordDialog");
    QWidget* c = Client();
    auto* grid = new QGridLayout(c);
    sources_ = kv::MakePlanChannelList(c);
    sources_->setObjectName("ctl1114");
    grid->addWidget(sources_, 0, 0, 1, 4);
    linkOn_ = new QCheckBox(Tr("start alarm linkage record"), c);
    linkOn_->setObjectName("ctl1034");
    grid->addWidget(linkOn_, 1, 0);
    grid->addWidget(new QLabel(Tr("linkage record time(s)"), c), 1, 1);
    seconds_ = new QLineEdit(c);
    seconds_->setObjectName("ctl1137");
    grid->addWidget(seconds_, 1, 2);
    type_ = new QComboBox(c);
    type_->setObjectName("ctl1168");
    // Indexes 0 to 15 are the sensor entries and 16, 17, 18 follow; the two mapping functions rely
    // on this order.
    for (int i = 1; i <= 16; ++i)
        type_->addItem(Tr("sensor alarm") + QString::number(i));
    type_->addItems({Tr("video mobile"), Tr("video loss"), Tr("all type")});
    grid->addWidget(new QLabel(Tr("alarm type"), c), 2, 1);
    grid->addWidget(type_, 2, 2);
    targets_ = kv::MakePlanChannelList(c);
    targets_->setObjectName("ctl1172");
    targets_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->addWidget(targets_, 3, 0, 1, 4);
    auto* buttons = new QHBoxLayout;
    const std::pair<int, const char*> ids[] = {
        {1167, "add"}, {1118, "delete"}, {1119, "delete all"}, {1165, "save"}};
    // Paired with ids by position; the loop below connects button i to handler i.
    void (CContactRecordDialog::*const handlers[])() = {
        &CContactRecordDialog::OnAdd, &CContactRecordDialog::OnDelete, &CContactRecordDialog::OnDeleteAll,
        &CContactRecordDialog::OnSave};
    buttons->addStretch(1);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(Tr(ids[i].second), c);
        b->setObjectName(QString("ctl%1").arg(ids[i].first));
        connect(b, &QPushButton::clicked, this, handlers[i]);
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 4, 0, 1, 4);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(3, 1);
    connect(sources_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const kv::PlanRowTarget t = kv::PlanRowOf(item);
        ShowLinks(t.deviceId, t.channel);
    });
    ShowDefaults();
    kv::FillPlanChannelList(*sources_, hub_);
}

void CContactRecordDialog::ShowDefaults() {
    linkOn_->setChecked(false);
    seconds_->setText(QString::number(kDefaultSeconds));
    type_->setCurrentIndex(0);
}

// Clears the targets, then, under the store's mutex, adds a row for each rule of this source whose
// target device still exists. Each such rule also sets the check box, seconds and type, so with
// several rules the last one's settings stay shown. With none shown, the defaults return.
void CContactRecordDialog::ShowLinks(std::uint32_t deviceId, int channel) {
    targets_->clear();
    bool shown = false;
    auto& store = hub_.Plans().ContactRecords();
    std::lock_guard<std::mutex> l(store.Mutex());
    for (const auto& e : store.EntriesLocked()) {
        const _stDeviceContactRecordInfo& r = e.record;
        if (r.sourceDeviceId != deviceId || r.sourceChannel != static_cast<std::uint32_t>(channel)) continue;
        const CDevice::CallbackGuard target =
            hub_.Lookup().FindDeviceGuarded(static_cast<int>(r.targetDeviceId));
        if (!target) continue;  // a deleted device's links are not shown
        AppendTargetRow(*targets_, *target, static_cast<int>(r.targetChannel));
        linkOn_->setChecked(r.linkOn == 1);
        seconds_->setText(QString::number(r.recordSeconds));
        type_->setCurrentIndex(kv::AlarmTypeOfLinkTrigger(r.alarmType));
        shown = true;
    }
    if (!shown) ShowDefaults();
}

// Looks for each pair in the list already, which also drops a pair repeated within `targets`. A
// pair whose device can no longer be found is skipped.
void CContactRecordDialog::AddTargets(const std::vector<std::pair<int, int>>& targets) {
    for (const auto& [deviceId, channel] : targets) {
        bool listed = false;
        for (int i = 0; i < targets_->topLevelItemCount() && !listed; ++i)
            listed = TargetOf(targets_->topLevelItem(i)) == std::pair{deviceId, channel};
        const CDevice::CallbackGuard d = hub_.Lookup().FindDeviceGuarded(deviceId);
        if (!listed && d) AppendTargetRow(*targets_, *d, channel);
    }
}

void CContactRecordDialog::OnAdd() {
    CContactChanSelDialog dialog(hub_, this);
    // Nothing changes when the picker is cancelled.
    if (dialog.exec() == QDialog::Accepted) AddTargets(dialog.Checked());
}

void CContactRecordDialog::OnDelete() {
    // Deleting the selected items removes them from the list.
    qDeleteAll(targets_->selectedItems());
}

void CContactRecordDialog::OnDeleteAll() {
    targets_->clear();
}

void CContactRecordDialog::OnSave() {
    bool ok = false;
    // The trimmed text must parse as an unsigned integer. "abc", "-5" and an empty field are
    // refused, and 0 is accepted.
    const std::uint32_t seconds = seconds_->text().trimmed().toUInt(&ok);
    if (!ok) {
        kv::ShowNotice({"Please enter an integer.", "tips", kv::kNoticeExclamation}, this);
        return;
    }
    kv::PlanRowTarget source;
    if (!kv::SelectedPlanRow(*sources_, source)) {
        kv::ShowNotice({"please select alarm channel", "tips", kv::kNoticeExclamation}, this);
        return;
    }
    // One rule per listed target. An empty list still goes to the replace, which then removes
    // every rule of this source.
    std::vector<LinkEntry> rules;
    for (int i = 0; i < targets_->topLevelItemCount(); ++i) {
        const auto [deviceId, channel] = TargetOf(targets_->topLevelItem(i));
        _stDeviceContactRecordInfo r{};
        r.sourceDeviceId = source.deviceId;
        r.sourceChannel = static_cast<std::uint32_t>(source.channel);
        r.targetDeviceId = static_cast<std::uint32_t>(deviceId);
        r.targetChannel = static_cast<std::uint32_t>(channel);
        r.linkOn = linkOn_->isChecked() ? 1 : 0;
        r.recordSeconds = seconds;
        r.alarmType = static_cast<std::uint32_t>(kv::LinkTriggerOfAlarmType(type_->currentIndex()));
        // A linked recording's writer gets no record type of its own, as when the rules load.
        const PlanWriterFactory make = kv::PlanWriterFor(hub_, r.targetDeviceId, channel, 0);
        // An empty factory gives the rule a null writer.
        rules.push_back({r, make ? make() : nullptr});
    }
    // A plain reference for the callback to capture.
    COrvikHub& hub = hub_;
    // A linked recording stopped here loses its mark on the grid and its device flag.
    auto removed = ReplaceSourceLinks(
        hub_.Plans().ContactRecords(), source.deviceId, static_cast<std::uint32_t>(source.channel),
        std::move(rules), [&hub](std::uint32_t deviceId, std::uint32_t channel) {
            const CDevice::CallbackGuard d = hub.Lookup().FindDeviceGuarded(static_cast<int>(deviceId));
            // A device gone since the rule was made has no mark or flag left to clear.
            if (!d) return;
            const int window = hub.Lookup().ChannelWindow(d.get(), static_cast<int>(channel));
            // A negative window means the channel is not shown in any grid window, so only the
            // device flag is cleared.
            if (window >= 0)
                hub.PostToView([window](IHubView& v) { v.SetRecordMark(window, RECORD_MARK_ALARM, false); });
            d->Stored().SetAlarmRecording(static_cast<int>(channel), 0);
        });
    // The rules taken out by the replace are handed back to the hub's plans, after the callback
    // has run for them.
    hub_.Plans().FreeLinkEntries(std::move(removed));
    // The notice reports only the file write. The rules in memory were already replaced above,
    // even when the write fails.
    kv::ShowNotice({hub_.Plans().SaveContactRecords() ? "save success" : "updated fialure", "tips"}, this);
}
