/*
 * Runs GUI-posted device commands on a few worker threads, one command per device at a time,
 * keeping each device's commands in post order while different devices proceed side by side.
 * Enqueue appends to the device's deque and puts the id in `ready` only when nothing of that
 * device waits or runs; a worker takes the id, runs its front command without the lock and
 * re-queues the id while more wait. All state lives in a shared State that each worker also owns,
 * so a worker stuck in a device call outlives the queue. Every done callback runs on the GUI
 * thread, including cancelled, replaced and dropped ones.
 */
#include "hub/DeviceCommandQueue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/GuiDispatcher.h"
#include "platform/Log.h"

namespace kv {

struct DeviceCommandQueue::Command {
    IDeviceCommands::Work work;
    IDeviceCommands::Done done;
    std::shared_ptr<CDevice> owned;  // a device outside the list, kept alive by its commands
    int kind = -1;                   // >= 0: a newer command of this kind replaces it while it waits
};

namespace {

// An empty done is skipped; any other is posted to the GUI thread, so callers never run on a
// worker.
void Deliver(IDeviceCommands::Done done, CommandOutcome outcome, int result) {
    if (!done) return;
    PostToGui([done = std::move(done), outcome, result] { done(outcome, result); });
}

}  // namespace

// Shared with the workers, so a worker left behind in a stalled device call never touches
// freed memory.
struct DeviceCommandQueue::State {
    Resolve resolve;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    // Each device's commands in order; a device is in `ready` only while none of its commands
    // runs, which keeps one device's commands in order.
    std::map<int, std::deque<Command>> queues;
    // A device id sits here at most once: it is pushed only when its first command arrives with
    // nothing running, or after its running command ends with more waiting.
    std::deque<int> ready;
    std::map<int, bool> running;
    // Counts waiting and running commands; Shutdown subtracts the ones it cancels.
    std::size_t unfinished = 0;
    int liveWorkers = 0;
    bool stopping = false;

    void Run() {
        std::unique_lock<std::mutex> l(mutex);
        for (;;) {
            wake.wait(l, [this] { return stopping || !ready.empty(); });
            // Reached with an empty `ready` only when stopping, since Shutdown empties `ready`.
            if (ready.empty()) break;
            const int id = ready.front();
            ready.pop_front();
            std::deque<Command>& q = queues[id];
            Command c = std::move(q.front());
            q.pop_front();
            // Marks the device busy so Enqueue does not put it back in `ready` while its command
            // runs, which would let a second worker run the next command out of order.
            running[id] = true;
            // The lock is released for the device call, so a stalled device holds only this worker
            // and posts for other devices go on.
            l.unlock();
            Execute(id, std::move(c));
            l.lock();
            running.erase(id);
            --unfinished;
            auto it = queues.find(id);
            if (it != queues.end() && !it->second.empty()) {
                // The id goes to the back of `ready`, so a device with many waiting commands takes
                // turns with the others.
                ready.push_back(id);
                wake.notify_one();
            } else if (it != queues.end()) {
                // An emptied deque is removed, so `queues` only holds devices with waiting work.
                queues.erase(it);
            }
            idle.notify_all();
        }
        --liveWorkers;
        idle.notify_all();
    }

    void Execute(int id, Command c) {
        if (c.owned) {
            const int result = c.work(*c.owned);
            // The command's reference is dropped on the worker before done is posted to the GUI.
            c.owned.reset();
            Deliver(std::move(c.done), CommandOutcome::kDone, result);
            return;
        }
        // Resolved when the command runs, not when posted, so a device deleted meanwhile yields
        // kNoDevice instead of a stale call.
        CDevice::CallbackGuard device = resolve(id);
        if (!device) {
            LogLine("device command for device %d dropped: the device is gone", id);
            Deliver(std::move(c.done), CommandOutcome::kNoDevice, 0);
            return;
        }
        const int result = c.work(*device);
        // The guard is released before delivering, so the device is not held while the result
        // travels to the GUI.
        device = {};
        Deliver(std::move(c.done), CommandOutcome::kDone, result);
    }
};

DeviceCommandQueue::DeviceCommandQueue(Resolve resolve, int workers) : state_(std::make_shared<State>()) {
    state_->resolve = std::move(resolve);
    // A count below 1 becomes 1; a worker that fails to start is taken off `liveWorkers` so
    // Shutdown never waits for it.
    state_->liveWorkers = workers < 1 ? 1 : workers;
    for (int i = 0; i < state_->liveWorkers; ++i) {
        auto worker = std::make_unique<WorkerThread>("device-cmd");
        if (worker->Start([s = state_](WorkerThread&) { s->Run(); }))
            workers_.push_back(std::move(worker));
        else
            --state_->liveWorkers;
    }
}

DeviceCommandQueue::~DeviceCommandQueue() {
    Shutdown(std::chrono::seconds(1));
}

void DeviceCommandQueue::Post(int deviceId, Work work, Done done) {
    Enqueue(deviceId, {std::move(work), std::move(done), nullptr});
}

void DeviceCommandQueue::PostReplacing(int deviceId, int kind, Work work, Done done) {
    // Any negative kind becomes -1, which makes the command behave like Post.
    Enqueue(deviceId, {std::move(work), std::move(done), nullptr, kind < 0 ? -1 : kind});
}

void DeviceCommandQueue::PostOwned(std::shared_ptr<CDevice> device, Work work, Done done) {
    // Without a device nothing is queued; the caller hears kNoDevice on the GUI thread.
    if (!device) return Deliver(std::move(done), CommandOutcome::kNoDevice, 0);
    const int id = device->GetDeviceId();
    Enqueue(id, {std::move(work), std::move(done), std::move(device)});
}

void DeviceCommandQueue::Enqueue(int deviceId, Command command) {
    std::unique_lock<std::mutex> l(state_->mutex);
    // After shutdown, or with empty work, the caller hears kCancelled and nothing is counted.
    if (state_->stopping || !command.work) {
        l.unlock();
        Deliver(std::move(command.done), CommandOutcome::kCancelled, 0);
        return;
    }
    std::deque<Command>& q = state_->queues[deviceId];
    if (command.kind >= 0) {
        // Every command in the device's queue waits: the running one was taken out of it.
        for (auto it = q.rbegin(); it != q.rend() && it->kind >= 0; ++it) {
            if (it->kind != command.kind) continue;
            // The new command takes the old one's slot and position, and `command` now holds the
            // old one to report; `unfinished` is unchanged because the count stays the same.
            std::swap(*it, command);
            l.unlock();
            Deliver(std::move(command.done), CommandOutcome::kReplaced, 0);
            return;
        }
    }
    q.push_back(std::move(command));
    ++state_->unfinished;
    // Only the first waiting command of an idle device makes it ready; later ones wait until the
    // worker re-queues the id.
    if (q.size() == 1 && !state_->running.count(deviceId)) {
        state_->ready.push_back(deviceId);
        state_->wake.notify_one();
    }
}

CDevice::CallbackGuard DeviceCommandQueue::Hold(int deviceId) {
    return state_->resolve(deviceId);
}

bool DeviceCommandQueue::Shutdown(std::chrono::milliseconds bound) {
    std::vector<Command> cancelled;
    std::unique_lock<std::mutex> l(state_->mutex);
    // A second Shutdown, such as the destructor's after an explicit call, cancels nothing more and
    // only waits again.
    if (!state_->stopping) {
        state_->stopping = true;
        for (auto& [id, q] : state_->queues)
            for (Command& c : q)
                cancelled.push_back(std::move(c));
        state_->unfinished -= cancelled.size();
        state_->queues.clear();
        state_->ready.clear();
        state_->wake.notify_all();
    }
    // Waits until every started worker has left Run, not until the queues are empty.
    const bool ended = state_->idle.wait_for(l, bound, [this] { return state_->liveWorkers == 0; });
    if (!ended)
        LogLine("device commands: %zu command(s) still run after the shut-down's wait; left behind",
                state_->running.size());
    l.unlock();
    // Workers that left their loop are joined (only their return is left); one still inside a
    // stalled device call is abandoned by its WorkerThread, holding the queue's shared state.
    for (auto& worker : workers_)
        if (ended)
            worker->Join();
        else
            worker->Stop(std::chrono::milliseconds(0));
    workers_.clear();
    // Cancelled callers are told after the lock is released and the workers are dealt with.
    for (Command& c : cancelled)
        Deliver(std::move(c.done), CommandOutcome::kCancelled, 0);
    return ended;
}

std::size_t DeviceCommandQueue::Unfinished() const {
    std::lock_guard<std::mutex> l(state_->mutex);
    return state_->unfinished;
}

}  // namespace kv
