#pragma once
// Makes the right CDevice for a vendor type code. Each family registers itself once (its
// device constructor, its library constructor and what it can do); the rest of the program asks
// the table, never "is this type 6".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CAVLibrary.h"
#include "device/CDevice.h"

class CDlgPlayRemoteTime;

namespace kv {

// What a family offers beyond the operations every family has.
enum DeviceCapability : std::uint32_t {
    kCapStoresRecord = 1u << 0,     // writes a "device.dat" entry
    kCapParamBlocks = 1u << 1,      // carries parameter blocks to the device (GetParam/SetParam)
    kCapFirmwareUpdate = 1u << 2,   // UpdateRequest / UpdateFile reach the device
    kCapLanSearch = 1u << 3,        // its library searches the LAN
    kCapDigitalZoom = 1u << 4,      // SetSrcRect works
    kCapTalk = 1u << 5,             // two-way audio
    kCapRemotePlayback = 1u << 6,   // recordings on the device play back by time (it has an engine)
    kCapReportsMessages = 1u << 7,  // sends device messages (connection, video, alarms)
    kCapDeviceControl = 1u << 8,    // reboot, factory reset, alarm outputs, remote recording
    // Hands its stream packets to the data callback: only such channels have a pre-record ring
    // and can be recorded by the program.
    kCapStreamPackets = 1u << 9,
    // Its adapter and library restore a lost link and its streams by themselves; a stream that
    // stalls while the link stays open is restarted for it.
    kCapRestoresStreams = 1u << 10,
    // ChangeWindow moves a running stream to another window; others stop and start it there.
    kCapMovesStreams = 1u << 11,
    // A running channel takes the other stream kind only when it is stopped and started again.
    kCapRestartsForStreamKind = 1u << 12,
    // Every main/sub command restarts the channel, and the device tree marks it open again.
    kCapStreamCommandRestarts = 1u << 13,
    // GetSrcRect reports the whole picture, so the live view tracks its zoom rectangle itself.
    kCapWholePictureRect = 1u << 14,
    // Keeps its main stream running without a window beside a shown sub stream (on the LAN).
    kCapHiddenMainStream = 1u << 15,
    // Brings its own device number at login; the others get one made from their device id.
    kCapOwnDeviceNumber = 1u << 16,
    // Reached through the platform server: its platform number, not its address, names it.
    kCapPlatformRelayed = 1u << 17,
    // Its channels open the front settings pages from the device tree.
    kCapFrontSettings = 1u << 18,
    // From software version 60 on, its front settings are its own web page.
    kCapWebPage = 1u << 19,
    // Its remote configuration is the web-configuration control of the top tool bar.
    kCapWebConfigControl = 1u << 20,
    // Its LAN search posts text records to a notify window instead of calling back.
    kCapTextSearchRecords = 1u << 21,
};

struct DeviceFamily {
    int typeCode = 0;
    std::string name;
    std::function<std::unique_ptr<CDevice>()> createDevice;
    std::function<std::unique_ptr<CAVLibrary>()> createLibrary;  // empty: no library object
    // The remote playback engine of the family's devices; empty: the family has none. Made
    // through kv::CreateRemotePlay (device/remoteplay/RemotePlayFactory.h).
    std::function<std::unique_ptr<CDlgPlayRemoteTime>()> createRemotePlay;
    std::uint32_t capabilities = 0;

    bool Has(DeviceCapability cap) const { return (capabilities & cap) != 0; }
};

class DeviceFactory {
public:
    // The vendor type codes a family may register under.
    static bool IsFamilyTypeCode(int typeCode);

    // False for a code outside the family codes, a family without a device constructor, a
    // family that claims remote playback without an engine constructor, or a code already
    // registered (the first registration stays). An engine constructor sets kCapRemotePlayback.
    bool Register(DeviceFamily family);
    // A new device of the registered family, its type code set; null for an unknown or
    // unregistered code, or when the family's constructor yields a device of another type.
    std::unique_ptr<CDevice> CreateDevice(int typeCode) const;
    std::unique_ptr<CAVLibrary> CreateLibrary(int typeCode) const;
    const DeviceFamily* Find(int typeCode) const;
    bool Has(int typeCode, DeviceCapability cap) const;
    std::vector<int> RegisteredTypes() const;

    // The program's own table, filled by the families at start-up.
    static DeviceFactory& Instance();

private:
    mutable std::mutex mutex_;
    std::map<int, DeviceFamily> families_;
};

// Whether the family of `typeCode` in the program's table has `cap`; false for a code no
// family registered.
bool FamilyHas(int typeCode, DeviceCapability cap);

}  // namespace kv
