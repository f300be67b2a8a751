#pragma once
// What the add-device dialog does with devices its LAN search found, without widgets: a
// selected row fills the form, checked rows become new devices ("bulk add"), one row becomes a
// temporary device for the live preview, and found devices get new network settings one at a
// time or numbered upwards from one address.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devicetree/DeviceDefaults.h"
#include "devicetree/DeviceForm.h"
#include "wire/NetDeviceAddr.h"

class CDevice;
class CDeviceList;

namespace kv {

class DeviceFactory;

// A selected row: address, ports, channel count, the type and the credentials its type brings.
void ApplyFoundRecord(DeviceFormValues& form, const _stNetDeviceAddr& record, const std::string& ipText,
                      const DeviceDefaults& defaults);

// One new device per checked record, top to bottom (no limit on their number). Records of a
// type without a registered family are left out.
struct FoundRow {
    const _stNetDeviceAddr* record = nullptr;
    std::string ipText;
};
std::vector<std::unique_ptr<CDevice>> BuildFoundDevices(const std::vector<FoundRow>& checked,
                                                        const DeviceFormValues& form,
                                                        const DeviceDefaults& defaults,
                                                        const DeviceFactory& factory);

// Whether a found device is one of the listed ones: a listed device carries the record's device
// ID as its device number, or is registered at the record's address, the identity the bulk add
// goes by. Devices added by hand or read from a group file carry no number a search reports.
bool IsListedDevice(CDeviceList& devices, const _stNetDeviceAddr& record);

// The preview's id: 8888 unless a listed device has it, else the next free one above.
int PreviewDeviceId(CDeviceList& devices);
// The temporary device of "Open video"; null for types without a preview (QV, JS) or an
// unregistered family.
std::unique_ptr<CDevice> BuildPreviewDevice(const _stNetDeviceAddr& record, int deviceId,
                                            const DeviceDefaults& defaults, const DeviceFactory& factory);

// Sends a record's new network settings through its family's library; false when the family
// cannot change them or the device refused.
using NetworkChange = std::function<bool(const _stNetDeviceAddr& record)>;

// The single change: the copy with the new settings is sent; only when the device took them
// does the listed record take the copy. False when refused (the record unchanged).
bool ApplyNetworkChange(_stNetDeviceAddr& listed, const _stNetDeviceAddr& changed, const NetworkChange& send);
// The fields of the modify dialog written into a copy of the record (texts cut to their
// fields, not terminated when full).
struct NetworkFields {
    std::string ip, mask, gateway, mac;
    std::uint16_t port = 0, webPort = 0;
};
_stNetDeviceAddr WithNetworkFields(const _stNetDeviceAddr& record, const NetworkFields& fields);

// The batch change's addresses for `count` checked rows from `from` (blanks trimmed): the
// prefix up to the last dot, then n, n + 1, ... Nothing when the start is no usable address,
// `to` is negative, or the last number would pass 254 (no address past .254 is ever sent).
std::optional<std::vector<std::string>> BatchAddresses(const std::string& from, int to, int count);
// One checked row of the batch: the new address goes into a copy that is sent; the listed
// record takes it only when the device took it (a failed change leaves the listed address).
bool ApplyBatchAddress(_stNetDeviceAddr& listed, const std::string& address, const NetworkChange& send);

}  // namespace kv
