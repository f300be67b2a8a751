// Zoom bands and source rectangles (generic and tracked, with degenerate cells), and the window
// menu's rows for each kind of channel.
#include <gtest/gtest.h>

#include "liveview/WindowMenu.h"
#include "liveview/ZoomMath.h"

namespace {

using kv::DeviceRect;
using kv::WinRect;

TEST(ZoomMath, BandsAreCutToTheCellAndDirectionsDecideZoomOrReset) {
    EXPECT_EQ(kv::ZoomBand({10, 10}, {50, 40}, 100, 100), (WinRect{10, 10, 50, 40}));
    EXPECT_EQ(kv::ZoomBand({50, 40}, {10, 10}, 100, 100), (WinRect{10, 10, 50, 40}));
    EXPECT_EQ(kv::ZoomBand({10, 10}, {150, -20}, 100, 100), (WinRect{10, 0, 100, 10}));
    EXPECT_EQ(kv::ZoomBand({-5, -5}, {500, 500}, 100, 80), (WinRect{0, 0, 100, 80}));
    EXPECT_EQ(kv::DirectionOf({1, 1}, {5, 5}), kv::BandDirection::ZoomIn);
    EXPECT_EQ(kv::DirectionOf({5, 5}, {1, 1}), kv::BandDirection::Reset);
    EXPECT_EQ(kv::DirectionOf({1, 5}, {5, 1}), kv::BandDirection::None);
    EXPECT_EQ(kv::DirectionOf({1, 1}, {1, 5}), kv::BandDirection::None);
}

TEST(ZoomMath, ComposesInsideTheRectangleShownNow) {
    // Cell 200 x 100 over the whole CIF picture: x scale 200/352, y 100/288.
    const auto a = kv::ComposeZoom({50, 25, 150, 75}, {0, 0, 352, 288}, 200, 100);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (DeviceRect{88, 72, 264, 216}));
    // A second band zooms into the first.
    const auto b = kv::ComposeZoom({0, 0, 100, 50}, *a, 200, 100);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, (DeviceRect{88, 72, 176, 144}));
    // Nothing for an empty picture rectangle or cell (the device reports nothing yet).
    EXPECT_FALSE(kv::ComposeZoom({1, 1, 5, 5}, {}, 200, 100));
    EXPECT_FALSE(kv::ComposeZoom({1, 1, 5, 5}, {0, 0, 352, 288}, 0, 100));
}

TEST(ZoomMath, TrackedZoomStartsFromTheWholePictureThenComposes) {
    const DeviceRect whole{0, 0, 704, 576};
    const auto first = kv::TrackedZoom({100, 50, 300, 150}, {}, whole, 400, 200);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (DeviceRect{176, 144, 528, 432}));
    const auto second = kv::TrackedZoom({0, 0, 200, 100}, *first, whole, 400, 200);
    ASSERT_TRUE(second);
    // left = 0·352/400 + 176, right = 352·200/400 + left, and the same downwards.
    EXPECT_EQ(*second, (DeviceRect{176, 144, 352, 288}));
    EXPECT_FALSE(kv::TrackedZoom({0, 0, 1, 1}, *first, whole, 0, 0));
}

TEST(WindowMenu, RowsByVersionNetModePlayingAndStream) {
    using R = kv::MenuRow;
    const R sep{"", 0, true};
    const R closeOn{"close camera", kv::kCmdCloseCamera, true};
    const R closeOff{"close camera", kv::kCmdCloseCamera, false};
    const R mainRow{"Main Stream", kv::kCmdMainStream, true};
    const R subRow{"Sub Stream", kv::kCmdSubStream, true};
    const R begin{"begin record", kv::kCmdBeginRecord, true};
    const R stop{"stop record", kv::kCmdStopRecord, true};
    const R cap{"image capture", kv::kCmdImageCapture, true};
    const R front{"Front Set", kv::kCmdFrontSet, true};
    struct Case {
        kv::MenuChannel c;
        std::vector<R> rows;
    };
    const Case cases[] = {
        {{50, 0, false, 0, false}, {closeOff, mainRow, subRow, sep}},
        {{50, 0, true, 0, false}, {closeOn, subRow, sep, begin, cap, front}},
        {{50, 0, true, 1, true}, {closeOn, mainRow, sep, stop, cap, front}},
        {{46, 0, true, 1, false}, {closeOn, sep, begin, cap, front}},
        {{46, 0, false, 0, false}, {closeOff, mainRow, sep}},
        {{60, 1, false, 0, false}, {closeOff, mainRow, sep}},
        {{60, 1, true, 0, false}, {closeOn, sep, begin, cap, front}},
        // A family with its own web pages: their commands after "Front Set", while playing.
        {{60, 1, true, 0, false, true},
         {closeOn, sep, begin, cap, front, R{"sd card settings", kv::kCmdSdCardSettings, true},
          R{"WIFI settings", kv::kCmdWifiSettings, true}}},
        {{60, 1, false, 0, false, true}, {closeOff, mainRow, sep}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::WindowMenuRows(c.c), c.rows)
            << "version " << c.c.softVersion << " net " << c.c.netMode << " playing " << c.c.playing;
}

}  // namespace
