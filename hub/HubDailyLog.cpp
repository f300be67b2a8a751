/*
 * Turns hub events into day-file entries through CDailyLog. Device entries take their name and
 * address from the device's stored data, and login entries take the operator name from the
 * callback given at construction.
 */
#include "hub/HubDailyLog.h"

#include <utility>

#include "device/CDevice.h"
#include "device/CDeviceList.h"

HubDailyLog::HubDailyLog(std::string programFolder, kv::Clock& clock, CDeviceList& devices,
                         std::function<std::string()> userName)
    : log_(std::move(programFolder), clock), devices_(devices), userName_(std::move(userName)) {}

void HubDailyLog::WriteAlarmLog(int deviceId, const AlarmInfo& alarm) {
    // The guarded lookup keeps the device from being freed while its name and address are read. An
    // id that is no longer listed writes nothing.
    CDevice::CallbackGuard device = devices_.FindDeviceGuarded(deviceId);
    if (!device) return;
    log_.WriteAlarm(device->Stored().GetName(), device->Stored().GetAddress(), alarm.channel, alarm.kind);
}

void HubDailyLog::WriteLoginLog(int loginFlag, int kind) {
    // An empty name callback writes an empty operator name.
    log_.WriteLogin(userName_ ? userName_() : std::string(), static_cast<std::uint8_t>(loginFlag),
                    static_cast<std::uint8_t>(kind));
}

void HubDailyLog::WriteLinkLog(int, int channel, CDevice* device, int connected) {
    if (!device) return;
    log_.WriteLink(device->Stored().GetName(), device->Stored().GetAddress(),
                   static_cast<std::uint8_t>(channel), connected);
}
