#pragma once
// A device for the page pictures: it answers every block with the simulator's defaults for a
// 4-channel recorder and takes every write.
#include <cstring>
#include <span>
#include <string>

#include "deviceconfig/ParamBridge.h"
#include "sdk/sim/SimParamBlocks.h"
#include "sdk/sim/SimWorld.h"

namespace kvtools {

class SampleParamDevice : public kv::cfg::IParamDevice {
public:
    SampleParamDevice() {
        cfg_.name = "sample";
        cfg_.channels = 4;
        cfg_.audioChannels = 2;
        cfg_.alarmInputs = 2;
        cfg_.model = "KDVR-V2.045";
    }
    bool GetParam(int arg, int type, std::span<std::uint8_t> block) override {
        const std::string b = kv::sim::DefaultParamBlock(static_cast<std::uint16_t>(type),
                                                         static_cast<std::uint16_t>(arg), cfg_);
        if (b.size() != block.size()) return false;
        std::memcpy(block.data(), b.data(), b.size());
        return true;
    }
    bool SetParam(int, int, std::span<const std::uint8_t>) override { return true; }

private:
    kv::sim::DeviceConfig cfg_;
};

}  // namespace kvtools
