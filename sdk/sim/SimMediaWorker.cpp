/*
 * Holds a media worker until its device's stall deadline passes, rereading the deadline after each
 * wait in case it was extended.
 */
#include "sdk/sim/SimMediaWorker.h"

namespace kv::sim {

bool SimMediaWorker::WaitStall() {
    for (;;) {
        SteadyClock::time_point until;
        {
            std::lock_guard<std::mutex> l(dev_.m);
            until = dev_.stallUntil;
        }
        if (SteadyClock::now() >= until) return !Stopped();
        if (!WaitUntil(until)) return false;
    }
}

}  // namespace kv::sim
