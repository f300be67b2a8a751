/*
 * Keeps recent recording losses with their time and builds the text shown for each new one,
 * gathering the labels of losses of the same notice within kSpan.
 */
#include "liveview/RecordingLossNotice.h"

#include <algorithm>

namespace kv {

RecordingLossNotice::Shown RecordingLossNotice::Add(const std::string& notice,
                                                    const std::vector<std::string>& reasons,
                                                    const std::string& label, Clock::time_point now) {
    // Expired losses go first; one exactly kSpan old is dropped.
    std::erase_if(losses_, [&](const Loss& l) { return now - l.at >= kSpan; });
    const auto same = std::find_if(losses_.begin(), losses_.end(),
                                   [&](const Loss& l) { return l.notice == notice && l.label == label; });
    // A repeated loss of the same channel moves to the end with the new time, so its label is
    // listed once.
    if (same != losses_.end()) losses_.erase(same);
    losses_.push_back({notice, label, now});

    std::vector<std::string> labels;
    for (const Loss& l : losses_)
        if (l.notice == notice) labels.push_back(l.label);
    Shown shown;
    shown.text = notice;
    for (const std::string& r : reasons)
        shown.text += "\n" + r;
    // One label puts it in the caption and lists no channels. For losses of A then B the text ends
    // "\nA, B", in the order of the last losses.
    if (labels.size() == 1) {
        shown.caption = label;
        return shown;
    }
    shown.text += "\n";
    for (std::size_t i = 0; i < labels.size(); ++i)
        shown.text += (i ? ", " : "") + labels[i];
    return shown;
}

}  // namespace kv
