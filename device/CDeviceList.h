#pragma once
// The registry of every device of the program, keyed by device id. The list alone deletes
// devices, after shutting each one down outside its lock.
#include <map>
#include <memory>

#include "device/CDevice.h"
#include "device/CMyLock.h"
#include "device/IDeviceLookup.h"

class CDeviceList : public kv::IDeviceLookup {
public:
    CDeviceList() = default;
    // Shuts down and deletes whatever is still listed (the hub empties the list first, before
    // the vendor libraries go away).
    ~CDeviceList() override;
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;

    int GetCount();
    // 0 for a null device. Lists the device under its id and takes it from the caller; when a
    // device with that id is already listed, the list is unchanged and the new device stays
    // with the caller (device is left non-null). Returns 1 in both cases.
    int AddDevice(std::unique_ptr<CDevice>& device);
    CDevice* FindDevice(int id);
    // Finds a device and holds it for the length of a callback: the guard keeps a concurrent
    // removal from shutting it down until the guard is released. Empty when not listed.
    CDevice::CallbackGuard FindDeviceGuarded(int id) override;
    // Position in id order, stable while the list is unchanged; null out of range.
    CDevice* GetAt(int index);
    // The same, held like FindDeviceGuarded: for a walk on a thread other than the removers'.
    CDevice::CallbackGuard GetAtGuarded(int index);
    // First device whose device number equals the text exactly (case-sensitive), or null.
    CDevice* FindByDevNumId(const char* text);
    // The same, held like FindDeviceGuarded.
    CDevice::CallbackGuard FindByDevNumIdGuarded(const char* text) override;
    // Holds a device known only by a pointer that may be stale (a grid window's): held when it
    // is still listed, empty otherwise. The pointer itself is never followed.
    CDevice::CallbackGuard GuardListed(const CDevice* device) override;
    void ForEachDevice(const std::function<void(CDevice&)>& visit) override;
    // Takes the listed device with this device's id out and shuts it down: callbacks quiesced
    // and cleared, StopTalk, StopRealPlay(0), Logout(1), delete. 0 for null or an unlisted id.
    // The caller must know the device is alive: another thread that may remove devices too
    // should remove by id instead.
    int RemoveDevice(CDevice* device);
    // The same by id: safe from any thread, whatever other threads removed meanwhile.
    int RemoveDeviceById(int id);
    int RemoveAll();
    // Takes the device with this id out without shutting it down, for a caller that must first
    // let go of a lock a holder of the device may be waiting for; null for an unlisted id.
    std::unique_ptr<CDevice> TakeDeviceById(int id);
    // The shut-down of RemoveDevice for a taken device.
    static void ShutDown(std::unique_ptr<CDevice> device);

private:
    CMyLock lock_;
    std::map<int, std::unique_ptr<CDevice>> devices_;
};
