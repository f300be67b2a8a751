#pragma once
// A maker's device of the in-process simulator, through the real device layer: the kit's
// options for loopback tests and a device set up for one of the simulator's endpoints.
#include <chrono>
#include <memory>

#include "device/kly/CKlyDevice.h"
#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "sdk/sim/SimServer.h"

namespace kvtest {

inline KlyKitOptions SimKlyKitOptions() {
    using namespace std::chrono_literals;
    KlyKitOptions options;
    options.timeouts.connect = 2000ms;
    options.timeouts.reply = 2000ms;
    options.audioOutput = "null";
    options.audioInput = "null";
    return options;
}

inline std::unique_ptr<CKlyDevice> SimKlyDevice(KlyDecodeKit& kit, const kv::sim::DeviceEndpoint& ep, int id,
                                                int channels) {
    auto device = std::make_unique<CKlyDevice>(kit);
    device->SetDeviceId(id);
    device->Stored().SetChannelCount(channels);
    device->Stored().SetAddress(ep.address.c_str());
    device->Stored().SetAddress2(ep.address.c_str());
    device->Stored().SetControlPort(ep.controlPort);
    device->Stored().SetMediaPort(ep.mediaPort);
    device->Stored().SetUserName("admin");
    device->Stored().SetPassword("1234");
    return device;
}

}  // namespace kvtest
