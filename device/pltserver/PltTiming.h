#pragma once
// The waits of the platform client. Defaults are the product's values; tests scale them down
// or drive them with a ManualClock.
#include <chrono>

namespace kv {

struct PltTiming {
    std::chrono::milliseconds loginWait{10000};      // Login waits this long for an answer
    std::chrono::milliseconds period{2000};          // one pass of the client thread
    int missedHeartbeats = 10;                       // unanswered heartbeats that end a session
    std::chrono::milliseconds replyWait{5000};       // synchronous requests
    std::chrono::milliseconds threadStop{3000};      // destruction waits this long for the thread
    std::chrono::milliseconds connectTimeout{3000};  // one connection attempt (real time)
};

}  // namespace kv
