#pragma once
// What the plan pages of the local settings do to a store: one channel's plan goes into its
// device's chain, whatever else the chain holds.
#include <functional>
#include <memory>

#include "hub/stores/PlanRecords.h"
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

using LinkEntry = PlanEntry<_stDeviceContactRecordInfo>;

// Replaces every linkage rule of one source channel with `rules`, appended in their order at the
// end of the list. A removed rule whose recording runs is stopped first, and `stopped` hears of
// its target. The removed entries come back to the caller, which frees their writers once the
// job pool is done with them.
template <class Stopped>
std::vector<LinkEntry> ReplaceSourceLinks(PlanList<_stDeviceContactRecordInfo>& store,
                                          std::uint32_t sourceDeviceId, std::uint32_t sourceChannel,
                                          std::vector<LinkEntry> rules, Stopped&& stopped) {
    std::vector<LinkEntry> removed;
    std::lock_guard<std::mutex> l(store.Mutex());
    auto& entries = store.EntriesLocked();
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->record.sourceDeviceId != sourceDeviceId || it->record.sourceChannel != sourceChannel) {
            ++it;
            continue;
        }
        if (it->recorder && it->recorder->IsStarted()) {
            it->recorder->Stop();
            stopped(it->record.targetDeviceId, it->record.targetChannel);
        }
        removed.push_back(std::move(*it));
        it = entries.erase(it);
    }
    for (auto& r : rules)
        entries.push_back(std::move(r));
    return removed;
}
