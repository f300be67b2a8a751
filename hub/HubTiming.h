#pragma once
// Every wait of the hub's threads. The defaults are the program's; tests and headless runs
// scale them down (KELVANE_TIME_SCALE) instead of sleeping for the real periods.
#include <chrono>

#include "platform/RetryBackoff.h"

namespace kv {

struct HubTiming {
    using ms = std::chrono::milliseconds;
    ms loginRoundWait{5000};   // between two login rounds, unless woken
    ms pausePoll{50};          // how often a paused connection thread looks again
    ms eventIdle{100};         // an idle event thread's wait for the next message
    ms loginThreadStop{5000};  // stop waits of the threads
    ms eventThreadStop{1000};
    ms dispatchThreadStop{1000};
    ms jobPoolStop{3000};        // queued buffers are written before the pool ends
    ms recordMarksFirst{10000};  // timer 1002
    ms recordMarksPeriod{8000};
    ms streamWatchPeriod{500};  // how often the stream watch looks at the grid's streams
    ms pictureLate{3000};       // a window without a picture this long says "no video"
    ms streamLost{10000};       // a stream without a unit this long, its link open, is lost
    ms heapTrimPeriod{30000};   // how often the allocator's free memory is looked at
    // Between two logins of a device that refused or did not answer (every family alike).
    BackoffPolicy loginBackoff{};

    // The waits between rounds and polls scaled by `factor`; the stop waits stay as they are.
    HubTiming Scaled(double factor) const;
    // Scaled by KELVANE_TIME_SCALE when it holds a positive number, else the defaults.
    static HubTiming FromEnvironment();
};

}  // namespace kv
