#pragma once
// The hub's daily log entries: alarms of listed devices, the current operator's logins and
// logouts, and device connects and disconnects, each looked up and written to the day file
// (CDailyLog). The device threads, the tree's delete, the alarm reaction and the program's
// login write through this; it holds no lock of the hub while the disk is written.
#include <cstdint>
#include <functional>
#include <string>

#include "alarm/CDailyLog.h"
#include "platform/Clock.h"
#include "wire/AlarmInfo.h"

class CDevice;
class CDeviceList;

class HubDailyLog {
public:
    // `userName` names the current operator (called for each login entry).
    HubDailyLog(std::string programFolder, kv::Clock& clock, CDeviceList& devices,
                std::function<std::string()> userName);

    // An alarm of a listed device (nothing for an unknown id).
    void WriteAlarmLog(int deviceId, const AlarmInfo& alarm);
    // A login (flag 1) or logout (flag 0) of the current user.
    void WriteLoginLog(int loginFlag, int kind = LOG_KIND_LOGIN);
    // A connect (1) or disconnect entry of the device (nothing for none).
    void WriteLinkLog(int deviceId, int channel, CDevice* device, int connected);
    // The day file the entries of that moment go to.
    std::string DayFilePath(std::int64_t utcSeconds) const { return log_.DayFilePath(utcSeconds); }

private:
    CDailyLog log_;
    CDeviceList& devices_;
    std::function<std::string()> userName_;
};
