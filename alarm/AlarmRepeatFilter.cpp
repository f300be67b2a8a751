#include "alarm/AlarmRepeatFilter.h"

namespace kv::alarm {

namespace {
// Keys whose interval is long over are dropped once the table grows this large.
constexpr std::size_t kPruneAt = 4096;
}  // namespace

bool AlarmRepeatFilter::Reacts(int deviceId, std::uint8_t channel, std::uint8_t kind, Time now,
                               std::chrono::seconds interval) {
    const Key key{deviceId, channel, kind};
    const auto it = last_.find(key);
    if (it != last_.end() && now >= it->second && now - it->second < interval) return false;
    if (last_.size() >= kPruneAt) {
        for (auto i = last_.begin(); i != last_.end();)
            i = now - i->second >= interval ? last_.erase(i) : std::next(i);
    }
    last_[key] = now;
    return true;
}

}  // namespace kv::alarm
