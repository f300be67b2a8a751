/*
 * Maps a recording-type code to its three-letter word and its description, and a word back to its
 * code, by a linear search of one constant table. A code or word not in the table gives an empty
 * string or 0.
 */
#include "record/RecordType.h"

#include <cstring>

namespace kv {
namespace {

struct TypeRow {
    std::uint32_t code;
    const char* word;
    const char* text;
};

constexpr TypeRow kTypes[] = {
    {RECORD_TYPE_MANUAL, "MAN", "Manual recording"},        {RECORD_TYPE_SCHEDULE, "SCH", "Timer Recording"},
    {RECORD_TYPE_MOTION, "MOT", "motion detection record"}, {RECORD_TYPE_ALARM, "ALM", "alarm record"},
    {RECORD_TYPE_VIDEO_LOSS, "LOS", "video loss"},
};

const TypeRow* Find(std::uint32_t code) {
    for (const auto& row : kTypes)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace

const char* RecordTypeWord(std::uint32_t code) {
    const TypeRow* row = Find(code);
    return row ? row->word : "";
}

const char* RecordTypeText(std::uint32_t code) {
    const TypeRow* row = Find(code);
    return row ? row->text : "";
}

std::uint32_t RecordTypeFromWord(const char* word) {
    // A null word gives 0, the same result as a word not in the table.
    if (!word) return 0;
    for (const auto& row : kTypes)
        if (std::strcmp(row.word, word) == 0) return row.code;
    return 0;
}

}  // namespace kv
