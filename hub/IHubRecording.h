#pragma once
// The hub's seam to the recording subsystem (record/CRecordingCore): it makes the plan stores'
// recording writers, owns the record index and runs the record plan, timed snapshot, disk
// recycler and first-start scan threads. The program gives the hub a maker of it
// (HubSettings::recording); without one the hub records nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/IHubView.h"
#include "hub/jobs/RecorderJob.h"

class CDevice;
class COrvikHub;

// Where a snapshot picture goes: the logical path (events, messages) and where it lies here.
struct SnapPath {
    std::string logical;
    std::string native;
};

class IHubRecording {
public:
    virtual ~IHubRecording() = default;

    // The writer of one device channel (the plan loaders, the manual recording commands).
    virtual std::unique_ptr<RecorderJob> MakeRecorder(int deviceId, int channel,
                                                      const std::string& deviceText) = 0;
    // The initial update, once the plan stores are loaded: opens the record index and starts the
    // recording threads.
    virtual void Start() = 0;
    // The first step of the clean-up: stops the recording threads; false when one did not end in
    // time (it may still use the stores then).
    virtual bool StopThreads() = 0;
    // The clean-up after the plan stores and their writers are freed: closes the record index.
    virtual void Close() = 0;
    // The path of a new snapshot picture of the channel on the current record drive, with its
    // folders made; nothing when that drive cannot take it. `kindWord` is "MAN" for pictures
    // taken by hand, "MON" for timed and alarm pictures.
    virtual std::optional<SnapPath> BuildSnapPath(CDevice& device, int channel, const char* kindWord) = 0;
    // Why no record drive takes recordings now (record/RecordDrives' DriveProblemLines for the
    // letters of the system parameters); empty where it cannot tell. Touches the disk: never on
    // the GUI thread.
    virtual std::vector<std::string> RecordDriveProblem() { return {}; }
    // Reads the record drive table ([RecordDrives] of "Orvik.ini") again after the record disk
    // page changed it: writers choose their next file by the new table, without a restart.
    virtual void ReloadDrives() {}
    // Whether a started recording of that kind on the channel writes nothing now: its data
    // reached no file, and no file has taken it since. Its mark stays off until one does.
    virtual bool WritesNothing(int /*deviceId*/, int /*channel*/, RecordMarkKind /*kind*/) { return false; }
};

using HubRecordingFactory = std::function<std::unique_ptr<IHubRecording>(COrvikHub& hub)>;
