#pragma once
// The timer recording and timer capture pages of the local settings: a list of every channel of
// every device, the channel's weekly plan (an every-day row and Sunday to Saturday), the plan's
// switch and, for capture, the interval and count limit. "save" puts the selected channel's
// plan into its store and writes the store's file; "apply to all devices" puts it into every
// channel's entry.
#include <cstdint>
#include <optional>

#include "uikit/CDialog_Ex.h"

class COrvikHub;
class CListCtrlCl;
class QCheckBox;
class QLineEdit;
class QPushButton;
namespace uikit {
class DayScheduleEditor;
}

class CTimerPlanPage : public CDialog_Ex {
    Q_OBJECT
public:
    enum class Kind { kRecording, kCapture };

    CTimerPlanPage(Kind kind, COrvikHub& hub, QWidget* parent = nullptr);

    // One row per channel of every listed device, in the device list's order.
    void FillChannelList();
    // The channel's stored plan, or the empty plan's defaults.
    void ShowPlan(int deviceId, int channel);
    void OnSave();
    void OnApplyToAll();

    CListCtrlCl* ChannelList() const { return list_; }
    QCheckBox* PlanSwitch() const { return planOn_; }
    uikit::DayScheduleEditor* Schedule() const { return schedule_; }
    QLineEdit* IntervalEdit() const { return interval_; }
    QCheckBox* LimitSwitch() const { return limitOn_; }
    QLineEdit* CountEdit() const { return count_; }

    // A capture page's numbers, or nothing once the operator was told which one is out of range.
    struct CaptureNumbers {
        std::uint32_t interval = 3, count = 1;
    };

private:
    std::optional<CaptureNumbers> ReadCaptureNumbers();
    void ShowDefaults();
    void Tell(const char* text, const char* caption);
    template <class Record>
    Record PlanFromControls(std::uint32_t deviceId, int channel, const CaptureNumbers& numbers) const;
    void Store(std::uint32_t deviceId, int channel, const CaptureNumbers& numbers);

    Kind kind_;
    COrvikHub& hub_;
    CListCtrlCl* list_;
    QCheckBox* planOn_;
    uikit::DayScheduleEditor* schedule_;
    QLineEdit* interval_ = nullptr;
    QCheckBox* limitOn_ = nullptr;
    QLineEdit* count_ = nullptr;
};
