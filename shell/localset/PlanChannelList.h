#pragma once
// What the plan pages of the local settings share: the list of every channel of every device
// (name, IP, channel number, remark), the device and channel of a row, and the writer a new
// recording plan entry gets.
#include <cstdint>
#include <string>

#include "hub/stores/PlanEdits.h"

class COrvikHub;
class CListCtrlCl;
class QTreeWidgetItem;
class QWidget;

namespace kv {

struct PlanRowTarget {
    std::uint32_t deviceId = 0;
    int channel = 0;
};

CListCtrlCl* MakePlanChannelList(QWidget* parent);
// One row per channel of every listed device, in the device list's order ("channel<n>", n from 1).
void FillPlanChannelList(CListCtrlCl& list, COrvikHub& hub);
PlanRowTarget PlanRowOf(const QTreeWidgetItem* item);
// The selected row's device and channel; false without a selected row.
bool SelectedPlanRow(const CListCtrlCl& list, PlanRowTarget& target);

// Makes the channel's writer with `recordType` when the program records; empty otherwise.
PlanWriterFactory PlanWriterFor(COrvikHub& hub, std::uint32_t deviceId, int channel, int recordType);

}  // namespace kv
