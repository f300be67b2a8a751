#pragma once
// Player's own index when the main program's is missing: every recording under the "Record"
// folder of each record drive, at any depth, gets one row (files that are not recordings and
// links get none). A few threads walk a shared queue of
// folders; the scan stops at the next entry when asked and is joined before the index closes.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WorkerThread.h"
#include "record/CRecordDatabase.h"
#include "record/RecordDrives.h"

namespace kv::player {

// The row of one recording: logical path, folder, the name's device and type fields, and its
// times from its header (an unfinished one's end from its packets). Nothing for a file that is
// not a regular file named and made as a recording.
std::optional<RecordIndexRow> ScanRow(const RecordDrives& drives, const std::string& nativePath);

class RecordScan {
public:
    static constexpr int kThreads = 4;
    // `done` runs once on the last thread when every folder has been walked.
    RecordScan(CRecordDatabase& index, RecordDrives drives, std::function<void()> done = {});
    ~RecordScan();  // stops and joins
    void Start();
    void Stop();
    bool WaitDone(std::chrono::milliseconds limit);

private:
    void Walker();

    CRecordDatabase& index_;
    RecordDrives drives_;
    std::function<void()> done_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> folders_;
    int busy_ = 0;
    bool finished_ = false;
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<WorkerThread>> threads_;
};

}  // namespace kv::player
