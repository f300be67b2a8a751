/*
 * Runs cruise routes. NextCruisePoint finds the next point with a preset set, and CruiseStep moves
 * one record on by one pass. CruisePass applies CruiseStep to every record under the store's lock
 * and collects the due preset calls. CruiseThread's body sends those calls to the devices outside
 * the lock, then waits one pass or one idle pass.
 */
#include "liveview/ptz/CruiseEngine.h"

#include <algorithm>
#include <limits>

#include "device/CDeviceList.h"
#include "platform/Log.h"

namespace kv {

namespace {

// The dwell is clamped to the int32 maximum so the signed countdown never starts negative; for
// example, 0xFFFFFFFF becomes 2147483647.
std::int32_t SecondsOf(std::uint32_t dwell) {
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(dwell, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

int NextCruisePoint(const _stCruiseInfo& record) {
    const int route = static_cast<int>(record.activeRoute);
    if (route < 1 || route > _stCruiseInfo::kRoutes) return 0;
    // An out-of-range current point is clamped, so the search still wraps from the start.
    const int current =
        static_cast<int>(std::min<std::uint32_t>(record.currentPoint, _stCruiseInfo::kPoints));
    // Example: with points 2 and 5 set and current 5, the first loop finds nothing, the second
    // returns 2. With current 0 the search starts at point 1.
    for (int p = current + 1; p <= _stCruiseInfo::kPoints; ++p)
        if (record.Preset(route, p) != 0) return p;
    for (int p = 1; p <= current; ++p)
        if (record.Preset(route, p) != 0) return p;
    return 0;
}

bool CruiseStep(_stCruiseInfo& record, std::vector<CruiseCall>& calls) {
    if (record.activeRoute == 0) return false;
    // A newly started route only picks its first point and starts the dwell; no preset is called
    // on this pass.
    if (record.currentPoint == 0) {
        const int next = NextCruisePoint(record);
        if (next == 0) return false;
        record.currentPoint = static_cast<std::uint32_t>(next);
        record.secondsLeft = SecondsOf(record.Dwell(next));
        return true;
    }
    // A dwell of 3 counts down to 2 and then 1, and on the third pass reaches 0 and calls the
    // preset. Dwells of 0 or 1 call it on the first pass.
    if (--record.secondsLeft > 0) return true;
    // A point the route no longer has (an edit emptied it) calls nothing: there is no preset 0.
    const std::uint32_t preset =
        record.Preset(static_cast<int>(record.activeRoute), static_cast<int>(record.currentPoint));
    if (preset != 0) {
        // Only the low bytes of the preset and the channel go into the command.
        const auto low = static_cast<std::uint8_t>(preset & 0xFF);
        calls.push_back(
            {record.deviceId, static_cast<int>(record.channel),
             _stPTZCommand::Preset(PTZ_CALL_PRESET, low, static_cast<std::uint8_t>(record.channel & 0xFF))});
    }
    const int next = NextCruisePoint(record);
    // When the route has no points left, currentPoint becomes 0, and the next pass returns false
    // for it unless a point has been set again.
    record.currentPoint = static_cast<std::uint32_t>(next);
    if (next != 0) record.secondsLeft = SecondsOf(record.Dwell(next));
    return true;
}

CruisePassResult CruisePass(CruiseStore& store) {
    CruisePassResult r;
    store.ForEach([&r](_stCruiseInfo& record) {
        // A single running record is enough to choose the shorter pass wait.
        if (CruiseStep(record, r.calls)) r.ran = true;
    });
    return r;
}

CruiseThread::CruiseThread(CruiseStore& store, CDeviceList& devices, Clock& clock, CruiseTiming timing)
    : store_(store), devices_(devices), timing_(timing), thread_("cruise", clock) {}

CruiseThread::~CruiseThread() {
    Stop();
}

bool CruiseThread::Start() {
    return thread_.Start([this](WorkerThread& self) { Body(self); });
}

bool CruiseThread::Stop() {
    if (!thread_.Running()) return true;
    const bool ended = thread_.Stop(timing_.stop);
    if (!ended)
        LogLine("cruise thread did not end within %lld ms", static_cast<long long>(timing_.stop.count()));
    return ended;
}

void CruiseThread::Body(WorkerThread& self) {
    while (!self.StopRequested()) {
        const CruisePassResult pass = CruisePass(store_);
        for (const CruiseCall& call : pass.calls) {
            // Stop is checked between device calls, so a long list of calls does not hold the
            // thread past a stop request.
            if (self.StopRequested()) return;
            // A device that is gone is skipped; one that is logged out fails on its own.
            CDevice::CallbackGuard device = devices_.FindDeviceGuarded(static_cast<int>(call.deviceId));
            auto* ptz = device ? device->As<IPtzControl>() : nullptr;
            if (ptz) ptz->PTZControl(call.channel, &call.command);
        }
        passes_.fetch_add(1);
        // The thread ends when the wait returns false.
        if (!self.WaitFor(pass.ran ? timing_.pass : timing_.idlePass)) return;
    }
}

}  // namespace kv
