#pragma once
// The alarm record and alarm capture pages of the local settings: per channel, whether motion
// detection and which of sixteen sensor inputs start a recording of a given length or take a
// picture. Only the checks an alarm can fire are usable (see kv::alarm::SensorCheckCanFire).
// "save" stores the selected channel's entry and writes the store's file; the record page also
// applies one entry to every channel.
#include <array>
#include <cstdint>

#include "uikit/CDialog_Ex.h"

class COrvikHub;
class CListCtrlCl;
class QCheckBox;
class QLineEdit;

class CAlarmPlanPage : public CDialog_Ex {
    Q_OBJECT
public:
    enum class Kind { kRecording, kCapture };
    static constexpr int kSensors = 16;
    static constexpr std::uint32_t kDefaultSeconds = 30;
    // Why sensors 2 to 16 are greyed (untranslated).
    static constexpr const char* kUnusableSensorText =
        "a device's alarm names only its own channel: sensor 1 is that channel's input";

    CAlarmPlanPage(Kind kind, COrvikHub& hub, QWidget* parent = nullptr);

    void ShowPlan(int deviceId, int channel);
    void OnSave();
    void OnApplyToAll();

    CListCtrlCl* ChannelList() const { return list_; }
    QCheckBox* MotionCheck() const { return motion_; }
    // Sensor 1 to 16.
    QCheckBox* SensorCheck(int sensor) const { return sensors_.at(sensor - 1); }
    QLineEdit* SecondsEdit() const { return seconds_; }

    // The mask of the ticked sensors: bit n-1 for sensor n.
    std::uint32_t SensorMask() const;

private:
    void ShowEntry(bool motion, std::uint32_t mask, std::uint32_t seconds);
    bool ReadSeconds(std::uint32_t& seconds);
    void Store(std::uint32_t deviceId, int channel, std::uint32_t seconds);

    Kind kind_;
    COrvikHub& hub_;
    CListCtrlCl* list_;
    QCheckBox* motion_;
    std::array<QCheckBox*, kSensors> sensors_{};
    QLineEdit* seconds_ = nullptr;
};
