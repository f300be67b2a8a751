#pragma once
// The plan stores in memory. Four are maps from device id to that device's records in the
// order they were added (the record chains); the linkage store is a plain list. Each store has
// its own lock, taken around every walk, change, load, save and free. Records of the stores
// that record own the channel's recording writer.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "hub/jobs/RecorderJob.h"
#include "hub/stores/StoreFile.h"
#include "platform/AtomicFile.h"
#include "wire/LayoutCodec.h"

template <class Record>
struct PlanEntry {
    Record record;
    std::unique_ptr<RecorderJob> recorder;  // the stores that record; null for the others
};

// Store contents laid out as the file holds them.
template <class Record>
std::string EncodePlanRecords(std::span<const Record* const> records) {
    std::string bytes(records.size() * Record::kSize, '\0');
    for (std::size_t i = 0; i < records.size(); ++i)
        kv::EncodeLayout(*records[i],
                         {reinterpret_cast<std::uint8_t*>(bytes.data()) + i * Record::kSize, Record::kSize});
    return bytes;
}

// A plan file read whole: every record, a last partial one included (its missing bytes zero).
template <class Record>
struct PlanFile {
    // Larger files are not plan files and are left alone.
    static constexpr std::size_t kMaxRecords = 65536;

    kv::StoreBytes read;
    std::vector<Record> records;
    bool partialLast = false;

    static PlanFile Read(const std::string& path, std::size_t maxRecords = kMaxRecords) {
        PlanFile f;
        f.read = kv::ReadStoreFile(path, maxRecords * Record::kSize);
        if (f.read.result != kv::StoreRead::kOk) return f;
        const auto* data = reinterpret_cast<const std::uint8_t*>(f.read.bytes.data());
        for (std::size_t off = 0; off < f.read.bytes.size(); off += Record::kSize) {
            std::array<std::uint8_t, Record::kSize> image{};
            const std::size_t n = std::min(Record::kSize, f.read.bytes.size() - off);
            std::copy_n(data + off, n, image.begin());
            f.partialLast = n < Record::kSize;
            Record r{};
            kv::DecodeLayout<Record>(image, r);
            f.records.push_back(r);
        }
        return f;
    }

    static bool Write(const std::string& path, const std::string& bytes) {
        return kv::WriteFileAtomic(path, bytes);
    }
};

template <class Record>
class DevicePlanStore {
public:
    using Entry = PlanEntry<Record>;
    using Chains = std::map<std::uint32_t, std::vector<Entry>>;

    std::mutex& Mutex() const { return mutex_; }
    // The chains, for walks under Mutex().
    Chains& ChainsLocked() { return chains_; }
    const Chains& ChainsLocked() const { return chains_; }
    // The device's chain under Mutex(); null when the device has none.
    std::vector<Entry>* ChainLocked(std::uint32_t deviceId) {
        auto it = chains_.find(deviceId);
        return it == chains_.end() ? nullptr : &it->second;
    }

    // Appends a record at the end of its device's chain.
    void Append(Entry entry) {
        std::lock_guard<std::mutex> l(mutex_);
        chains_[entry.record.deviceId].push_back(std::move(entry));
    }
    // Takes a device's chain out (a removed device), with its writers.
    std::vector<Entry> TakeChain(std::uint32_t deviceId) {
        std::lock_guard<std::mutex> l(mutex_);
        auto it = chains_.find(deviceId);
        if (it == chains_.end()) return {};
        std::vector<Entry> taken = std::move(it->second);
        chains_.erase(it);
        return taken;
    }
    std::size_t Count() const {
        std::lock_guard<std::mutex> l(mutex_);
        std::size_t n = 0;
        for (const auto& [id, chain] : chains_)
            n += chain.size();
        return n;
    }
    // The records as the file holds them: each chain in order, the chains by device id.
    std::string Encode() const {
        std::lock_guard<std::mutex> l(mutex_);
        std::vector<const Record*> records;
        for (const auto& [id, chain] : chains_)
            for (const auto& e : chain)
                records.push_back(&e.record);
        return EncodePlanRecords<Record>(records);
    }
    // Deletes every record with its writer.
    std::vector<Entry> TakeAll() {
        std::lock_guard<std::mutex> l(mutex_);
        std::vector<Entry> all;
        for (auto& [id, chain] : chains_)
            for (auto& e : chain)
                all.push_back(std::move(e));
        chains_.clear();
        return all;
    }

private:
    mutable std::mutex mutex_;
    Chains chains_;
};

template <class Record>
class PlanList {
public:
    using Entry = PlanEntry<Record>;

    std::mutex& Mutex() const { return mutex_; }
    std::vector<Entry>& EntriesLocked() { return entries_; }
    const std::vector<Entry>& EntriesLocked() const { return entries_; }

    void Append(Entry entry) {
        std::lock_guard<std::mutex> l(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::size_t Count() const {
        std::lock_guard<std::mutex> l(mutex_);
        return entries_.size();
    }
    std::string Encode() const {
        std::lock_guard<std::mutex> l(mutex_);
        std::vector<const Record*> records;
        for (const auto& e : entries_)
            records.push_back(&e.record);
        return EncodePlanRecords<Record>(records);
    }
    std::vector<Entry> TakeAll() {
        std::lock_guard<std::mutex> l(mutex_);
        std::vector<Entry> all = std::move(entries_);
        entries_.clear();
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};
