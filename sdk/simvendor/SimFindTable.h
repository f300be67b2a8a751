#pragma once
// The file searches a stand-in library has handed out, by the library's handle, each tied to
// the login it asks over. Every call may come from any thread.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sdk/simvendor/SimFindJob.h"

namespace kv::sim {

class SimFindTable {
public:
    // Starts asking on the search's own thread (see SimFindJob::Start).
    void Start(int handle, int login, std::function<bool(std::vector<RecordInfo>* files)> ask);
    // What the next question of a search answers; nothing when the handle names no search.
    std::optional<SimFindJob::Next> TakeNext(int handle, RecordInfo* out);
    // Forgets a search and waits for its question; false for an unknown handle.
    bool Close(int handle);
    // Forgets every search of a login. The jobs come back to the caller, who joins them once
    // their connection is closed, when they end at once.
    std::vector<std::shared_ptr<SimFindJob>> TakeLogin(int login);
    std::size_t Size() const;

private:
    struct Entry {
        int login = 0;
        std::shared_ptr<SimFindJob> job;  // freed (joined) outside the table's lock
    };
    mutable std::mutex m_;
    std::map<int, Entry> entries_;
};

// A found file as the Hik-shaped libraries fill it in: the name cut to its field, the span as
// local calendar fields (zero where the C library cannot convert it), size and type.
template <class Found, class FromSeconds>
void FillFoundFile(const RecordInfo& r, FromSeconds fromSeconds, Found& d) {
    using Time = decltype(d.start);
    std::copy_n(r.name.begin(), std::min(r.name.size(), d.name.size()), d.name.begin());
    d.start = fromSeconds(static_cast<std::int64_t>(r.start)).value_or(Time{});
    d.stop = fromSeconds(static_cast<std::int64_t>(r.end)).value_or(Time{});
    d.size = r.size;
    d.fileType = static_cast<std::uint8_t>(r.type);
}

}  // namespace kv::sim
