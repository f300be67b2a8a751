#pragma once
// The waits of the control client. Defaults are the product's values; tests drive the first
// two with a ManualClock.
#include <chrono>

namespace kv::ctrl {

struct CtrlTiming {
    std::chrono::milliseconds replyWait{3000};        // a request (login included) waits this long
    std::chrono::milliseconds keepAlivePeriod{5000};  // one round of the keep-alive thread
    int missedKeepAliveLimit = 3;                     // the session drops when more go unanswered
    std::chrono::milliseconds connectTimeout{3000};   // one TCP connection attempt (real time)
    std::chrono::milliseconds threadStop{3000};       // shut-down waits this long for the thread (real time)
};

}  // namespace kv::ctrl
