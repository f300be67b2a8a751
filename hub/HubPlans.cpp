/*
 * Loads, saves and frees the hub's plan stores, each backed by its own file in the program folder.
 * On load, recording stores ask the recorder factory for a writer per record and drop records
 * whose device is not listed or that get no writer. Snapshot stores keep every record without a
 * writer. Saves write the whole store's encoding atomically, so a failed write leaves the previous
 * file in place. Frees take every entry out of a store and wait for the job pool to finish each
 * writer's queued work before the entries go.
 */
#include "hub/HubPlans.h"

#include <utility>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "hub/jobs/CThreadManage.h"
#include "platform/Log.h"
#include "platform/AtomicFile.h"

HubPlans::HubPlans(std::string programFolder, CDeviceList& devices, const RecorderFactory& recorders,
                   std::function<CThreadManage*()> jobs)
    : folder_(std::move(programFolder)), devices_(devices), recorders_(recorders), jobs_(std::move(jobs)) {}

// --- Plan stores ---

namespace {

// The records of a plan file, or none when it is missing or cannot be read (logged; the file
// is kept as it is).
template <class Record>
std::vector<Record> ReadPlanRecords(const std::string& path) {
    auto f = PlanFile<Record>::Read(path);
    // A missing file is the normal first start and is not logged. Any other failed read is logged
    // and gives an empty store while the file stays as it is, so the next save of that store
    // replaces it.
    if (f.read.result != kv::StoreRead::kOk) {
        if (f.read.result != kv::StoreRead::kMissing)
            kv::LogLine("%s is %s; the store starts empty and the file is kept", path.c_str(),
                        kv::DescribeStoreRead(f.read).c_str());
        return {};
    }
    // The records, including the partial last one, are still used.
    if (f.partialLast)
        kv::LogLine("%s ends in a partial record; its missing bytes read as zero", path.c_str());
    return std::move(f.records);
}

template <class Record, class Store>
void LoadKeptPlans(const std::string& path, Store& store) {
    for (const Record& r : ReadPlanRecords<Record>(path))
        store.Append(PlanEntry<Record>{r, nullptr});
}

}  // namespace

template <class Record, class Store, class Target>
void HubPlans::LoadRecorderPlans(const char* file, Store& store, int recordType, Target target) {
    const std::string path = StorePath(file);
    // Counts records left out of the store, so they are reported once for the file rather than
    // once per record.
    int dropped = 0;
    for (const Record& r : ReadPlanRecords<Record>(path)) {
        const auto [deviceId, channel] = target(r);
        CDevice* device = devices_.FindDevice(deviceId);
        PlanEntry<Record> entry{r, nullptr};
        // With an empty factory, a listed device's record is kept with a null writer. With a
        // factory, a record that gets no writer is dropped below.
        if (device && recorders_) {
            entry.recorder = recorders_(deviceId, channel, device->Stored().GetAddress());
            // A record type of 0 leaves the writer's type as the factory made it.
            if (entry.recorder && recordType != 0) entry.recorder->SetRecordType(recordType);
        }
        // Records of devices no longer listed are dropped, and with them the next save.
        if (!device || (recorders_ && !entry.recorder)) {
            ++dropped;
            continue;
        }
        store.Append(std::move(entry));
    }
    if (dropped > 0) kv::LogLine("%s: %d record(s) of unknown devices dropped", path.c_str(), dropped);
}

void HubPlans::LoadRecordPlans() {
    // Passed to each writer's SetRecordType.
    constexpr int kTimerRecord = 2;
    LoadRecorderPlans<_stDeviceRecordInfo>("record.dat", recordPlans_, kTimerRecord, [](const auto& r) {
        return std::pair{static_cast<int>(r.deviceId), static_cast<int>(r.channel)};
    });
}

void HubPlans::LoadAlarmRecordPlans() {
    // Passed to each writer's SetRecordType.
    constexpr int kAlarmRecord = 8;
    LoadRecorderPlans<_stDeviceAlarmRecordInfo>(
        "alarmrecord.dat", alarmRecordPlans_, kAlarmRecord, [](const auto& r) {
            return std::pair{static_cast<int>(r.deviceId), static_cast<int>(r.channel)};
        });
}

void HubPlans::LoadContactRecords() {
    // A linkage rule records its target channel; its writer gets no record type.
    LoadRecorderPlans<_stDeviceContactRecordInfo>("contactrecord.dat", contactRecords_, 0, [](const auto& r) {
        // Only the low byte of the target channel field names the channel. For example, 0x0103
        // gives channel 3.
        return std::pair{static_cast<int>(r.targetDeviceId), static_cast<int>(r.targetChannel & 0xFF)};
    });
}

void HubPlans::LoadSnapPlans() {
    LoadKeptPlans<_stDeviceSnapInfo>(StorePath("snap.dat"), snapPlans_);
}

void HubPlans::LoadTimeSnapPlans() {
    LoadKeptPlans<_stDeviceTimeSnapInfo>(StorePath("timesnap.dat"), timeSnapPlans_);
}

template <class Store>
bool HubPlans::SavePlanStore(const char* file, const Store& store) {
    const std::string path = StorePath(file);
    // WriteFileAtomic's false result is the only failure reported; the store in memory is
    // unchanged either way.
    if (kv::WriteFileAtomic(path, store.Encode())) return true;
    kv::LogLine("%s cannot be written; the previous file stays", path.c_str());
    return false;
}

bool HubPlans::SaveRecordPlans() {
    return SavePlanStore("record.dat", recordPlans_);
}
bool HubPlans::SaveAlarmRecordPlans() {
    return SavePlanStore("alarmrecord.dat", alarmRecordPlans_);
}
bool HubPlans::SaveSnapPlans() {
    return SavePlanStore("snap.dat", snapPlans_);
}
bool HubPlans::SaveContactRecords() {
    return SavePlanStore("contactrecord.dat", contactRecords_);
}
bool HubPlans::SaveTimeSnapPlans() {
    return SavePlanStore("timesnap.dat", timeSnapPlans_);
}

template <class Entries>
void HubPlans::FreeEntries(Entries entries) {
    // A writer may still have a buffer queued in the job pool; it goes once that is written.
    for (auto& e : entries)
        if (CThreadManage* jobs = jobs_ ? jobs_() : nullptr; e.recorder && jobs) jobs->Drain(e.recorder.get());
}

void HubPlans::FreeRecordPlans() {
    // Frees the timer and the manual recordings together; the manual store has no loader here.
    FreeEntries(recordPlans_.TakeAll());
    FreeEntries(manualRecords_.TakeAll());
}
void HubPlans::FreeAlarmRecordPlans() {
    FreeEntries(alarmRecordPlans_.TakeAll());
}
void HubPlans::FreeSnapPlans() {
    FreeEntries(snapPlans_.TakeAll());
}
void HubPlans::FreeContactRecords() {
    FreeEntries(contactRecords_.TakeAll());
}
// Takes entries the caller already removed from the linkage store.
void HubPlans::FreeLinkEntries(std::vector<PlanEntry<_stDeviceContactRecordInfo>> entries) {
    FreeEntries(std::move(entries));
}
void HubPlans::FreeTimeSnapPlans() {
    FreeEntries(timeSnapPlans_.TakeAll());
}

