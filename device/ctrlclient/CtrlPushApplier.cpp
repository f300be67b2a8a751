#include "device/ctrlclient/CtrlPushApplier.h"

#include "platform/Log.h"

namespace kv::ctrl {

// Walks the push's entries in record order. Media-server entries are written into the connection
// record, so a later one overwrites an earlier one. A device is added only when the list does not
// already hold its id. The tree is then rebuilt once, even when no entry applied.
PushOutcome ApplyDeviceListPush(const DeviceListPush& push, ICtrlClientOwner& owner) {
    PushOutcome out;
    CtrlServerConfig& config = owner.CtrlConfig();
    CDeviceList& list = owner.Devices();
    for (const PushEntry& entry : push.entries) {
        if (entry.kind == PushEntry::Kind::MediaServer) {
            config.mediaServerId = entry.id;
            config.SetMediaServerAddress(entry.mediaAddress.c_str());
            // A media-server entry that names no port keeps the record's current port.
            if (entry.mediaPort) config.mediaServerPort = *entry.mediaPort;
            ++out.mediaServers;
            continue;
        }
        // The parser passes only ids up to 0x7FFFFFFF, so the cast stays non-negative.
        const int id = static_cast<int>(entry.id);
        if (list.FindDevice(id)) {
            ++out.known;
            continue;
        }
        std::unique_ptr<CDevice> device = owner.NewServerDevice();
        if (!device) {
            ++out.refused;
            continue;
        }
        device->SetDeviceId(id);
        // AddDevice decides under the list's lock; a device listed meanwhile stays with us.
        list.AddDevice(device);
        // The outcome is read from the pointer after the call: a pointer still holding the device
        // counts as known, an emptied one as added.
        if (device)
            ++out.known;
        else
            ++out.added;
    }
    owner.RefreshDeviceTree();
    if (push.truncated || push.skippedRecords)
        LogLine("control server: device list of %u records: %zu skipped%s", push.announcedCount,
                push.skippedRecords, push.truncated ? ", body shorter than announced" : "");
    return out;
}

}  // namespace kv::ctrl
