// The weekly schedule editor: what a stored day segment shows and what goes back.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTimeEdit>

#include "uikit/DayScheduleEditor.h"

using uikit::DaySegmentBytes;
using uikit::SegmentTimeKind;

namespace {

TEST(DaySegmentCodecTest, WhatStoredBytesShow) {
    struct Case {
        DaySegmentBytes bytes;
        bool on;
        QTime start;
        SegmentTimeKind startKind;
        QTime end;
        SegmentTimeKind endKind;
    };
    using K = SegmentTimeKind;
    const Case cases[] = {
        {{1, 8, 30, 5, 17, 45, 0, 0}, true, QTime(8, 30, 5), K::Exact, QTime(17, 45, 0), K::Exact},
        {{0, 0, 0, 0, 23, 59, 59, 9}, false, QTime(0, 0, 0), K::Exact, QTime(23, 59, 59), K::Exact},
        // only 1 ticks the box
        {{2, 0, 0, 0, 0, 0, 0, 0}, false, QTime(0, 0, 0), K::Exact, QTime(0, 0, 0), K::Exact},
        {{200, 0, 0, 0, 0, 0, 0, 0}, false, QTime(0, 0, 0), K::Exact, QTime(0, 0, 0), K::Exact},
        // a picker that gave no time, and the end of the day
        {{1, 255, 255, 255, 255, 255, 255, 0}, true, QTime(0, 0, 0), K::NoTime, QTime(23, 59, 59), K::NoTime},
        {{1, 6, 0, 0, 24, 0, 0, 0}, true, QTime(6, 0, 0), K::Exact, QTime(23, 59, 59), K::EndOfDay},
        // what a faulty device may send shows at the nearest valid time instead of failing
        {{1, 30, 75, 99, 24, 30, 0, 0},
         true,
         QTime(23, 59, 59),
         K::OutOfRange,
         QTime(23, 30, 0),
         K::OutOfRange},
        {{1, 255, 0, 0, 12, 60, 0, 0}, true, QTime(23, 0, 0), K::OutOfRange, QTime(12, 59, 0), K::OutOfRange},
    };
    for (const Case& c : cases) {
        const uikit::DayRowShown shown = uikit::ShowSegment(c.bytes);
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(shown.on, c.on);
        EXPECT_EQ(shown.start.time, c.start);
        EXPECT_EQ(shown.start.kind, c.startKind);
        EXPECT_EQ(shown.end.time, c.end);
        EXPECT_EQ(shown.end.kind, c.endKind);
    }
}

TEST(DaySegmentCodecTest, WhatGoesBack) {
    struct Case {
        DaySegmentBytes asRead;
        bool on;
        QTime start, end;
        DaySegmentBytes written;
    };
    const Case cases[] = {
        // untouched rows come back byte for byte, the last byte included
        {{1, 8, 30, 5, 17, 45, 0, 7}, true, QTime(8, 30, 5), QTime(17, 45, 0), {1, 8, 30, 5, 17, 45, 0, 7}},
        {{1, 255, 255, 255, 24, 0, 0, 3},
         true,
         QTime(0, 0, 0),
         QTime(23, 59, 59),
         {1, 255, 255, 255, 24, 0, 0, 3}},
        // edited values replace them, the last byte still as read
        {{0, 0, 0, 0, 23, 59, 59, 7}, true, QTime(1, 2, 3), QTime(4, 5, 6), {1, 1, 2, 3, 4, 5, 6, 7}},
        {{1, 255, 255, 255, 24, 0, 0, 0},
         true,
         QTime(0, 0, 1),
         QTime(23, 59, 58),
         {1, 0, 0, 1, 23, 59, 58, 0}},
        // an on byte the box could not show goes back as the box says
        {{5, 1, 0, 0, 2, 0, 0, 0}, false, QTime(1, 0, 0), QTime(2, 0, 0), {0, 1, 0, 0, 2, 0, 0, 0}},
        // out-of-range device values never go back: the valid time shown does
        {{1, 30, 75, 99, 24, 30, 0, 0},
         true,
         QTime(23, 59, 59),
         QTime(23, 30, 0),
         {1, 23, 59, 59, 23, 30, 0, 0}},
        // a picker without a time
        {{1, 8, 0, 0, 9, 0, 0, 0}, true, QTime(), QTime(9, 0, 0), {1, 255, 255, 255, 9, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uikit::SegmentToWrite(c.asRead, c.on, c.start, c.end), c.written)
            << ::testing::PrintToString(c.asRead);
}

TEST(DayScheduleEditorTest, RowsShowTheScheduleAndGiveBackWhatTheOperatorChanged) {
    uikit::DayScheduleEditor editor;
    EXPECT_EQ(editor.DayCheck(0)->text(), "Everyday");
    EXPECT_EQ(editor.DayCheck(1)->text(), "Sun");
    EXPECT_EQ(editor.DayCheck(7)->text(), "Sat");
    uikit::ScheduleBytes defaults;
    defaults.fill(uikit::DefaultDaySegment());
    EXPECT_EQ(editor.Schedule(), defaults);

    uikit::ScheduleBytes rows{};
    for (int row = 0; row < uikit::kScheduleRows; ++row)
        rows[row] = {std::uint8_t(row % 2), std::uint8_t(row), 15, 0, 24, 0, 0, std::uint8_t(0xA0 + row)};
    rows[3] = {1, 255, 255, 255, 255, 255, 255, 0x11};
    QSignalSpy edited(&editor, &uikit::DayScheduleEditor::Edited);
    editor.SetSchedule(rows);
    EXPECT_EQ(edited.count(), 0);  // filling is not an edit
    EXPECT_TRUE(editor.DayCheck(3)->isChecked());
    EXPECT_FALSE(editor.DayCheck(2)->isChecked());
    EXPECT_EQ(editor.StartEdit(5)->time(), QTime(5, 15, 0));
    EXPECT_EQ(editor.EndEdit(5)->time(), QTime(23, 59, 59));
    EXPECT_EQ(editor.Schedule(), rows);

    editor.DayCheck(2)->setChecked(true);
    editor.EndEdit(6)->setTime(QTime(18, 0, 0));
    editor.StartEdit(3)->setTime(QTime(7, 0, 0));
    EXPECT_EQ(edited.count(), 3);
    uikit::ScheduleBytes expected = rows;
    expected[2][0] = 1;
    expected[6] = {0, 6, 15, 0, 18, 0, 0, 0xA6};
    expected[3] = {1, 7, 0, 0, 255, 255, 255, 0x11};
    EXPECT_EQ(editor.Schedule(), expected);

    editor.SetDefaults();
    EXPECT_EQ(editor.Schedule(), defaults);
    editor.SetRowLabel(1, "Sunday");
    EXPECT_EQ(editor.DayCheck(1)->text(), "Sunday");
}

}  // namespace
