/*
 * Keeps running record searches by handle, each tagged with its login. Lookups copy the job's
 * shared pointer out under the table lock and then call into the job outside it, so a slow or
 * joining job does not hold the table.
 */
#include "sdk/simvendor/SimFindTable.h"

namespace kv::sim {

void SimFindTable::Start(int handle, int login, std::function<bool(std::vector<RecordInfo>*)> ask) {
    // The job's thread is started before the lock is taken, so the table stays free while it spins
    // up.
    auto job = std::make_shared<SimFindJob>();
    job->Start(std::move(ask));
    std::lock_guard l(m_);
    entries_[handle] = Entry{login, std::move(job)};
}

std::optional<SimFindJob::Next> SimFindTable::TakeNext(int handle, RecordInfo* out) {
    std::shared_ptr<SimFindJob> job;
    {
        std::lock_guard l(m_);
        auto it = entries_.find(handle);
        if (it == entries_.end()) return std::nullopt;
        // The copy keeps the job alive if Close erases the entry meanwhile.
        job = it->second.job;
    }
    return job->TakeNext(out);
}

bool SimFindTable::Close(int handle) {
    std::shared_ptr<SimFindJob> job;
    {
        std::lock_guard l(m_);
        auto it = entries_.find(handle);
        if (it == entries_.end()) return false;
        job = std::move(it->second.job);
        entries_.erase(it);
    }
    // A search still asking ends within the reply time-out; its answer is dropped.
    job->Join();
    return true;
}

std::vector<std::shared_ptr<SimFindJob>> SimFindTable::TakeLogin(int login) {
    std::vector<std::shared_ptr<SimFindJob>> jobs;
    std::lock_guard l(m_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.login == login) {
            jobs.push_back(std::move(it->second.job));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    return jobs;
}

std::size_t SimFindTable::Size() const {
    std::lock_guard l(m_);
    return entries_.size();
}

}  // namespace kv::sim
