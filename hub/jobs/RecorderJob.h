#pragma once
// What the hub needs of a channel's recording writer: the plan stores own one per recorded
// channel, the stream callback feeds it, and its full buffers come back to the job pool as
// jobs. The recording writer of the recording subsystem (record/CRecordFile) implements it;
// the defaults below are for stand-ins that only count what they are given.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hub/jobs/CJob.h"

class RecorderJob : public CJob {
public:
    // The record type code of the recordings it makes (1 manual, 2 timer plan, 4 motion,
    // 8 alarm; none for linkage until its first start).
    virtual void SetRecordType(int type) = 0;
    // Between its start and its stop; only started writers are given packets.
    virtual bool IsStarted() const = 0;
    // One stream packet of its device channel.
    virtual int Write(const std::uint8_t* packet, std::uint32_t length, int deviceId) = 0;

    // Starts recording with the type code; ignored while started (the first type stays).
    virtual void Start(int /*type*/) {}
    // Ends the recording: what was received is written and the file finalised.
    virtual void Stop() {}
    // The disk recycler's switch: started or not, and stopped because the disks are full (the
    // timer plan does not start such a writer again while the full-disk policy stops recording).
    virtual void SetStartedFlags(bool /*started*/, bool /*stoppedForFullDisk*/) {}
    virtual bool StoppedForFullDisk() const { return false; }
    // Whether a record drive can take its files now, or once the recycler has made room: a
    // recording that would drop everything is not begun.
    virtual bool DriveAvailable() const { return true; }
};

// Makes the writer of one device channel (device id, channel, device text of at most 47
// characters); null when none can be made.
using RecorderFactory =
    std::function<std::unique_ptr<RecorderJob>(int deviceId, int channel, const std::string& deviceText)>;
