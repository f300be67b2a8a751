#pragma once
// One notice for recordings that lose their drive together. A full or lost drive ends the
// recordings of many channels within a second or two; each shown as a notice of its own, they
// replace one another in the sliding box and the operator sees only the last channel. Here the
// channels lost within a span gather: every new loss gives the notice again, listing them all.
#include <chrono>
#include <string>
#include <vector>

namespace kv {

class RecordingLossNotice {
public:
    using Clock = std::chrono::steady_clock;
    // How long a loss stays in the list of the next notice.
    static constexpr std::chrono::seconds kSpan{30};

    struct Shown {
        std::string caption;  // the channel's label for one channel, else empty (the caller's own)
        std::string text;     // the notice, the reasons below it, then the channels
    };

    // A channel (`label`, e.g. "Gate CH01") lost its recording for `notice` (the untranslated
    // text); `reasons` say why, drive by drive. Losses of another notice keep their own list.
    Shown Add(const std::string& notice, const std::vector<std::string>& reasons, const std::string& label,
              Clock::time_point now);

private:
    struct Loss {
        std::string notice, label;
        Clock::time_point at;
    };
    std::vector<Loss> losses_;
};

}  // namespace kv
