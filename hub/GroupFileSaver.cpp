#include "hub/GroupFileSaver.h"

#include "platform/Log.h"

namespace kv {

struct GroupFileSaver::State {
    std::function<void()> save;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool pending = false;
    bool stopping = false;
    bool started = false;
    bool ended = false;
    int saves = 0;

    void Run() {
        std::unique_lock<std::mutex> l(mutex);
        for (;;) {
            changed.wait(l, [this] { return pending || stopping; });
            if (!pending) break;
            pending = false;
            l.unlock();
            save();
            l.lock();
            ++saves;
            changed.notify_all();
        }
        ended = true;
        changed.notify_all();
    }
};

GroupFileSaver::GroupFileSaver(std::function<void()> save) : state_(std::make_shared<State>()) {
    state_->save = std::move(save);
}

GroupFileSaver::~GroupFileSaver() {
    Flush(std::chrono::seconds(3));
}

void GroupFileSaver::Request() {
    std::lock_guard<std::mutex> l(state_->mutex);
    if (state_->stopping) return;
    state_->pending = true;
    if (!state_->started) {
        state_->started = true;
        thread_.Start([s = state_](WorkerThread&) { s->Run(); });
    }
    state_->changed.notify_all();
}

bool GroupFileSaver::Flush(std::chrono::milliseconds bound) {
    bool ended;
    {
        std::unique_lock<std::mutex> l(state_->mutex);
        state_->stopping = true;
        state_->changed.notify_all();
        if (!state_->started) return true;
        // The thread writes the save asked for last, then ends.
        ended = state_->changed.wait_for(l, bound, [this] { return state_->ended; });
    }
    // Joined once ended (it has only its return left); one still writing is abandoned by
    // WorkerThread (it holds its state, and `save` must outlive it). A later Flush still waits
    // for it to end.
    if (ended)
        thread_.Join();
    else
        thread_.Stop(std::chrono::milliseconds(0));
    if (!ended) LogLine("group file: the save did not end within the shut-down's wait; left behind");
    return ended;
}

int GroupFileSaver::SavesDone() const {
    std::lock_guard<std::mutex> l(state_->mutex);
    return state_->saves;
}

}  // namespace kv
