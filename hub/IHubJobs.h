#pragma once
// The hub's job pool as the recording core and the recorders see it: a job straight to the pool,
// a recorder's full buffer through the job dispatch thread, and the wait for a writer's queued
// jobs before it is freed.
class CJob;

class IHubJobs {
public:
    virtual ~IHubJobs() = default;

    // WM_RUN_JOB: a job straight to the pool; false for none or without a pool.
    virtual bool Run(CJob* job) = 0;
    // A recorder's buffer is full (message 3027 to the job dispatch thread); false once it stopped.
    virtual bool PostRecordBufferFull(CJob* job) = 0;
    // Returns once no run of the job is queued or running (nothing without a pool).
    virtual void Drain(CJob* job) = 0;
};
