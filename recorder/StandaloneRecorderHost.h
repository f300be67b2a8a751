#pragma once
// A recorder host without the monitoring program: its own device list, record drives, record
// index, job pool and settings. The recording simulator (tools/recsim), the benchmarks and the
// writer's tests record through it exactly as the program does through its hub.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CDeviceList.h"
#include "hub/jobs/CThreadManage.h"
#include "recorder/IRecorderHost.h"

namespace kv {

class StandaloneRecorderHost : public IRecorderHost {
public:
    // `clock` must outlive the host; the index is opened at `databasePath` when it is not empty.
    StandaloneRecorderHost(Clock& clock, const std::string& databasePath, int jobWorkers = 5);
    ~StandaloneRecorderHost() override;

    // A device the writers can find: id, display name, device-number text.
    CDevice& AddDevice(int id, const std::string& name, const std::string& devNum = "");
    void RemoveDevice(int id);

    Clock& GetClock() override { return clock_; }
    CDevice::CallbackGuard FindDevice(int deviceId) override { return devices_.FindDeviceGuarded(deviceId); }
    RecorderSettings Settings() override;
    void SetSettings(RecorderSettings settings);
    int CurrentDriveIndex() override { return driveIndex_.load(); }
    void SetCurrentDriveIndex(int index) override { driveIndex_.store(index); }
    const RecordDrives& Drives() override { return drives_; }
    RecordDrives& MutableDrives() { return drives_; }
    OpenRecordings& OpenFiles() override { return open_; }
    void PushIndexOperation(OPEARTIONDATABASE op) override { database_.PushOperation(std::move(op)); }
    void AddEvent(const std::string& time, const std::string& description,
                  const EventFileInfo& item) override;
    std::string Translate(const char* text) override { return text; }
    bool RunJob(CJob* job) override;
    void DrainJob(CJob* job) override;

    CRecordDatabase& Database() { return database_; }
    CThreadManage& Jobs() { return *jobs_; }
    // Holds the job pool's hand-overs back (a stalled disk) until released; they are queued
    // and given to the pool on release.
    void HoldJobs(bool hold);
    // Event rows as "time|description|kind|path".
    std::vector<std::string> Events() const;
    void RecordingLost(int deviceId, int channel, int type, const void* writer) override;
    void RecordingResumed(int, int, int, const void*) override {}
    // The writers that reported their data lost, in order.
    std::vector<const void*> LostWriters() const;

private:
    Clock& clock_;
    CDeviceList devices_;
    RecordDrives drives_;
    OpenRecordings open_;
    CRecordDatabase database_;
    std::unique_ptr<CThreadManage> jobs_;
    std::atomic<int> driveIndex_{0};

    mutable std::mutex mutex_;
    RecorderSettings settings_;
    std::vector<std::string> events_;
    std::vector<const void*> lost_;
    bool holding_ = false;
    std::vector<CJob*> held_;
};

}  // namespace kv
