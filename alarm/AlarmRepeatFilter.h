#pragma once
// The repeated-alarm interval: the first alarm of a device, channel and kind gets the whole
// reaction; the same alarm again within the interval of that first one is a repeat, which the
// view lists and logs but which starts no pop-up, sound, snapshot or recording. A storm thus
// reacts at most once per interval and key, however fast the device repeats itself.
#include <chrono>
#include <cstdint>
#include <map>
#include <tuple>

namespace kv::alarm {

class AlarmRepeatFilter {
public:
    using Time = std::chrono::steady_clock::time_point;

    // True when the alarm reacts in full; a reaction restarts that key's interval.
    bool Reacts(int deviceId, std::uint8_t channel, std::uint8_t kind, Time now, std::chrono::seconds interval);
    void Clear() { last_.clear(); }

private:
    using Key = std::tuple<int, std::uint8_t, std::uint8_t>;
    std::map<Key, Time> last_;
};

}  // namespace kv::alarm
