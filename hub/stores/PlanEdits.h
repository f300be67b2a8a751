#pragma once
// What the plan pages of the local settings do to a store: one channel's plan goes into its
// device's chain, whatever else the chain holds.
#include <functional>
#include <memory>

#include "hub/stores/PlanStore.h"

using PlanWriterFactory = std::function<std::unique_ptr<RecorderJob>()>;

// A record for the same device and channel takes the new values and keeps its writer (a
// running timer recording goes on into the same file); otherwise the record is appended at the
// end of its device's chain with a writer from `makeWriter` (empty for the stores that take
// pictures). Each entry is one record per channel, so saving twice never duplicates it.
template <class Record>
void StoreChannelPlan(DevicePlanStore<Record>& store, const Record& record,
                      const PlanWriterFactory& makeWriter = {}) {
    auto overwrite = [&] {
        std::lock_guard<std::mutex> l(store.Mutex());
        if (auto* chain = store.ChainLocked(record.deviceId))
            for (auto& e : *chain)
                if (e.record.channel == record.channel) {
                    e.record = record;
                    return true;
                }
        return false;
    };
    if (overwrite()) return;
    // The writer is made outside the lock: the plan threads keep walking the store meanwhile.
    PlanEntry<Record> entry{record, makeWriter ? makeWriter() : nullptr};
    if (overwrite()) return;
    store.Append(std::move(entry));
}
