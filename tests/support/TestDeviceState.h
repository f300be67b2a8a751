#pragma once
// A device-state lock for tests that stand in for the hub: work runs under a plain mutex the
// test can still try (to show that nobody holds it).
#include <functional>
#include <mutex>

#include "hub/DeviceState.h"

namespace kvtest {

class TestDeviceState : public kv::IDeviceState {
public:
    std::mutex mutex;

protected:
    void RunWithDeviceState(const std::function<void()>& work) override {
        std::lock_guard<std::mutex> l(mutex);
        work();
    }
};

}  // namespace kvtest
