#pragma once
// A search of a device's stored recordings as the stand-in libraries hand it out: the
// simulator is asked on a thread of the job's own, the caller collects the files one by one.
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/sim/SimProtocol.h"

namespace kv::sim {

class SimFindJob {
public:
    // What the next question answers, numbered as the vendor libraries' find-next answers.
    enum class Next : int { File = 1000, NoFile = 1001, Searching = 1002, NoMore = 1003, Failed = 1004 };
    // True when a library numbers its find-next answers as Next does (checked where it casts).
    static constexpr bool NumberedAs(int file, int noFile, int searching, int noMore, int failed) {
        return file == static_cast<int>(Next::File) && noFile == static_cast<int>(Next::NoFile) &&
               searching == static_cast<int>(Next::Searching) && noMore == static_cast<int>(Next::NoMore) &&
               failed == static_cast<int>(Next::Failed);
    }

    SimFindJob() = default;
    ~SimFindJob();  // waits for the question
    SimFindJob(const SimFindJob&) = delete;
    SimFindJob& operator=(const SimFindJob&) = delete;

    // Asks on the job's thread; ask fills the files and answers whether the search succeeded.
    void Start(std::function<bool(std::vector<RecordInfo>* files)> ask);
    // The next file goes into out when the answer is File.
    Next TakeNext(RecordInfo* out);
    // Waits for the question; a search whose connection is closed ends at once.
    void Join();

private:
    std::mutex m_;
    bool done_ = false;
    bool failed_ = false;
    std::vector<RecordInfo> files_;
    std::size_t next_ = 0;
    std::thread worker_;
};

}  // namespace kv::sim
