/*
 * Keeps every device as an owned pointer in a map keyed by device id, guarded by a re-entrant
 * lock. Lookups hand out either raw pointers or callback guards; guards are taken while the list
 * lock is held, so a device cannot be taken out between being found and being held. Removal takes
 * devices out under the lock and then runs ShutDown outside it. ShutDown ends by deleting the
 * device.
 */
#include "device/CDeviceList.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "device/CMyAutoLock.h"
#include "platform/Log.h"

CDeviceList::~CDeviceList() {
    // RemoveAll shuts down and deletes whatever the hub left listed.
    if (GetCount() > 0) kv::LogLine("device list: %d device(s) still listed at destruction", GetCount());
    RemoveAll();
}

int CDeviceList::GetCount() {
    CMyAutoLock lock(lock_);
    return static_cast<int>(devices_.size());
}

int CDeviceList::AddDevice(std::unique_ptr<CDevice>& device) {
    if (!device) return 0;
    CMyAutoLock lock(lock_);
    const int id = device->GetDeviceId();
    // On a duplicate id the device is not moved, so the caller still owns it, yet 1 is returned.
    if (devices_.find(id) == devices_.end()) devices_.emplace(id, std::move(device));
    return 1;
}

CDevice* CDeviceList::FindDevice(int id) {
    CMyAutoLock lock(lock_);
    auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : it->second.get();
}

CDevice::CallbackGuard CDeviceList::FindDeviceGuarded(int id) {
    CMyAutoLock lock(lock_);
    auto it = devices_.find(id);
    if (it == devices_.end()) return CDevice::CallbackGuard();
    // Taken under the list lock, so a concurrent TakeDeviceById cannot erase and shut the device
    // down in between; once quiescing has begun the guard comes back empty.
    return it->second->GuardCallback();
}

CDevice* CDeviceList::GetAt(int index) {
    CMyAutoLock lock(lock_);
    if (index < 0 || index >= static_cast<int>(devices_.size())) return nullptr;
    // Walks the map in id order, linear in index: ids {3, 7, 9} with index 1 give device 7.
    return std::next(devices_.begin(), index)->second.get();
}

CDevice::CallbackGuard CDeviceList::GetAtGuarded(int index) {
    CMyAutoLock lock(lock_);
    if (index < 0 || index >= static_cast<int>(devices_.size())) return CDevice::CallbackGuard();
    return std::next(devices_.begin(), index)->second->GuardCallback();
}

void CDeviceList::ForEachDevice(const std::function<void(CDevice&)>& visit) {
    std::vector<int> ids;
    {
        CMyAutoLock lock(lock_);
        ids.reserve(devices_.size());
        // Only ids are copied; a device removed before its visit yields an empty guard and is
        // skipped.
        for (const auto& entry : devices_)
            ids.push_back(entry.first);
    }
    // Visited outside the list's lock: a visit may call the device or remove another one.
    for (const int id : ids)
        if (const CDevice::CallbackGuard device = FindDeviceGuarded(id)) visit(*device);
}

CDevice* CDeviceList::FindByDevNumId(const char* text) {
    if (!text) return nullptr;
    CMyAutoLock lock(lock_);
    for (auto& [id, device] : devices_)
        if (device->DevNumIdCopy() == text) return device.get();
    return nullptr;
}

CDevice::CallbackGuard CDeviceList::FindByDevNumIdGuarded(const char* text) {
    if (!text) return CDevice::CallbackGuard();
    CMyAutoLock lock(lock_);
    for (auto& [id, device] : devices_)
        if (device->DevNumIdCopy() == text) return device->GuardCallback();
    return CDevice::CallbackGuard();
}

CDevice::CallbackGuard CDeviceList::GuardListed(const CDevice* device) {
    if (!device) return CDevice::CallbackGuard();
    CMyAutoLock lock(lock_);
    // Compares pointers only, so a stale pointer is never dereferenced.
    for (auto& [id, listed] : devices_)
        if (listed.get() == device) return listed->GuardCallback();
    return CDevice::CallbackGuard();
}

int CDeviceList::RemoveDevice(CDevice* device) {
    if (!device) return 0;
    // Dereferences the pointer to read its id, hence the need for it to be alive.
    return RemoveDeviceById(device->GetDeviceId());
}

std::unique_ptr<CDevice> CDeviceList::TakeDeviceById(int id) {
    CMyAutoLock lock(lock_);
    auto it = devices_.find(id);
    if (it == devices_.end()) return nullptr;
    std::unique_ptr<CDevice> taken = std::move(it->second);
    devices_.erase(it);
    return taken;
}

int CDeviceList::RemoveDeviceById(int id) {
    std::unique_ptr<CDevice> taken = TakeDeviceById(id);
    if (!taken) return 0;
    // Outside the lock: a vendor thread that looks the device up during a slow logout finds
    // nothing and is not held up.
    ShutDown(std::move(taken));
    return 1;
}

int CDeviceList::RemoveAll() {
    std::vector<std::unique_ptr<CDevice>> taken;
    {
        CMyAutoLock lock(lock_);
        for (auto& [id, device] : devices_)
            taken.push_back(std::move(device));
        // Every device is moved out first, so no shut-down runs while the list lock is held.
        devices_.clear();
    }
    for (auto& device : taken)
        ShutDown(std::move(device));
    return 1;
}

void CDeviceList::ShutDown(std::unique_ptr<CDevice> device) {
    // No vendor thread may still be inside a callback of the device once it goes away.
    device->QuiesceCallbacks();
    device->SetMessageCallback(nullptr, nullptr);
    device->SetDataCallback(nullptr, nullptr);
    if (auto* talk = device->As<kv::ITalk>()) talk->StopTalk();
    device->StopRealPlay(0);
    // The device is deleted when the parameter goes out of scope here.
    device->Logout(1);
}
