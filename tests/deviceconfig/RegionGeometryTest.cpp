// The area editor's mouse rules, the mask frames and the sensitivity scale, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deviceconfig/RegionGeometry.h"

namespace {

using namespace kv::cfg;

struct Step {
    char what;  // p press, m move (button down), u move (button up), r release, d double click
    int x = 0, y = 0;
};

// Every editor built here has a client half the picture's size in each direction, so each expected
// picture coordinate below is twice the client one.
RegionEditorModel Editor(int clientW, int clientH, int pictureW, int pictureH) {
    RegionEditorModel m;
    m.Resize(clientW, clientH);
    m.AddRegion(0, 0, 0, 0, pictureW, pictureH);  // sets the picture size only
    return m;
}

// Letters outside the five handled ones fall through the switch and do nothing, and a step's x and
// y are not read for 'r'.
void Apply(RegionEditorModel& m, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.what) {
            case 'p':
                m.Press(s.x, s.y);
                break;
            case 'm':
                m.Move(s.x, s.y, true);
                break;
            case 'u':
                m.Move(s.x, s.y, false);
                break;
            case 'r':
                m.Release();
                break;
            case 'd':
                m.DoubleClick(s.x, s.y);
                break;
        }
    }
}

// Passes through the integer midpoint before the end point. For example, Drag(100, 100, 116, 116)
// moves to 108, 108 and then to 116, 116, so the model sees two button-down moves before the
// release.
std::vector<Step> Drag(int x0, int y0, int x1, int y1) {
    return {{'p', x0, y0}, {'m', (x0 + x1) / 2, (y0 + y1) / 2}, {'m', x1, y1}, {'r'}};
}

// Regions() can also hold areas that were never completed, so this count can be lower than its
// size.
int Finished(const RegionEditorModel& m) {
    int n = 0;
    for (const EditorRegion& r : m.Regions())
        n += r.finished ? 1 : 0;
    return n;
}

TEST(RegionEditor, DragsCompleteAnAreaOnlyFromSixteenPixelsRightAndDown) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int finished;
        int regions;  // finished or not
    };
    const Case cases[] = {
        {"16 right and down", Drag(100, 100, 116, 116), 1, 1},
        {"15 right", Drag(100, 100, 115, 140), 0, 1},
        {"15 down", Drag(100, 100, 140, 115), 0, 1},
        {"bottom-right to top-left", Drag(200, 200, 100, 100), 0, 1},
        {"click without drag", {{'p', 50, 60}, {'r'}}, 0, 1},
        {"two areas",
         [] {
             auto s = Drag(10, 10, 60, 60);
             auto t = Drag(100, 100, 200, 150);
             s.insert(s.end(), t.begin(), t.end());
             return s;
         }(),
         2, 2},
        // A tiny leftover is replaced by the next press.
        {"click then drag",
         [] {
             std::vector<Step> s = {{'p', 5, 5}, {'r'}};
             auto t = Drag(100, 100, 200, 150);
             s.insert(s.end(), t.begin(), t.end());
             return s;
         }(),
         1, 1},
        // Moves with the button up end the drag: the area stays as far as it was dragged.
        {"button released outside", {{'p', 10, 10}, {'m', 40, 40}, {'u', 80, 80}, {'r'}}, 1, 1},
    };
    // Each case gets a fresh editor, so no region or drag state carries over from one row to the
    // next. After each one the drag must be over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionEditorModel m = Editor(640, 360, 1280, 720);
        Apply(m, c.steps);
        EXPECT_EQ(Finished(m), c.finished);
        EXPECT_EQ(static_cast<int>(m.Regions().size()), c.regions);
        EXPECT_FALSE(m.Dragging());
    }
}

TEST(RegionEditor, ADragGivesPictureCoordinatesAndTheStoredRecord) {
    RegionEditorModel m = Editor(640, 360, 1280, 720);
    Apply(m, Drag(10, 20, 110, 220));
    ASSERT_EQ(m.Regions().size(), 1u);
    // The client point 10,20 becomes picture 20,40, and 110,220 becomes 220,440.
    EXPECT_EQ(m.Regions()[0].picture, (IntRect{20, 40, 220, 440}));
    const AreaRecords out = m.GetRegions();
    // The record holds a width and height, not corners: 220 - 20 = 200 and 440 - 40 = 400. Slots
    // with no area stay default.
    EXPECT_EQ(out[0], (MotionArea{20, 40, 200, 400}));
    EXPECT_EQ(out[1], MotionArea{});
}

TEST(RegionEditor, MovesOutsideTheClientAreaAreIgnored) {
    RegionEditorModel m = Editor(640, 360, 1280, 720);
    // The move to 900,-5 lies outside the 640x360 client, so the area keeps the corner from the
    // move before it.
    Apply(m, {{'p', 600, 300}, {'m', 639, 359}, {'m', 900, -5}, {'r'}});
    ASSERT_EQ(m.Regions().size(), 1u);
    EXPECT_TRUE(m.Regions()[0].finished);
    EXPECT_EQ(m.Regions()[0].window, (IntRect{600, 300, 639, 359}));
    // The last accepted corner 639,359 is doubled to 1278,718.
    EXPECT_EQ(m.Regions()[0].picture, (IntRect{1200, 600, 1278, 718}));
}

TEST(RegionEditor, AFifthDragChangesNothingUntilCleared) {
    RegionEditorModel m = Editor(640, 360, 1280, 720);
    // Four loaded areas fill every slot that the following drag could use.
    m.LoadAreas({MotionArea{0, 0, 100, 100}, {200, 0, 100, 100}, {400, 0, 100, 100}, {600, 0, 100, 100}},
                1280, 720);
    ASSERT_EQ(Finished(m), 4);
    const auto before = m.Regions();
    Apply(m, Drag(300, 200, 400, 300));
    EXPECT_EQ(m.Regions(), before);
    m.ClearRegions();
    for (int i = 0; i < 4; ++i)
        Apply(m, Drag(10 + 100 * i, 10, 60 + 100 * i, 60));
    EXPECT_EQ(Finished(m), 4);
    m.SelectAll();
    ASSERT_EQ(m.Regions().size(), 1u);
    // SelectAll replaces all four areas with a single one covering the picture inside a 5-pixel
    // margin on the left and top.
    EXPECT_EQ(m.GetRegions()[0], (MotionArea{5, 5, 1255, 710}));
}

TEST(RegionEditor, LoadingSkipsEmptyAreasAndAddingSetsThePictureSize) {
    RegionEditorModel m = Editor(640, 360, 704, 576);
    // This rectangle is degenerate, so no area is added, but the picture size still changes to
    // 1280x720.
    m.AddRegion(0, 10, 0, 50, 1280, 720);
    EXPECT_TRUE(m.Regions().empty());
    EXPECT_EQ(m.PictureWidth(), 1280);
    EXPECT_EQ(m.PictureHeight(), 720);
    // Only the third record has both a width and a height, so it is the only one loaded.
    m.LoadAreas({MotionArea{0, 0, 1280, 0}, {10, 10, 0, 5}, {64, 72, 128, 144}, {}}, 1280, 720);
    ASSERT_EQ(m.Regions().size(), 1u);
    // At half scale, 64,72 gives 32,36, and the far corner 64+128,72+144 = 192,216 gives 96,108.
    EXPECT_EQ(m.Regions()[0].window, (IntRect{32, 36, 96, 108}));
    // Saved, the empty ones are gone and the loaded one comes first.
    EXPECT_EQ(m.GetRegions()[0], (MotionArea{64, 72, 128, 144}));
    EXPECT_EQ(m.GetRegions()[1], MotionArea{});
}

TEST(RegionEditor, DoubleClickRemovesTheFirstDegenerateOrTheFirstAreaUnderIt) {
    RegionEditorModel m = Editor(640, 360, 1280, 720);
    Apply(m, Drag(10, 10, 200, 200));
    Apply(m, Drag(100, 100, 300, 300));
    Apply(m, Drag(400, 10, 500, 100));
    // Inside both overlapping areas: the press leaves a tiny area at the end, the earlier of
    // the two overlapping ones goes.
    Apply(m, {{'p', 150, 150}, {'r'}, {'d', 150, 150}, {'r'}});
    ASSERT_EQ(Finished(m), 2);
    EXPECT_EQ(m.Regions()[0].window, (IntRect{100, 100, 300, 300}));
    // Now the tiny one is the first degenerate area: it goes, wherever the click is.
    m.DoubleClick(600, 300);
    // Removing the tiny area leaves the two finished areas.
    EXPECT_EQ(m.Regions().size(), 2u);
    EXPECT_EQ(Finished(m), 2);
    // Outside every area nothing more happens.
    m.DoubleClick(630, 350);
    EXPECT_EQ(m.Regions().size(), 2u);
}

TEST(RegionEditor, ResizeRescalesFromPictureCoordinatesAndSurvivesUnscaledAreas) {
    RegionEditorModel m = Editor(640, 360, 1280, 720);
    Apply(m, Drag(10, 20, 110, 220));
    // The click area sits last, at index 1.
    Apply(m, {{'p', 300, 300}, {'r'}});  // a click leaves an area without a picture frame
    m.Resize(1280, 720);
    // At a 1280x720 client the scale is one, so window and picture coordinates agree.
    EXPECT_EQ(m.Regions()[0].window, (IntRect{20, 40, 220, 440}));
    // An area without a picture frame keeps its window coordinates through the resize.
    EXPECT_EQ(m.Regions()[1].window, (IntRect{300, 300, 300, 300}));
    m.Resize(0, 0);
    // A zero-sized client draws nothing, even on a 100x100 surface.
    EXPECT_TRUE(m.DrawnRects(100, 100).empty());
    m.Resize(320, 180);
    // At a quarter scale, picture 20,40,220,440 gives 5,10,55,110. This is computed from picture
    // coordinates, not from the zero-sized step before it.
    EXPECT_EQ(m.Regions()[0].window, (IntRect{5, 10, 55, 110}));
    // Drawn on a surface twice the client's size, every coordinate doubles.
    EXPECT_EQ(m.DrawnRects(640, 360)[0], (IntRect{10, 20, 110, 220}));
    // Resizing leaves the stored record as it was saved.
    EXPECT_EQ(m.GetRegions()[0], (MotionArea{20, 40, 200, 400}));
}

TEST(RegionEditor, AnEmptyClientGivesNoPictureCoordinatesInsteadOfDividingByZero) {
    // The model is default-built, so its client and picture sizes are never set before these
    // calls.
    RegionEditorModel m;
    m.Press(0, 0);
    m.Move(5, 5, true);  // outside an empty client: ignored
    m.Release();
    m.AddRegion(10, 10, 20, 20, 0, 0);
    m.Resize(100, 100);
    EXPECT_EQ(m.Regions().size(), 1u);
    // The area added with a zero picture size exists but is not counted as finished, even after a
    // resize.
    EXPECT_FALSE(m.Regions()[0].finished);
}

// Each row gives a size code, the client size, the two drag points and the rectangle expected in
// the mask frame.
struct MaskCase {
    const char* name;
    int sizeCode, clientW, clientH;
    int x0, y0, x1, y1;
    MaskRect stored;
};

TEST(MaskGeometry, DragsAreStoredInTheMaskFrameOnMultiplesOfFour) {
    const MaskCase cases[] = {
        {"D1 in 352x288", 1, 352, 288, 10, 10, 110, 60, {20, 20, 200, 100}},
        {"720P in 640x360", 4, 640, 360, 0, 0, 320, 180, {0, 0, 640, 720}},
        {"CIF at its size", 2, 352, 288, 10, 10, 110, 60, {20, 20, 200, 100}},
        {"QCIF at its size", 3, 176, 144, 1, 1, 11, 21, {4, 4, 40, 80}},
        {"click without move", 1, 704, 576, 103, 57, 103, 57, {100, 56, 0, 0}},
        {"reversed drag", 1, 704, 576, 300, 200, 100, 100, {100, 100, 200, 100}},
        // The window keeps the mouse while the button is down: points outside are held to it.
        {"beyond the window", 1, 352, 288, 300, 250, 900, 700, {600, 500, 104, 76}},
        {"left of and above it", 4, 640, 360, -50, -30, 100, 50, {0, 0, 200, 200}},
        {"unknown size code", 7, 352, 288, 10, 10, 110, 60, {0, 0, 0, 0}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty previous scale is passed, so the size code alone decides the scale.
        const MaskScales s = ScalesFor(c.sizeCode, c.clientW, c.clientH, {});
        EXPECT_EQ(MaskFromDrag(c.x0, c.y0, c.x1, c.y1, c.clientW, c.clientH, c.sizeCode, s), c.stored);
    }
}

TEST(MaskGeometry, StoredAreasAreFramedWhereTheyWereDrawn) {
    struct Case {
        int sizeCode, clientW, clientH;
        MaskRect area;
        IntRect window;
    };
    const Case cases[] = {
        {1, 352, 288, {20, 20, 200, 100}, {10, 10, 110, 60}},
        {2, 704, 576, {20, 20, 200, 100}, {20, 20, 220, 120}},
        {3, 176, 144, {4, 4, 40, 80}, {1, 1, 11, 21}},
        {4, 640, 360, {0, 0, 640, 720}, {0, 0, 320, 180}},
        {9, 100, 100, {8, 8, 16, 16}, {8, 8, 24, 24}},  // no frame: as stored, scales as they were
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeCode);
        const MaskScales s = ScalesFor(c.sizeCode, c.clientW, c.clientH, {});
        EXPECT_EQ(MaskToWindow(c.area, c.sizeCode, s), c.window);
    }
    // A record with a zero width or height has no window rectangle.
    EXPECT_EQ(MaskToWindow({8, 8, 0, 16}, 1, {}), std::nullopt);
    EXPECT_EQ(MaskToWindow({8, 8, 16, 0}, 1, {}), std::nullopt);
}

TEST(MaskGeometry, ScalesFollowTheSizeCodeAndKeepThePreviousForOthers) {
    const MaskScales previous{0.25f, 0.75f};
    const MaskScales d1 = ScalesFor(1, 352, 288, previous);
    EXPECT_FLOAT_EQ(d1.horizontal, 0.5f);
    EXPECT_FLOAT_EQ(d1.vertical, 0.5f);
    const MaskScales hd = ScalesFor(4, 640, 360, previous);
    EXPECT_FLOAT_EQ(hd.horizontal, 0.5f);
    EXPECT_FLOAT_EQ(hd.vertical, 0.5f);
    // Size code 0 has no scale of its own, so the previous pair comes back unchanged.
    const MaskScales other = ScalesFor(0, 640, 360, previous);
    EXPECT_FLOAT_EQ(other.horizontal, 0.25f);
    EXPECT_FLOAT_EQ(other.vertical, 0.75f);
}

TEST(Sensitivity, EveryStepReadsBackAsWrittenAndTheEndsAreHeld) {
    // These are the stored values for the sixteen shown steps, from 6 up to 100.
    const int stored[] = {6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100};
    for (int s = 1; s <= 16; ++s) {
        EXPECT_EQ(SensitivityStored(s), stored[s - 1]) << s;
        EXPECT_EQ(SensitivityShown(stored[s - 1]), s) << s;
    }
    EXPECT_EQ(SensitivityShown(0), 1);
    EXPECT_EQ(SensitivityShown(1), 1);
    // 7 lies between the stored values 6 and 12, so it reads as step 2.
    EXPECT_EQ(SensitivityShown(7), 2);  // between two steps: the next one up
    EXPECT_EQ(SensitivityShown(100), 16);
    // Values above 100 or below 1 are held at the ends, 16 and 1.
    EXPECT_EQ(SensitivityShown(5000), 16);
    EXPECT_EQ(SensitivityShown(-3), 1);
}

// The motion save's checks, sensitivity first, each with its own text.
TEST(Sensitivity, TheMotionSaveRefusesTheSensitivityBeforeTheClearingTime) {
    // A null refusal means the save is accepted. The accepted ranges are sensitivity 1-16 and
    // minutes 0-1000.
    const struct {
        std::int64_t sensitivity, minutes;
        const char* refusal;
    } cases[] = {
        {1, 0, nullptr},
        {16, 1000, nullptr},
        {17, 5, "detection sensitivity parameter error"},
        {0, 5, "detection sensitivity parameter error"},
        {17, 1001, "detection sensitivity parameter error"},
        {16, 1001, "auto remove time error"},
        {8, -1, "auto remove time error"},
    };
    for (const auto& c : cases) {
        const char* got = MotionRefusal(c.sensitivity, c.minutes);
        // EXPECT_STREQ treats two null pointers as equal, so accepted cases compare cleanly.
        EXPECT_STREQ(got, c.refusal) << c.sensitivity << " " << c.minutes;
    }
}

}  // namespace
