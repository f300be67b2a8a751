/*
 * Adapts a listed device to the parameter bridge by holding only the lookup and the id. Every call
 * therefore finds the device again and fails once it is no longer listed. Reads and writes go
 * through the device's parameter-block interface, and only families with the block capability are
 * asked.
 */
#include "deviceconfig/ListedParamDevice.h"

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"

namespace kv::cfg {
namespace {

// Null for families without kCapParamBlocks, so their calls return false instead of reaching the
// interface.
IRemoteParams* BlockParams(CDevice& d) {
    return FamilyHas(d.GetDeviceType(), kCapParamBlocks) ? d.As<IRemoteParams>() : nullptr;
}

class ListedDevice : public IParamDevice {
public:
    ListedDevice(IDeviceLookup& devices, int id) : devices_(devices), id_(id) {}
    // A family without parameter blocks may answer a write with success although nothing was
    // sent: it is never asked.
    bool GetParam(int arg, int type, std::span<std::uint8_t> block) override {
        // A nonzero answer from the device counts as success; a device not found or without blocks
        // gives false.
        const CDevice::CallbackGuard d = devices_.FindDeviceGuarded(id_);
        IRemoteParams* remote = d ? BlockParams(*d) : nullptr;
        return remote && remote->GetParam(arg, type, block.data()) != 0;
    }
    bool SetParam(int arg, int type, std::span<const std::uint8_t> block) override {
        const CDevice::CallbackGuard d = devices_.FindDeviceGuarded(id_);
        IRemoteParams* remote = d ? BlockParams(*d) : nullptr;
        return remote && remote->SetParam(arg, type, block.data()) != 0;
    }
    void SetSoftVersion(const std::string& text) override {
        if (const CDevice::CallbackGuard d = devices_.FindDeviceGuarded(id_)) d->SetSoftVersion(text.c_str());
    }

private:
    IDeviceLookup& devices_;
    const int id_;
};

}  // namespace

std::shared_ptr<IParamDevice> ListedParamDevice(IDeviceLookup& devices, int deviceId) {
    return std::make_shared<ListedDevice>(devices, deviceId);
}

}  // namespace kv::cfg
