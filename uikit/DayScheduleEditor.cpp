/*
 * Edits eight schedule rows, each with an on box and start and end pickers, over the 8-byte day
 * segments. SetSchedule keeps the bytes as read and shows each row through ShowSegment. Schedule()
 * pairs those kept bytes with the widgets' current state through SegmentToWrite. This keeps
 * encodings the pickers cannot show, such as 24:00:00 or 255 bytes, unless the operator changes
 * that picker. The filling_ flag mutes Edited while rows are filled from code.
 */
#include "uikit/DayScheduleEditor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QTimeEdit>
#include <algorithm>

#include "skinlib/WindowText.h"

namespace uikit {
namespace {

constexpr std::uint8_t kNoTime = 255;

// Checks the cases in order. For example, {255,255,255} as an end shows 23:59:59 as NoTime,
// {24,0,0} shows 23:59:59 as EndOfDay, and {25,70,3} shows 23:59:03 as OutOfRange.
SegmentTimeShown ShowTime(const std::uint8_t* hms, bool isEnd) {
    const int h = hms[0], m = hms[1], s = hms[2];
    if (h == kNoTime && m == kNoTime && s == kNoTime)
        return {isEnd ? QTime(23, 59, 59) : QTime(0, 0, 0), SegmentTimeKind::NoTime};
    if (h == 24 && m == 0 && s == 0) return {QTime(23, 59, 59), SegmentTimeKind::EndOfDay};
    if (h <= 23 && m <= 59 && s <= 59) return {QTime(h, m, s), SegmentTimeKind::Exact};
    return {QTime(std::min(h, 23), std::min(m, 59), std::min(s, 59)), SegmentTimeKind::OutOfRange};
}

void WriteTime(std::uint8_t* hms, const SegmentTimeShown& shown, QTime now) {
    // A stored end of 24:00:00 shows as 23:59:59. If the picker still reads 23:59:59, the bytes
    // stay 24,0,0. If it reads 23:00:00, they become 23,0,0.
    const bool keepStored = shown.kind == SegmentTimeKind::NoTime || shown.kind == SegmentTimeKind::EndOfDay;
    if (keepStored && now == shown.time) return;  // the operator left it: the device's own encoding stays
    if (!now.isValid()) {
        hms[0] = hms[1] = hms[2] = kNoTime;
        return;
    }
    hms[0] = static_cast<std::uint8_t>(now.hour());
    hms[1] = static_cast<std::uint8_t>(now.minute());
    hms[2] = static_cast<std::uint8_t>(now.second());
}

const char* const kDefaultLabels[kScheduleRows] = {"Everyday", "Sun", "Mon", "Tue",
                                                   "Wed",      "Thu", "Fri", "Sat"};

}  // namespace

DayRowShown ShowSegment(const DaySegmentBytes& bytes) {
    // Bytes 1–3 are the start and 4–6 the end. Byte 7 is not shown.
    return {bytes[0] == 1, ShowTime(&bytes[1], false), ShowTime(&bytes[4], true)};
}

DaySegmentBytes SegmentToWrite(const DaySegmentBytes& asRead, bool on, QTime start, QTime end) {
    const DayRowShown shown = ShowSegment(asRead);
    // Starting from the bytes as read keeps byte 7 and any kept times.
    DaySegmentBytes out = asRead;
    out[0] = on ? 1 : 0;
    WriteTime(&out[1], shown.start, start);
    WriteTime(&out[4], shown.end, end);
    return out;
}

DaySegmentBytes DefaultDaySegment() {
    return {0, 0, 0, 0, 23, 59, 59, 0};
}

DayScheduleEditor::DayScheduleEditor(QWidget* parent) : QWidget(parent) {
    auto* grid = grid_ = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    for (int row = 0; row < kScheduleRows; ++row) {
        checks_[row] = new QCheckBox(Tr(kDefaultLabels[row]), this);
        starts_[row] = new QTimeEdit(this);
        ends_[row] = new QTimeEdit(this);
        checks_[row]->setObjectName(QString("ctlDayOn%1").arg(row));
        starts_[row]->setObjectName(QString("ctlDayStart%1").arg(row));
        ends_[row]->setObjectName(QString("ctlDayEnd%1").arg(row));
        for (QTimeEdit* edit : {starts_[row], ends_[row]})
            edit->setDisplayFormat("HH:mm:ss");
        grid->addWidget(checks_[row], row, 0);
        grid->addWidget(starts_[row], row, 1);
        grid->addWidget(ends_[row], row, 2);
        auto edited = [this] {
            // Programmatic fills set filling_, so only the operator's edits emit Edited.
            if (!filling_) emit Edited();
        };
        connect(checks_[row], &QCheckBox::toggled, this, edited);
        connect(starts_[row], &QTimeEdit::timeChanged, this, edited);
        connect(ends_[row], &QTimeEdit::timeChanged, this, edited);
    }
    // Fills asRead_ so that Schedule() has bytes to pair with, even before any SetSchedule.
    SetDefaults();
}

void DayScheduleEditor::SetSchedule(const ScheduleBytes& rows) {
    asRead_ = rows;
    for (int row = 0; row < kScheduleRows; ++row)
        ShowRow(row);
}

void DayScheduleEditor::SetDefaults() {
    ScheduleBytes rows;
    rows.fill(DefaultDaySegment());
    SetSchedule(rows);
}

ScheduleBytes DayScheduleEditor::Schedule() const {
    ScheduleBytes out;
    for (int row = 0; row < kScheduleRows; ++row)
        out[row] =
            SegmentToWrite(asRead_[row], checks_[row]->isChecked(), starts_[row]->time(), ends_[row]->time());
    return out;
}

void DayScheduleEditor::AddToRow(int row, QWidget* w) {
    // Column 3 lies after the box and the two pickers. Rows outside 0–7 are ignored.
    if (row >= 0 && row < kScheduleRows) grid_->addWidget(w, row, 3);
}

void DayScheduleEditor::SetRowLabel(int row, const char* sourceText) {
    if (row >= 0 && row < kScheduleRows) checks_[row]->setText(Tr(sourceText));
}

void DayScheduleEditor::ShowRow(int row) {
    const DayRowShown shown = ShowSegment(asRead_[row]);
    // Set around the three setters, whose signals would otherwise emit Edited.
    filling_ = true;
    checks_[row]->setChecked(shown.on);
    starts_[row]->setTime(shown.start.time);
    ends_[row]->setTime(shown.end.time);
    filling_ = false;
}

}  // namespace uikit
