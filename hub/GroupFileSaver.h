#pragma once
// Writes the group file on a thread of its own, so that no GUI command waits on the disk. Asks
// that come while a save runs fold into one more save after it: a burst of asks costs at most
// the running save and one pending one. The shut-down writes the last one asked for.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/WorkerThread.h"

namespace kv {

class GroupFileSaver {
public:
    explicit GroupFileSaver(std::function<void()> save);
    // Flushes with a bound of three seconds when Flush has not run.
    ~GroupFileSaver();
    GroupFileSaver(const GroupFileSaver&) = delete;
    GroupFileSaver& operator=(const GroupFileSaver&) = delete;

    // Asks for a save and returns at once (nothing once flushed).
    void Request();
    // Ends the thread after the save asked for last; false when it did not end within the
    // bound (it is left behind, logged, with its shared state).
    bool Flush(std::chrono::milliseconds bound);
    // Saves done so far.
    int SavesDone() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    WorkerThread thread_{"group-save"};
};

}  // namespace kv
