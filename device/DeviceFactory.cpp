/*
 * Keeps the table of device families keyed by vendor type code and builds devices and libraries
 * through each family's constructors. Every lookup goes through Find under the mutex. The pointer
 * Find returns stays valid after the lock is released, because std::map never moves its nodes and
 * no method here removes a family.
 */
#include "device/DeviceFactory.h"

#include "platform/Log.h"

namespace kv {

bool DeviceFactory::IsFamilyTypeCode(int typeCode) {
    switch (typeCode) {
        case DEVICE_TYPE_KLY:
        case DEVICE_TYPE_LANGCHI:
        case DEVICE_TYPE_I8:
        case DEVICE_TYPE_KLYPLT:
        case DEVICE_TYPE_XIONGMAI:
        case DEVICE_TYPE_HIK:
        case DEVICE_TYPE_QV:
        case DEVICE_TYPE_JS:
            return true;
        default:
            return false;
    }
}

bool DeviceFactory::Register(DeviceFamily family) {
    // The capability is set before the checks, so a family with an engine always advertises
    // playback. The check below then only rejects a claim of playback without an engine.
    if (family.createRemotePlay) family.capabilities |= kCapRemotePlayback;
    if (!IsFamilyTypeCode(family.typeCode) || !family.createDevice ||
        (family.Has(kCapRemotePlayback) && !family.createRemotePlay)) {
        LogLine("device factory: refused family %d", family.typeCode);
        return false;
    }
    std::lock_guard lock(mutex_);
    const int code = family.typeCode;
    // The second member returned by emplace reports whether the code was new; a duplicate leaves
    // the stored family untouched.
    return families_.emplace(code, std::move(family)).second;
}

const DeviceFamily* DeviceFactory::Find(int typeCode) const {
    std::lock_guard lock(mutex_);
    auto it = families_.find(typeCode);
    return it == families_.end() ? nullptr : &it->second;
}

std::unique_ptr<CDevice> DeviceFactory::CreateDevice(int typeCode) const {
    const DeviceFamily* family = Find(typeCode);
    if (!family) return nullptr;
    std::unique_ptr<CDevice> device = family->createDevice();
    // A null device from the family's constructor is passed through as null; only a device that
    // reports another type code is refused.
    if (device && device->GetDeviceType() != typeCode) {
        LogLine("device factory: family %d made a device of type %d", typeCode, device->GetDeviceType());
        return nullptr;
    }
    return device;
}

std::unique_ptr<CAVLibrary> DeviceFactory::CreateLibrary(int typeCode) const {
    const DeviceFamily* family = Find(typeCode);
    if (!family || !family->createLibrary) return nullptr;
    return family->createLibrary();
}

bool DeviceFactory::Has(int typeCode, DeviceCapability cap) const {
    const DeviceFamily* family = Find(typeCode);
    return family && family->Has(cap);
}

std::vector<int> DeviceFactory::RegisteredTypes() const {
    std::lock_guard lock(mutex_);
    std::vector<int> codes;
    for (const auto& [code, family] : families_)
        codes.push_back(code);
    return codes;
}

DeviceFactory& DeviceFactory::Instance() {
    static DeviceFactory factory;
    return factory;
}

bool FamilyHas(int typeCode, DeviceCapability cap) {
    return DeviceFactory::Instance().Has(typeCode, cap);
}

}  // namespace kv
