// Recordings that lose their drive together are told in one notice that lists the channels.
#include <gtest/gtest.h>

#include "liveview/RecordingLossNotice.h"

using namespace std::chrono_literals;
using kv::RecordingLossNotice;

namespace {

TEST(RecordingLossNoticeTest, SixteenChannelsLostTogetherEndInOneNoticeListingThemAll) {
    RecordingLossNotice notice;
    const auto t0 = RecordingLossNotice::Clock::now();
    const std::vector<std::string> reasons{"D: has no room"};
    RecordingLossNotice::Shown last;
    // Sixteen losses arrive 100 ms apart, so all of them fall in the span over which one notice
    // keeps collecting channels.
    for (int ch = 1; ch <= 16; ++ch) {
        char label[32];
        std::snprintf(label, sizeof label, "Gate CH%02d", ch);
        last = notice.Add("data lost", reasons, label, t0 + std::chrono::milliseconds(100 * ch));
        if (ch == 1) {
            EXPECT_EQ(last.caption, "Gate CH01") << "one channel: its own notice";
            EXPECT_EQ(last.text, "data lost\nD: has no room");
        }
    }
    // From the second channel on, the caption is empty. The channels, joined by ", ", go on a last
    // line after the notice and its reasons.
    EXPECT_EQ(last.caption, "");
    std::string all;
    for (int ch = 1; ch <= 16; ++ch) {
        char label[32];
        std::snprintf(label, sizeof label, "%sGate CH%02d", ch == 1 ? "" : ", ", ch);
        all += label;
    }
    EXPECT_EQ(last.text, "data lost\nD: has no room\n" + all) << "the box that stays shows every channel";
}

TEST(RecordingLossNoticeTest, ListsKeepToTheirNoticeAndTheirSpanAndNameAChannelOnce) {
    RecordingLossNotice notice;
    const auto t0 = RecordingLossNotice::Clock::now();
    struct Step {
        const char* notice;
        const char* label;
        std::chrono::seconds at;
        const char* caption;
        const char* text;
    };
    // Each notice text keeps a list of its own. A channel added again moves to the end rather than
    // appearing twice. By 40 s the list has started again from a single channel.
    const Step steps[] = {
        {"data lost", "A CH01", 0s, "A CH01", "data lost"},
        {"drive lost", "B CH02", 1s, "B CH02", "drive lost"},  // another notice: a list of its own
        {"data lost", "A CH02", 2s, "", "data lost\nA CH01, A CH02"},
        {"data lost", "A CH01", 3s, "", "data lost\nA CH02, A CH01"},  // lost again: named once, last
        {"data lost", "C CH01", 40s, "C CH01", "data lost"},           // the earlier losses are old news
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.label) + " at " + std::to_string(s.at.count()));
        // With no reasons, the text is just the notice, or the notice with the list on a second
        // line.
        const auto shown = notice.Add(s.notice, {}, s.label, t0 + s.at);
        EXPECT_EQ(shown.caption, s.caption);
        EXPECT_EQ(shown.text, s.text);
    }
}

}  // namespace
