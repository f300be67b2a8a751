#pragma once
// What the platform client needs of a platform-relayed device when the server pushes media for
// it: the device class implements this beside CDevice, and the client reaches it through its
// device list by device number.
#include <cstdint>

#include "device/pltserver/PltProtocol.h"

class PltRelayTarget {
public:
    virtual ~PltRelayTarget() = default;
    // Called on the client's receive thread; the message's spans are valid only during the call.
    virtual void OnRelayedMedia(std::uint16_t command, const kv::plt::MediaMessage& message) = 0;
    // The platform's number of the device, which relayed media and offline notices name.
    virtual const char* RelayDeviceNumber() const = 0;
};
