#pragma once
// The lock over the device state the hub's threads change (status, playing flags, stream kinds,
// versions). Nobody holds it but through WithDeviceState: the work runs under it and returns,
// so no scope can carry it across a device call, a wait or a file write by mistake, and no
// caller can keep it.
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace kv {

// The owner's side: the hub, and the test hosts that stand in for it.
class DeviceStateLock {
public:
    // Runs `work` with the lock held and returns what it returns.
    template <class Fn>
    auto WithDeviceState(Fn&& work) -> std::invoke_result_t<Fn&> {
        std::lock_guard<std::mutex> l(mutex_);
        return work();
    }

private:
    std::mutex mutex_;
};

// What a consumer gets from its host: work runs under the host's device-state lock.
class IDeviceState {
public:
    // Runs `work` with the lock held and returns what it returns.
    template <class Fn>
    auto WithDeviceState(Fn&& work) -> std::invoke_result_t<Fn&> {
        using Result = std::invoke_result_t<Fn&>;
        if constexpr (std::is_void_v<Result>) {
            RunWithDeviceState([&] { work(); });
        } else {
            std::optional<Result> result;
            RunWithDeviceState([&] { result.emplace(work()); });
            return std::move(*result);
        }
    }

protected:
    virtual ~IDeviceState() = default;
    // Runs `work` with the device-state lock held.
    virtual void RunWithDeviceState(const std::function<void()>& work) = 0;
};

}  // namespace kv
