/*
 * Tests a clock time against one daily window by comparing zero-padded "hhmmss" texts.
 */
#include "hub/stores/PlanRecords.h"

#include <cstdio>
#include <cstring>

namespace kv {

bool IsInTimeSegment(const _stTimeSegment& s, int hour, int minute, int second) {
    char start[16], end[16], now[16];
    std::snprintf(start, sizeof start, "%02d%02d%02d", s.startHour, s.startMinute, s.startSecond);
    std::snprintf(end, sizeof end, "%02d%02d%02d", s.endHour, s.endMinute, s.endSecond);
    std::snprintf(now, sizeof now, "%02d%02d%02d", hour, minute, second);
    // Both comparisons are strict: 08:00:00 against a 08:00:00–17:00:00 window compares "080000"
    // with "080000", so it is outside.
    return std::strcmp(now, start) > 0 && std::strcmp(now, end) < 0;
}

}  // namespace kv
