#include "devicetree/TreeWorkers.h"

#include <algorithm>
#include <functional>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "devicetree/ChannelActions.h"
#include "devicetree/IDeviceTreeHost.h"
#include "devicetree/TreeRules.h"
#include "hub/CDeviceTree.h"
#include "hub/CVideoWindowSlots.h"
#include "platform/Log.h"

namespace kv {

struct TreeWorkers::State {
    mutable std::mutex m;
    std::condition_variable cv;
    bool openRunning = false;
    bool closeRunning = false;
    int deletes = 0;  // delete workers running
    int holds = 0;    // deletes that keep the area workers out
    std::atomic<bool> openStop{false};
    std::atomic<bool> closeStop{false};
};

namespace {

void Collect(const _stTreeNodeInfo* node, std::vector<AreaDevice>& out) {
    for (const _stTreeNodeInfo* c = node->firstChild.get(); c; c = c->nextSibling.get()) {
        if (c->type == TREE_NODE_DEVICE) {
            if (c->device && c->firstChild && c->firstChild->type == TREE_NODE_CHANNEL)
                out.push_back({c->device, c->ChildCount()});
        } else if (c->type == TREE_NODE_AREA) {
            Collect(c, out);
        }
    }
}

}  // namespace

std::vector<AreaDevice> CollectAreaDevices(CDeviceTree& tree, const _stTreeNodeInfo* area) {
    std::vector<AreaDevice> out;
    std::lock_guard<std::recursive_mutex> l(tree.Mutex());
    if (area && tree.Contains(area)) Collect(area, out);
    return out;
}

TreeWorkers::TreeWorkers(IDeviceTreeHost& host) : host_(host), state_(std::make_shared<State>()) {}

TreeWorkers::~TreeWorkers() {
    WaitWorkers();
}

bool TreeWorkers::OpenRunning() const {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->openRunning;
}

bool TreeWorkers::CloseRunning() const {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->closeRunning;
}

int TreeWorkers::DeletesRunning() const {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->deletes;
}

void TreeWorkers::Reap() {
    // Threads that ended by themselves are joined here, on the starting thread (a worker that
    // cleared its flag has only its return left).
    bool openEnded, closeEnded, deletesEnded;
    {
        std::lock_guard<std::mutex> l(state_->m);
        openEnded = !state_->openRunning;
        closeEnded = !state_->closeRunning;
        deletesEnded = state_->deletes == 0;
    }
    if (openEnded) open_.Join();
    if (closeEnded) close_.Join();
    if (deletesEnded) {
        for (auto& t : deletes_)
            t->Join();
        deletes_.clear();
    }
}

bool TreeWorkers::StartOpen(std::vector<AreaDevice> devices, int stream) {
    Reap();
    std::lock_guard<std::mutex> l(state_->m);
    if (state_->openRunning || open_.Running() || state_->holds > 0) return false;
    lastStream_.store(stream);
    state_->openRunning = true;
    state_->openStop.store(false);
    open_.Start([&host = host_, s = state_, d = std::move(devices), stream](WorkerThread&) mutable {
        OpenBody(host, *s, std::move(d), stream);
    });
    return true;
}

bool TreeWorkers::StartClose(std::vector<AreaDevice> devices) {
    Reap();
    std::lock_guard<std::mutex> l(state_->m);
    if (state_->closeRunning || close_.Running() || state_->holds > 0) return false;
    state_->closeRunning = true;
    state_->closeStop.store(false);
    state_->openStop.store(true);  // a running open worker stops at its next channel
    close_.Start([&host = host_, s = state_, d = std::move(devices)](WorkerThread&) mutable {
        CloseBody(host, *s, std::move(d));
    });
    return true;
}

void TreeWorkers::StartDelete(_stTreeNodeInfo* node, std::function<void()> done) {
    Reap();
    std::lock_guard<std::mutex> l(state_->m);
    ++state_->deletes;
    // From now on no area worker starts, and running ones stop at their next channel.
    ++state_->holds;
    state_->openStop.store(true);
    state_->closeStop.store(true);
    auto worker = std::make_unique<WorkerThread>("tree-delete");
    worker->Start([&host = host_, s = state_, node, done = std::move(done)](WorkerThread&) {
        DeleteBody(host, *s, node, done);
    });
    deletes_.push_back(std::move(worker));
}

void TreeWorkers::OpenBody(IDeviceTreeHost& host, State& s, std::vector<AreaDevice> devices, int stream) {
    for (const AreaDevice& d : devices) {
        if (s.openStop.load()) break;
        if (!d.device->IsLoggedIn()) continue;
        const int count = std::min(d.device->Stored().GetChannelCount(), d.channelNodes);
        for (int ch = 0; ch < count && !s.openStop.load(); ++ch) {
            const int window = ChooseWindow(host.Windows(), d.device, ch, host.FindFreeWindow());
            if (window >= 0) OpenChannelInWindow(host, *d.device, ch, stream, window, OpenKind::AreaWorker);
        }
    }
    host.TrySaveGroupFile();
    {
        std::lock_guard<std::mutex> l(s.m);
        s.openRunning = false;
    }
    s.cv.notify_all();
}

void TreeWorkers::CloseBody(IDeviceTreeHost& host, State& s, std::vector<AreaDevice> devices) {
    {
        // The close starts after a running open worker ended, or after 5 s at the latest.
        std::unique_lock<std::mutex> l(s.m);
        s.cv.wait_for(l, kCloseWaitsForOpen, [&s] { return !s.openRunning; });
    }
    for (const AreaDevice& d : devices) {
        if (s.closeStop.load()) break;
        if (!d.device->IsLoggedIn()) continue;
        const int count = std::min(d.device->Stored().GetChannelCount(), d.channelNodes);
        for (int ch = 0; ch < count && !s.closeStop.load(); ++ch) {
            // Only channels a window shows are stopped.
            const int window = host.Windows().FindChannelWindow(d.device, ch);
            if (window < 0 || !d.device->Stored().IsChannelPlaying(ch)) continue;
            if (StopChannel(host, *d.device, ch)) EmptyWindow(host, window);
        }
    }
    host.TrySaveGroupFile();
    {
        std::lock_guard<std::mutex> l(s.m);
        s.closeRunning = false;
    }
    s.cv.notify_all();
}

void TreeWorkers::DeleteBody(IDeviceTreeHost& host, State& s, _stTreeNodeInfo* node,
                             const std::function<void()>& done) {
    {
        // Area workers may be using the devices about to go: they end first.
        std::unique_lock<std::mutex> l(s.m);
        s.cv.wait(l, [&s] { return !s.openRunning && !s.closeRunning; });
    }
    host.PauseConnectionAndWait();
    std::vector<std::unique_ptr<CDevice>> gone;
    {
        // No device message is applied while devices leave the tree and the list; their channels
        // are stopped after, since a stalled device may take seconds to answer.
        host.WithDeviceState([&] {
            if (CDeviceTree* tree = host.Tree())
                tree->DeleteSubtree(node, [&host, &gone](_stTreeNodeInfo& n) {
                    if (std::unique_ptr<CDevice> device = TakeDeletedNode(host, n))
                        gone.push_back(std::move(device));
                });
        });
    }
    // The shut-down waits for threads inside the devices' callbacks; one of them (the view's
    // record-mark timer, for instance) may hold a device while it waits for the device-event
    // lock, so that lock is free by now.
    for (std::unique_ptr<CDevice>& device : gone)
        ShutDownDeletedDevice(std::move(device));
    // The group file's writer takes the device-event lock after its own: it saves once that is
    // free again.
    host.TrySaveGroupFile();
    host.SetConnectionPaused(false);
    if (done) done();
    {
        std::lock_guard<std::mutex> l(s.m);
        --s.holds;
        --s.deletes;
    }
    s.cv.notify_all();
}

bool TreeWorkers::WaitWorkers(std::chrono::milliseconds limit) {
    State& s = *state_;
    bool ended = false;
    {
        std::unique_lock<std::mutex> l(s.m);
        s.openStop.store(true);
        s.closeStop.store(true);
        ended = s.cv.wait_for(l, limit, [&s] { return !s.openRunning && !s.closeRunning && s.deletes == 0; });
    }
    if (!ended)
        LogLine("device tree: a worker did not end within %lld ms; left running",
                static_cast<long long>(limit.count()));
    // Ended workers are joined (only their return is left); otherwise they are abandoned by
    // their WorkerThread (never killed): they hold the state they use, and the owner must not
    // free the host.
    const auto finish = [ended](WorkerThread& t) {
        if (ended)
            t.Join();
        else
            t.Stop(std::chrono::milliseconds(0));
    };
    finish(open_);
    finish(close_);
    for (auto& t : deletes_)
        finish(*t);
    deletes_.clear();
    return ended;
}

}  // namespace kv
