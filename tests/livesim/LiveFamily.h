#pragma once
// One live-video family as the simulator suite sees it: its devices in the world, how it
// behaves where the families differ (each a declared property, so that a scenario checks what
// the family does instead of skipping it), and the rig that makes its library holder and
// devices over the library stand-in and reads the library's counters.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "device/CAVLibrary.h"
#include "device/CDevice.h"
#include "device/DeviceFactory.h"
#include "media/SurfaceRegistry.h"
#include "sdk/sim/SimServer.h"
#include "sdk/simvendor/SimVendorSession.h"

namespace livesim {

class LiveRig {
public:
    virtual ~LiveRig() = default;
    // The family's library holder, started.
    virtual CAVLibrary& Library() = 0;
    // A device of the family for a device of the world, with the world's account and four
    // channels; not logged in.
    virtual std::unique_ptr<CDevice> NewDevice(const kv::sim::DeviceEndpoint& device, int id) = 0;
    // The starts of the library not yet released.
    virtual int LibraryStarts() const = 0;
    // What the library holds open for the devices: logins, or streams where it keeps no login.
    virtual int Held() const = 0;
    // Hands a found camera's changed network settings to the family's library holder; its answer.
    virtual int ChangeNetwork(const _stNetDeviceAddr& record) = 0;
    // The account the network change presents, for a family whose change needs one.
    virtual void SetChangeAccount(const std::string&, const std::string&) {}
    // The changes the search library accepted; nullopt where the stand-in counts none.
    virtual std::optional<int> ChangesAccepted() const { return std::nullopt; }
};

// How a device of the family comes back after its connection was lost.
enum class Repair {
    NextLogin,      // it reports the loss, gives the login back and waits for the next login
    ReopensItself,  // it reports the loss and reopens every playing channel by itself
};

struct LiveFamily {
    std::string name;  // in the test names
    std::uint32_t type = 0;
    // Its two devices in the world, their MAC addresses ending in these.
    std::string deviceA, deviceB;
    std::uint8_t macTailA = 0, macTailB = 0;
    // Each device's serial is its name followed by this.
    std::string serialSuffix;
    // The messages, in order, of a device playing channel 1 whose connection is lost: each
    // code with the channel its text names, empty for a message of the whole device.
    std::vector<std::pair<std::uint16_t, std::string>> lossMessages;
    Repair repair = Repair::NextLogin;
    // The library holds one stream per playing channel; false: one login per device.
    bool heldPerChannel = false;
    // A device keeps a login of its own for alarms besides what the library holds.
    bool alarmLogin = false;
    // How many rounds a LAN search reports each camera in before the test looks.
    int searchRounds = 1;
    // A found record carries the camera's MAC address, media port and identifier (its serial).
    bool recordHasMac = true;
    bool recordHasMediaPort = true;
    bool recordHasIdentifier = true;
    // The network change presents a configured account, so the built-in one fails at first;
    // false: it presents the values the camera reported in the search.
    bool changeNeedsAccount = false;
    // The change names the camera by its MAC text cut to 16 characters, which the suite's two
    // cameras share (they differ in the last digit only).
    bool changeCutsMac = false;

    std::function<std::unique_ptr<LiveRig>(kv::sim::SimServer&, const kv::sim::VendorSessionOptions&)>
        makeRig;
};

inline void PrintTo(const LiveFamily& family, std::ostream* os) {
    *os << family.name;
}

const std::vector<LiveFamily>& LiveFamilies();

// The family's entry of a family table for a hub whose devices the test makes itself.
kv::DeviceFamily HubFamilyEntry(const LiveFamily& family, std::uint32_t capabilities);

}  // namespace livesim
