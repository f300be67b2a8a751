#pragma once
// A store of one fixed record per device, kept in a file of records back to back (the preset
// and cruise stores). Every walk, change, load, save and free takes the store's lock; the file
// is written outside it, one save at a time, atomically.
//
// Loading keeps the first record of a device and skips later ones with the same id (the rest
// of the file is still read: a save writes the store back whole, so a record that was not
// loaded would be lost). A short last record is loaded with its missing bytes zero. A file that
// exists but cannot be read is never overwritten during the run.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hub/stores/PlanStore.h"
#include "hub/stores/StoreFile.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"

namespace kv {

struct RecordStoreLoad {
    StoreRead result = StoreRead::kMissing;
    std::size_t loaded = 0;
    std::size_t duplicates = 0;      // records skipped because their device already had one
    std::size_t shortLastBytes = 0;  // bytes of a short last record, 0 when none
    std::string detail;              // the log line, empty when the file loaded whole
};

template <class Record>
class DeviceRecordStore {
public:
    using Map = std::map<std::uint32_t, Record>;

    DeviceRecordStore(std::string path, std::size_t maxRecords)
        : path_(std::move(path)), maxRecords_(maxRecords) {}

    RecordStoreLoad Load() {
        RecordStoreLoad r;
        auto file = PlanFile<Record>::Read(path_, maxRecords_);
        r.result = file.read.result;
        if (r.result != StoreRead::kOk) {
            if (r.result != StoreRead::kMissing) {
                kept_.store(true);
                r.detail = path_ + " is " + DescribeStoreRead(file.read) +
                           "; the store starts empty and the file is not overwritten";
                LogLine("%s", r.detail.c_str());
            }
            return r;
        }
        std::vector<std::uint32_t> skipped;
        {
            std::lock_guard<std::mutex> l(mutex_);
            for (Record& record : file.records) {
                record.Sanitize();
                if (!records_.emplace(record.deviceId, record).second) {
                    ++r.duplicates;
                    skipped.push_back(record.deviceId);
                } else {
                    ++r.loaded;
                }
            }
        }
        if (file.partialLast) r.shortLastBytes = file.read.bytes.size() % Record::kSize;
        if (r.duplicates || r.shortLastBytes) {
            r.detail = path_ + ": " + std::to_string(r.loaded) + " record(s) loaded";
            if (r.duplicates) {
                r.detail += ", " + std::to_string(r.duplicates) + " skipped as repeated device id(s)";
                for (std::uint32_t id : skipped)
                    r.detail += " " + std::to_string(id);
            }
            if (r.shortLastBytes)
                r.detail += ", the last record is short (" + std::to_string(r.shortLastBytes) + " of " +
                            std::to_string(Record::kSize) + " bytes; the rest read as zero)";
            LogLine("%s", r.detail.c_str());
        }
        return r;
    }

    // Writes every record; false when the file was kept unread at load or cannot be written.
    bool Save() {
        std::lock_guard<std::mutex> saving(saveMutex_);
        if (kept_.load()) {
            LogLine("%s could not be read at start: it is not overwritten", path_.c_str());
            return false;
        }
        if (WriteFileAtomic(path_, Encode())) return true;
        LogLine("%s cannot be written; the previous file stays", path_.c_str());
        return false;
    }

    void Free() {
        std::lock_guard<std::mutex> l(mutex_);
        records_.clear();
    }

    // The records as the file holds them (in device id order).
    std::string Encode() const {
        std::lock_guard<std::mutex> l(mutex_);
        std::vector<const Record*> all;
        for (const auto& [id, record] : records_)
            all.push_back(&record);
        return EncodePlanRecords<Record>(all);
    }

    std::optional<Record> Get(std::uint32_t deviceId) const {
        std::lock_guard<std::mutex> l(mutex_);
        auto it = records_.find(deviceId);
        if (it == records_.end()) return std::nullopt;
        return it->second;
    }

    // Runs `change` on the device's record under the lock; a missing record is made (zeroed,
    // with the device id) when `create`. False when there is none and none was made.
    bool Update(std::uint32_t deviceId, bool create, const std::function<void(Record&)>& change) {
        std::lock_guard<std::mutex> l(mutex_);
        auto it = records_.find(deviceId);
        if (it == records_.end()) {
            if (!create) return false;
            Record fresh{};
            fresh.deviceId = deviceId;
            it = records_.emplace(deviceId, fresh).first;
        }
        change(it->second);
        return true;
    }

    // Runs `visit` over every record under the lock (the cruise thread's pass).
    void ForEach(const std::function<void(Record&)>& visit) {
        std::lock_guard<std::mutex> l(mutex_);
        for (auto& [id, record] : records_)
            visit(record);
    }

    // A device was deleted: its record goes, and the file is saved when it had one.
    bool RemoveDevice(std::uint32_t deviceId) {
        {
            std::lock_guard<std::mutex> l(mutex_);
            if (records_.erase(deviceId) == 0) return false;
        }
        Save();
        return true;
    }

    std::size_t Count() const {
        std::lock_guard<std::mutex> l(mutex_);
        return records_.size();
    }

private:
    const std::string path_;
    const std::size_t maxRecords_;
    mutable std::mutex mutex_;
    std::mutex saveMutex_;
    Map records_;
    std::atomic<bool> kept_{false};
};

}  // namespace kv
