/*
 * Builds and fills the channel list shared by the plan pages, and keeps each row's device id and
 * channel in the row's own data, so a click or a selection maps back to a plan entry without any
 * lookup by text. PlanWriterFor turns the hub's recorder factory into a per-channel factory that
 * also sets the record type on each writer it makes.
 */
#include "shell/localset/PlanChannelList.h"

#include <QTreeWidgetItem>

#include "device/CDevice.h"
#include "hub/COrvikHub.h"
#include "skinlib/CHeaderCtrlCl.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/ColumnFit.h"
#include "skinlib/WindowText.h"

namespace kv {
namespace {
// Role under which each row's first column keeps a two-element list: the device id as uint, then
// the zero-based channel.
constexpr int kTargetRole = Qt::UserRole + 1;
}

CListCtrlCl* MakePlanChannelList(QWidget* parent) {
    auto* list = new CListCtrlCl(parent);
    list->setObjectName("ctlChannelList");
    list->InsertColumn(0, "name", CListCtrlCl::LVCFMT_LEFT, 160);
    list->InsertColumn(1, "IP", CListCtrlCl::LVCFMT_LEFT, 100);
    list->InsertColumn(2, "channel number", CListCtrlCl::LVCFMT_LEFT, 60);
    list->InsertColumn(3, "remark", CListCtrlCl::LVCFMT_LEFT, 300);
    list->SetBkColor(QColor(0xCD, 0xCD, 0xCF));
    list->SetHeaderBKColor(205, 205, 207, 7);
    list->SetHeaderTextColor(Qt::black);
    list->SetTextColor(Qt::black);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The header centres a title wider than its column over the neighbours, which paint over
    // both its ends: 60 pixels left "nnel nun" of "channel number".
    FitColumnsToTitles(list, list->Header()->TitleFont());
    return list;
}

void FillPlanChannelList(CListCtrlCl& list, COrvikHub& hub) {
    // Old rows are removed first, so a refill does not duplicate them.
    list.clear();
    const QString channelWord = Tr("channel");
    hub.Lookup().ForEachDevice([&](CDevice& device) {
        CDevice* d = &device;
        // Channels are stored zero-based and shown from 1; for example, the third channel is
        // stored as 2 and shown as "channel3".
        for (int ch = 0; ch < d->Stored().GetChannelCount(); ++ch) {
            auto* item = new QTreeWidgetItem(
                &list, {QString::fromUtf8(d->Stored().GetName()), QString::fromUtf8(d->Stored().GetAddress()),
                        channelWord + QString::number(ch + 1), QString()});
            item->setData(0, kTargetRole, QVariantList{static_cast<uint>(d->GetDeviceId()), ch});
        }
    });
}

PlanRowTarget PlanRowOf(const QTreeWidgetItem* item) {
    const QVariantList v = item->data(0, kTargetRole).toList();
    // QVariantList::value returns a default for a missing element, so a row without target data
    // reads as device 0, channel 0.
    return {v.value(0).toUInt(), v.value(1).toInt()};
}

bool SelectedPlanRow(const CListCtrlCl& list, PlanRowTarget& target) {
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    if (selected.isEmpty()) return false;
    // Only the first selected row is used; the list is created in single-selection mode.
    target = PlanRowOf(selected.front());
    return true;
}

PlanWriterFactory PlanWriterFor(COrvikHub& hub, std::uint32_t deviceId, int channel, int recordType) {
    const RecorderFactory& recorders = hub.Profile().recorderFactory;
    // Without a recorder factory the result is empty, so plan entries get no writer.
    if (!recorders) return {};
    const CDevice::CallbackGuard d = hub.Lookup().FindDeviceGuarded(static_cast<int>(deviceId));
    // The address is read once, now, and captured by value; it is empty when the device is not
    // found. The recorder factory is captured by reference, so the hub's profile must outlive the
    // returned factory.
    const std::string address = d ? d->Stored().GetAddress() : "";
    return [&recorders, deviceId, channel, address, recordType]() -> std::unique_ptr<RecorderJob> {
        auto w = recorders(static_cast<int>(deviceId), channel, address);
        // The record type is set only when the recorder factory produced a writer.
        if (w) w->SetRecordType(recordType);
        return w;
    };
}

}  // namespace kv
