/*
 * Backs the recorder host with parts of its own: a device list, a drive table, an index opened at
 * a given path, and a job pool, with settings, events, lost writers and held jobs under one mutex.
 * While HoldJobs(true) is in force, RunJob queues jobs instead of running them, and
 * HoldJobs(false) hands the queue to the pool. DrainJob drops a job from that queue before
 * draining the pool, so a job about to be freed is not run later.
 */
#include "recorder/StandaloneRecorderHost.h"

#include "platform/Log.h"

namespace kv {

StandaloneRecorderHost::StandaloneRecorderHost(Clock& clock, const std::string& databasePath, int jobWorkers)
    : clock_(clock), jobs_(std::make_unique<CThreadManage>(jobWorkers)) {
    // The table is created only after a successful open; an empty path leaves the index closed.
    if (!databasePath.empty() && database_.Open(databasePath)) database_.CreateTable();
}

StandaloneRecorderHost::~StandaloneRecorderHost() {
    // Held jobs are released first so they reach the pool before it shuts down, with up to 10
    // seconds to finish.
    HoldJobs(false);
    jobs_->Shutdown(std::chrono::seconds(10));
    database_.Close();
}

CDevice& StandaloneRecorderHost::AddDevice(int id, const std::string& name, const std::string& devNum) {
    auto device = std::make_unique<CDevice>();
    device->SetDeviceId(id);
    device->Stored().SetName(name.c_str());
    device->SetDevNumId(devNum.c_str());
    // Every device gets the maximum channel count, so a writer may record any channel.
    device->Stored().SetChannelCount(CDevice::kMaxChannels);
    // The pointer is taken before the list is given the device.
    CDevice* raw = device.get();
    devices_.AddDevice(device);
    return *raw;
}

void StandaloneRecorderHost::RemoveDevice(int id) {
    devices_.RemoveDeviceById(id);
}

RecorderSettings StandaloneRecorderHost::Settings() {
    std::lock_guard<std::mutex> l(mutex_);
    return settings_;
}

void StandaloneRecorderHost::SetSettings(RecorderSettings settings) {
    std::lock_guard<std::mutex> l(mutex_);
    settings_ = std::move(settings);
}

void StandaloneRecorderHost::AddEvent(const std::string& time, const std::string& description,
                                      const EventFileInfo& item) {
    std::lock_guard<std::mutex> l(mutex_);
    // The moment is appended only when it is non-zero, for example "|120".
    events_.push_back(time + "|" + description + "|" + std::to_string(item.kind) + "|" + item.path +
                      (item.moment ? "|" + std::to_string(item.moment) : std::string()));
}

std::vector<std::string> StandaloneRecorderHost::Events() const {
    std::lock_guard<std::mutex> l(mutex_);
    return events_;
}

void StandaloneRecorderHost::RecordingLost(int, int, int, const void* writer) {
    std::lock_guard<std::mutex> l(mutex_);
    lost_.push_back(writer);
}

std::vector<const void*> StandaloneRecorderHost::LostWriters() const {
    std::lock_guard<std::mutex> l(mutex_);
    return lost_;
}

bool StandaloneRecorderHost::RunJob(CJob* job) {
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (holding_) {
            held_.push_back(job);
            // A held run counts as accepted even though the pool has not seen it yet.
            return true;
        }
    }
    return jobs_->Run(job, 0);
}

void StandaloneRecorderHost::DrainJob(CJob* job) {
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Every held copy of the job is removed.
        std::erase(held_, job);
    }
    jobs_->Drain(job);
}

void StandaloneRecorderHost::HoldJobs(bool hold) {
    std::vector<CJob*> release;
    {
        std::lock_guard<std::mutex> l(mutex_);
        holding_ = hold;
        // The queue is taken under the lock, and the jobs are run after it is released.
        if (!hold) release.swap(held_);
    }
    for (CJob* job : release)
        jobs_->Run(job, 0);
}

}  // namespace kv
