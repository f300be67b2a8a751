#pragma once
// The weekly schedule editor of the recording, capture and alarm pages: an every-day row and
// Sunday to Saturday, each a check box with a start and an end time picker, over the 8-byte
// day segment {on, start h/m/s, end h/m/s, one more byte} that devices and plan files share.
#include <QTime>
#include <QWidget>
#include <array>
#include <cstdint>

class QCheckBox;
class QGridLayout;
class QTimeEdit;

namespace uikit {

using DaySegmentBytes = std::array<std::uint8_t, 8>;

// Rows of the editor, top to bottom: every day, then Sunday (1) to Saturday (7).
inline constexpr int kScheduleRows = 8;
using ScheduleBytes = std::array<DaySegmentBytes, kScheduleRows>;

// How three stored time bytes read: a time of day, 24:00:00 (the end of the day), 255 in all
// three (no time given) or anything else a device may send.
enum class SegmentTimeKind { Exact, EndOfDay, NoTime, OutOfRange };

struct SegmentTimeShown {
    QTime time;  // what the picker shows
    SegmentTimeKind kind = SegmentTimeKind::Exact;
};

struct DayRowShown {
    bool on = false;
    SegmentTimeShown start, end;
};

// What a row shows for stored bytes. Only an on byte of 1 ticks the box. A time without an
// exact picker value shows as the nearest one: no time as 00:00:00 (start) or 23:59:59 (end),
// the end of the day as 23:59:59, out-of-range parts at their largest value.
DayRowShown ShowSegment(const DaySegmentBytes& bytes);

// The bytes to write back for a row read as `asRead` that now holds on/start/end: the on byte
// 0 or 1; a picker still showing a stored "end of day" or "no time" keeps those bytes; an
// out-of-range value goes back as the valid time shown; an invalid picker time writes 255 in
// its three bytes; byte 7 stays as read.
DaySegmentBytes SegmentToWrite(const DaySegmentBytes& asRead, bool on, QTime start, QTime end);

// The segment of an empty plan: off, 00:00:00 to 23:59:59.
DaySegmentBytes DefaultDaySegment();

class DayScheduleEditor : public QWidget {
    Q_OBJECT
public:
    explicit DayScheduleEditor(QWidget* parent = nullptr);

    // Shows the rows and keeps them as read for Schedule().
    void SetSchedule(const ScheduleBytes& rows);
    // Every row DefaultDaySegment().
    void SetDefaults();
    // The rows to write back (SegmentToWrite of each row).
    ScheduleBytes Schedule() const;

    // Row labels are source texts for the language table ("Everyday", "Sun" .. "Sat" unless set).
    void SetRowLabel(int row, const char* sourceText);

    // Puts a control of the owner's at the end of a row (a per-day flag the owner keeps).
    void AddToRow(int row, QWidget* w);

    QCheckBox* DayCheck(int row) const { return checks_.at(row); }
    QTimeEdit* StartEdit(int row) const { return starts_.at(row); }
    QTimeEdit* EndEdit(int row) const { return ends_.at(row); }

signals:
    // The operator changed a box or a picker.
    void Edited();

private:
    void ShowRow(int row);

    QGridLayout* grid_ = nullptr;
    ScheduleBytes asRead_{};
    std::array<QCheckBox*, kScheduleRows> checks_{};
    std::array<QTimeEdit*, kScheduleRows> starts_{};
    std::array<QTimeEdit*, kScheduleRows> ends_{};
    bool filling_ = false;
};

}  // namespace uikit
