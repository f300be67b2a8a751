#pragma once
// A device for the page pictures: it answers every block with the simulator's defaults for a
// 4-channel recorder and takes every write. Told to stall, it answers a write no, as the
// library does when its wait ends, and holds every call after it until it wakes (bounded).
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>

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
        std::unique_lock l(m_);
        woken_.wait_for(l, std::chrono::seconds(10), [this] { return !stalled_; });
        const auto written = written_.find({type, arg});
        const std::string b = written != written_.end()
                                  ? written->second
                                  : kv::sim::DefaultParamBlock(static_cast<std::uint16_t>(type),
                                                               static_cast<std::uint16_t>(arg), cfg_);
        if (b.size() != block.size()) return false;
        std::memcpy(block.data(), b.data(), b.size());
        return true;
    }
    bool SetParam(int arg, int type, std::span<const std::uint8_t> block) override {
        std::unique_lock l(m_);
        woken_.wait_for(l, std::chrono::seconds(10), [this] { return !stalled_; });
        written_[{type, arg}] = std::string(reinterpret_cast<const char*>(block.data()), block.size());
        stalled_ = stallNext_;
        stallNext_ = false;
        return !stalled_;
    }
    // The next write is carried out without an answer and the device stalls after it.
    void StallAfterNextWrite() {
        std::lock_guard l(m_);
        stallNext_ = true;
    }
    void Wake() {
        {
            std::lock_guard l(m_);
            stalled_ = false;
        }
        woken_.notify_all();
    }

private:
    kv::sim::DeviceConfig cfg_;
    std::mutex m_;
    std::condition_variable woken_;
    bool stalled_ = false;
    bool stallNext_ = false;
    std::map<std::pair<int, int>, std::string> written_;  // by type and argument
};

}  // namespace kvtools
