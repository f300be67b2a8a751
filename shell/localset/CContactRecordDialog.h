#pragma once
// The linkage record page of the local settings: an alarm of the source channel (chosen in the
// channel list) records the target channels (chosen in a tree of devices and channels) for a
// number of seconds. "save" replaces every rule of the source with the listed targets.
#include <cstdint>
#include <utility>
#include <vector>

#include <QDialog>

#include "uikit/CDialog_Ex.h"

class COrvikHub;
class CListCtrlCl;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeWidget;

namespace kv {
// The alarm-type list's entry and the rule's trigger (1 video loss, 2 sensor, 3 motion, 4 any).
int LinkTriggerOfAlarmType(int index);
int AlarmTypeOfLinkTrigger(std::uint32_t trigger);
}  // namespace kv

// The target choice: every device with its channels, check boxes that pass to the children.
class CContactChanSelDialog : public QDialog {
    Q_OBJECT
public:
    explicit CContactChanSelDialog(COrvikHub& hub, QWidget* parent = nullptr);
    // The checked channels as (device id, channel), devices in list order.
    std::vector<std::pair<int, int>> Checked() const;
    QTreeWidget* Tree() const { return tree_; }

private:
    QTreeWidget* tree_;
};

class CContactRecordDialog : public CDialog_Ex {
    Q_OBJECT
public:
    explicit CContactRecordDialog(COrvikHub& hub, QWidget* parent = nullptr);

    void ShowLinks(std::uint32_t deviceId, int channel);
    // Lists the channels not listed yet.
    void AddTargets(const std::vector<std::pair<int, int>>& targets);
    void OnAdd();
    void OnDelete();
    void OnDeleteAll();
    void OnSave();

    CListCtrlCl* SourceList() const { return sources_; }
    CListCtrlCl* TargetList() const { return targets_; }
    QCheckBox* LinkCheck() const { return linkOn_; }
    QLineEdit* SecondsEdit() const { return seconds_; }
    QComboBox* AlarmTypeCombo() const { return type_; }

private:
    void ShowDefaults();

    COrvikHub& hub_;
    CListCtrlCl* sources_;
    CListCtrlCl* targets_;
    QCheckBox* linkOn_;
    QLineEdit* seconds_;
    QComboBox* type_;
};
