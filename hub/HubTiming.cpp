#include "hub/HubTiming.h"

#include <algorithm>
#include <cstdlib>

namespace kv {

HubTiming HubTiming::Scaled(double factor) const {
    auto s = [factor](ms d) {
        const auto v = static_cast<long long>(static_cast<double>(d.count()) * factor);
        return ms(v < 1 ? 1 : v);
    };
    HubTiming t = *this;
    t.loginRoundWait = s(loginRoundWait);
    t.pausePoll = s(pausePoll);
    t.eventIdle = s(eventIdle);
    t.recordMarksFirst = s(recordMarksFirst);
    t.recordMarksPeriod = s(recordMarksPeriod);
    t.streamWatchPeriod = s(streamWatchPeriod);
    t.heapTrimPeriod = s(heapTrimPeriod);
    t.loginBackoff = loginBackoff.Scaled(factor);
    // A loaded machine delays single pictures by a second or so: scaled bounds keep that much
    // room, so a slow picture never counts as a lost stream.
    t.pictureLate = std::max(s(pictureLate), std::min(pictureLate, ms(1000)));
    t.streamLost = std::max(s(streamLost), std::min(streamLost, ms(2500)));
    return t;
}

HubTiming HubTiming::FromEnvironment() {
    HubTiming t;
    if (const char* v = std::getenv("KELVANE_TIME_SCALE")) {
        const double scale = std::atof(v);
        if (scale > 0) return t.Scaled(scale);
    }
    return t;
}

}  // namespace kv
