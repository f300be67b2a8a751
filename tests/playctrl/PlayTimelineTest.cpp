// Frame times, key-frame lookups and the conversion's cut range, from bare packet times.
#include <gtest/gtest.h>

#include "playlib/ClipConverter.h"
#include "playlib/PlayTimeline.h"

namespace {

using kv::PlayTimeline;

std::vector<std::uint32_t> Seconds(std::uint32_t start, const std::vector<int>& perSecond) {
    std::vector<std::uint32_t> out;
    for (std::size_t s = 0; s < perSecond.size(); ++s)
        for (int i = 0; i < perSecond[s]; ++i)
            out.push_back(start + static_cast<std::uint32_t>(s));
    return out;
}

TEST(PlayTimelineTest, SpreadsEachSecondAtTheFrameRate) {
    struct Case {
        const char* name;
        std::vector<int> perSecond;
        int fps;
        std::vector<std::int64_t> firstMsOfEachSecond;  // offset of the first frame within its second
        std::int64_t stepOfFirstSecond;
    };
    const Case cases[] = {
        {"whole seconds", {25, 25, 25}, 25, {0, 0, 0}, 40},
        // The recording began 400 ms before the end of its first second.
        {"partial first second", {10, 25, 25, 7}, 25, {600, 0, 0, 0}, 40},
        {"ten frames a second", {10, 10, 10, 10}, 10, {0, 0, 0, 0}, 100},
        {"one busy second", {25, 30, 25, 25}, 25, {0, 0, 0, 0}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto secs = Seconds(1000, c.perSecond);
        int fps = 0;
        const auto ms = PlayTimeline::AssignTimes(secs, fps);
        EXPECT_EQ(fps, c.fps);
        std::size_t i = 0;
        for (std::size_t s = 0; s < c.perSecond.size(); ++s) {
            EXPECT_EQ(ms[i], (1000 + static_cast<std::int64_t>(s)) * 1000 + c.firstMsOfEachSecond[s])
                << "second " << s;
            i += static_cast<std::size_t>(c.perSecond[s]);
        }
        EXPECT_EQ(ms[1] - ms[0], c.stepOfFirstSecond);
        for (std::size_t k = 1; k < ms.size(); ++k)
            EXPECT_LT(ms[k - 1], ms[k]) << k;
    }
    // 30 frames in one second are squeezed into it rather than spilling into the next.
    int fps = 0;
    const auto busy = PlayTimeline::AssignTimes(Seconds(0, {25, 30, 25}), fps);
    EXPECT_LT(busy[54], 2000);
}

TEST(PlayTimelineTest, LookupsAndKeyFrames) {
    // Two seconds at 5 frames a second, key frames every 4 frames, the first two frames before
    // any key frame.
    const auto secs = Seconds(100, {5, 5, 5});
    std::vector<bool> raps(secs.size(), false);
    for (std::size_t i = 2; i < raps.size(); i += 4)
        raps[i] = true;
    const PlayTimeline t = PlayTimeline::FromSeconds(secs, raps);
    ASSERT_EQ(t.Size(), 13u) << "frames before the first key frame cannot be shown";
    EXPECT_EQ(t.KeyFrameCount(), 4u);
    EXPECT_EQ(t.FirstMs(), 100400);  // third frame of the first second
    EXPECT_EQ(t.FirstAtOrAfter(101000), 3u);
    EXPECT_EQ(t.FirstAtOrAfter(101001), 4u);
    EXPECT_EQ(t.FirstAtOrAfter(0), 0u);
    EXPECT_EQ(t.FirstAtOrAfter(103000), PlayTimeline::npos);
    EXPECT_EQ(t.LastAtOrBefore(101000), 3u);
    EXPECT_EQ(t.LastAtOrBefore(100399), PlayTimeline::npos);
    EXPECT_EQ(t.RapAtOrBefore(3), 0u);
    EXPECT_EQ(t.RapAtOrBefore(4), 4u);
    EXPECT_EQ(t.RapAtOrBefore(7), 4u);
    EXPECT_EQ(t.NextRap(5), 8u);
    EXPECT_EQ(t.NextRap(13), PlayTimeline::npos);
}

TEST(ClipConverterTest, RangeFollowsThePercentagesFromTheKeyFrameBefore) {
    // 250 frames at 25 a second (0 ms to 9960 ms), key frame every 10 frames.
    const auto secs = Seconds(5000, {25, 25, 25, 25, 25, 25, 25, 25, 25, 25});
    std::vector<bool> raps(secs.size());
    for (std::size_t i = 0; i < raps.size(); i += 10)
        raps[i] = true;
    const PlayTimeline t = PlayTimeline::FromSeconds(secs, raps);
    struct Case {
        int start, end;
        std::size_t first, last;
    };
    const Case cases[] = {
        {0, 100, 0, 249},   {0, 0, 0, 249},  // the whole file
        {16, 66, 40, 164},                   // 1593 ms -> frame 40 (a key frame); 6573 ms -> frame 164
        {17, 66, 40, 164},                   // 1693 ms -> frame 43, cut from key frame 40
        {50, 50, 120, 125},  // 4980 ms: frame 125 is the first at or after it, from key frame 120
        {-5, 300, 0, 249},  {100, 100, 240, 249},
    };
    for (const Case& c : cases) {
        auto r = kv::ClipConverter::SelectRange(t, c.start, c.end);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->first, c.first) << c.start << ".." << c.end;
        EXPECT_EQ(r->last, c.last) << c.start << ".." << c.end;
    }
    EXPECT_FALSE(kv::ClipConverter::SelectRange(PlayTimeline{}, 0, 100));
}

}  // namespace
