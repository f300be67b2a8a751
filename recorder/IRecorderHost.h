#pragma once
// What a recording writer uses of the program around it: the devices, the recording settings of
// the system parameters with the current record drive, the record drives, the record index, the
// event list, the job pool and the clock. The hub's recording core implements it; tests give
// their own.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "device/CDevice.h"
#include "platform/Clock.h"
#include "record/CRecordDatabase.h"
#include "record/RecordDrives.h"

class CJob;

namespace kv {

// The recording settings of the system parameters, as one writer reads them.
struct RecorderSettings {
    std::uint64_t packageSizeMB = 250;  // a file is finalised at (this - 1) MiB of data
    std::uint64_t minFreeSpaceMB = 2048;
    std::string driveLetters = "D";  // the record drive letters in order
};

// The recording files being written now (logical paths): the disk recycler never deletes one.
class OpenRecordings {
public:
    void Add(const std::string& path) {
        std::lock_guard<std::mutex> l(mutex_);
        paths_.insert(path);
    }
    void Remove(const std::string& path) {
        std::lock_guard<std::mutex> l(mutex_);
        paths_.erase(path);
    }
    bool Contains(const std::string& path) const {
        std::lock_guard<std::mutex> l(mutex_);
        return paths_.count(path) != 0;
    }
    // Whether a file is being written on the drive of `letter`.
    bool AnyOnDrive(char letter) const {
        std::lock_guard<std::mutex> l(mutex_);
        for (const std::string& path : paths_)
            if (!path.empty() && path[0] == letter) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::multiset<std::string> paths_;
};

// An event-list row that carries a file (kind 1 a recording, 2 a snapshot picture).
struct EventFileInfo {
    static constexpr std::uint32_t kRecording = 1;
    static constexpr std::uint32_t kSnapshot = 2;
    std::uint32_t kind = kRecording;
    std::string path;  // logical path
    // Where playing the file starts (seconds since 1970; 0: at its beginning): the alarm's
    // moment for a recording that begins with the seconds before it.
    std::int64_t moment = 0;
};

class IRecorderHost {
public:
    virtual ~IRecorderHost() = default;

    virtual Clock& GetClock() = 0;
    // The device for the length of the guard; empty when it has left the device list.
    virtual CDevice::CallbackGuard FindDevice(int deviceId) = 0;
    virtual RecorderSettings Settings() = 0;
    // The current record drive: an index into the drive letters, shared by every writer and
    // the disk recycler.
    virtual int CurrentDriveIndex() = 0;
    virtual void SetCurrentDriveIndex(int index) = 0;
    virtual const RecordDrives& Drives() = 0;
    virtual OpenRecordings& OpenFiles() = 0;
    virtual void PushIndexOperation(OPEARTIONDATABASE op) = 0;
    // A row of the event list (time "YYYY-MM-DD hh:mm:ss", description, the file).
    virtual void AddEvent(const std::string& time, const std::string& description,
                          const EventFileInfo& item) = 0;
    // The text in the operator's language.
    virtual std::string Translate(const char* text) = 0;
    // Queues a run of the job on the job pool; false when refused (a run already waits).
    virtual bool RunJob(CJob* job) = 0;
    // Returns once the pool holds no run of the job (before the job is freed).
    virtual void DrainJob(CJob* job) = 0;
    // A started writer's data no longer reaches a file: no record drive takes it (gone, failing,
    // or short of room for longer than the recycler needs). Called on the writer's disk side,
    // once until a file opens again; `writer` tells the recordings of one channel apart.
    virtual void RecordingLost(int deviceId, int channel, int type, const void* writer) = 0;
    // The writer's data reaches a file again after RecordingLost (on its disk side).
    virtual void RecordingResumed(int deviceId, int channel, int type, const void* writer) = 0;
    // The writer is being destroyed: the host forgets what it kept of it.
    virtual void RecorderGone(const void* /*writer*/) {}
};

}  // namespace kv
