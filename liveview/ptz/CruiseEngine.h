#pragma once
// The cruise thread: once a second (every four seconds while no route runs) it counts down
// every running route and calls the preset of the point whose dwell has run out, then moves
// the route on to its next point. A pass works on the records under the store's lock and only
// collects the preset calls; the devices are called after the lock is released.
#include <chrono>
#include <cstdint>
#include <vector>

#include "liveview/ptz/DeviceRecordStore.h"
#include "liveview/ptz/PtzRecords.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"
#include "wire/PTZCommand.h"

class CDeviceList;

namespace kv {

using CruiseStore = DeviceRecordStore<_stCruiseInfo>;

// The point after the current one on the active route whose preset is set, wrapping round to
// the current one itself; 0 when no route is active or the route has no point.
int NextCruisePoint(const _stCruiseInfo& record);

struct CruiseCall {
    std::uint32_t deviceId = 0;
    int channel = 0;
    _stPTZCommand command;
    bool operator==(const CruiseCall&) const = default;
};

// One pass over one record: true when the record counts as running (a point is current or
// became current). Due preset calls are appended to `calls`.
bool CruiseStep(_stCruiseInfo& record, std::vector<CruiseCall>& calls);

struct CruisePassResult {
    bool ran = false;
    std::vector<CruiseCall> calls;
};
CruisePassResult CruisePass(CruiseStore& store);

struct CruiseTiming {
    std::chrono::milliseconds pass{1000};
    std::chrono::milliseconds idlePass{4000};
    std::chrono::milliseconds stop{3000};
};

class CruiseThread {
public:
    CruiseThread(CruiseStore& store, CDeviceList& devices, Clock& clock = Clock::System(),
                 CruiseTiming timing = {});
    ~CruiseThread();
    CruiseThread(const CruiseThread&) = delete;
    CruiseThread& operator=(const CruiseThread&) = delete;

    bool Start();
    // Asks the thread to stop and waits the stop time; false when it did not end (it is left
    // running, and the store and devices must outlive it).
    bool Stop();
    // Passes made so far (tests wait for a pass to end).
    int Passes() const { return passes_.load(); }

private:
    void Body(WorkerThread& self);

    CruiseStore& store_;
    CDeviceList& devices_;
    CruiseTiming timing_;
    std::atomic<int> passes_{0};
    WorkerThread thread_;
};

}  // namespace kv
