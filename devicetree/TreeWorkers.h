#pragma once
// The device tree page's worker threads: the area open worker (every channel of every
// logged-in device below an area), the area close worker, and the delete worker that removes a
// branch of the tree with its devices.
//
// They coordinate through one state instead of a shared stop flag and event: each area worker
// has its own stop switch; the close worker stops a running open worker and waits for it (at
// most 5 s); a delete, of an area or a single device, stops both area workers and waits for
// them before any device goes away, and no area worker starts while a delete runs. The delete
// worker takes the device-event lock only after the workers and the connection thread have let
// go of every device, so none of them can be waiting for that lock while holding a device.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/WorkerThread.h"

class CDevice;
class CDeviceTree;
struct _stTreeNodeInfo;

namespace kv {

class IDeviceTreeHost;

// A device below an area as the area workers walk it: the device and how many channel nodes
// it has (its channels are walked in step with them).
struct AreaDevice {
    CDevice* device = nullptr;
    int channelNodes = 0;
};

// The devices below the area node, depth first (devices whose first child is a channel node).
std::vector<AreaDevice> CollectAreaDevices(CDeviceTree& tree, const _stTreeNodeInfo* area);

class TreeWorkers {
public:
    static constexpr std::chrono::milliseconds kCloseWaitsForOpen{5000};
    static constexpr std::chrono::milliseconds kShutdownWait{4000};

    explicit TreeWorkers(IDeviceTreeHost& host);
    // Waits for the workers (WaitWorkers).
    ~TreeWorkers();
    TreeWorkers(const TreeWorkers&) = delete;
    TreeWorkers& operator=(const TreeWorkers&) = delete;

    // False when ignored: the same worker runs already, or a delete runs.
    bool StartOpen(std::vector<AreaDevice> devices, int stream);
    bool StartClose(std::vector<AreaDevice> devices);
    // Starts a delete worker for the node (the caller checked the right and took the node's
    // items off the screen). `done` runs on the worker when the branch is gone.
    void StartDelete(_stTreeNodeInfo* node, std::function<void()> done = {});

    bool OpenRunning() const;
    bool CloseRunning() const;
    int DeletesRunning() const;
    // The stream kind of the last open command (0 main, 1 sub).
    int LastStream() const { return lastStream_.load(); }
    void SetLastStream(int stream) { lastStream_.store(stream); }

    // Shut-down: asks every worker to stop and waits up to 4 s; false when one did not end
    // (it is left running and nothing it may touch may be freed).
    bool WaitWorkers(std::chrono::milliseconds limit = kShutdownWait);

private:
    struct State;
    // The bodies hold the host and the shared state, never the workers object: a worker left
    // running at shut-down touches nothing the owner frees with it.
    static void OpenBody(IDeviceTreeHost& host, State& s, std::vector<AreaDevice> devices, int stream);
    static void CloseBody(IDeviceTreeHost& host, State& s, std::vector<AreaDevice> devices);
    static void DeleteBody(IDeviceTreeHost& host, State& s, _stTreeNodeInfo* node,
                           const std::function<void()>& done);
    void Reap();

    IDeviceTreeHost& host_;
    std::shared_ptr<State> state_;
    std::atomic<int> lastStream_{0};
    WorkerThread open_{"tree-open"};
    WorkerThread close_{"tree-close"};
    std::vector<std::unique_ptr<WorkerThread>> deletes_;
};

}  // namespace kv
