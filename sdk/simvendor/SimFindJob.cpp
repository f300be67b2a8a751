/*
 * Runs one record search on a worker thread and lets callers poll for its files one at a time. The
 * worker sets done, failed and the list together under the mutex, and the destructor joins it.
 */
#include "sdk/simvendor/SimFindJob.h"

namespace kv::sim {

SimFindJob::~SimFindJob() {
    Join();
}

void SimFindJob::Start(std::function<bool(std::vector<RecordInfo>*)> ask) {
    worker_ = std::thread([this, ask = std::move(ask)] {
        std::vector<RecordInfo> files;
        const bool ok = ask(&files);
        std::lock_guard l(m_);
        done_ = true;
        failed_ = !ok;
        files_ = std::move(files);
    });
}

SimFindJob::Next SimFindJob::TakeNext(RecordInfo* out) {
    std::lock_guard l(m_);
    if (!done_) return Next::Searching;
    if (failed_) return Next::Failed;
    if (files_.empty()) return Next::NoFile;
    if (next_ >= files_.size()) return Next::NoMore;
    *out = files_[next_++];
    return Next::File;
}

void SimFindJob::Join() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace kv::sim
