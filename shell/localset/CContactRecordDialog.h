#pragma once
// The linkage record page of the local settings: an alarm of the source channel (chosen in the
// channel list) records the target channels (chosen in a tree of devices and channels) for a
// number of seconds. "save" replaces every rule of the source with the listed targets.
#include <cstdint>
#include <utility>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QIcon>

#include "uikit/CDialog_Ex.h"

class COrvikHub;
class CListCtrlCl;
struct _stTreeNodeInfo;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {
// The alarm-type list's entry and the rule's trigger (1 video loss, 2 sensor, 3 motion, 4 any).
int LinkTriggerOfAlarmType(int index);
int AlarmTypeOfLinkTrigger(std::uint32_t trigger);
}  // namespace kv

// The target choice: the device tree's areas, devices and channels with the pictures of their
// states, check boxes that pass to everything below them.
class CContactChanSelDialog : public QDialog {
    Q_OBJECT
public:
    // The pictures of the device trees' image list (bitmap 132), by state.
    enum StateImages { kPlayingImage = 0, kClosedImage = 1, kAreaImage = 2, kOnlineImage = 4, kOfflineImage = 5 };
    // Which picture an item carries.
    static constexpr int kImageRole = Qt::UserRole + 3;

    explicit CContactChanSelDialog(COrvikHub& hub, QWidget* parent = nullptr);
    // The checked channels as (device id, channel), in the tree's order (depth first).
    std::vector<std::pair<int, int>> Checked() const;
    QTreeWidget* Tree() const { return tree_; }
    // The picture of a node's state: area; device on line or not; channel playing or not.
    static int StateImage(const _stTreeNodeInfo& node);

private:
    static constexpr int kImageWidth = 18, kImageHeight = 16;
    static constexpr int kOnline = 4;  // the device status "on line"
    static inline const QColor kImageMask{205, 205, 207};
    static QIcon StateIcon(int image);
    void AddNodes(QTreeWidgetItem* parent, const _stTreeNodeInfo* node);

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
