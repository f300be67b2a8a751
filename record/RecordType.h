#pragma once
// Kinds of recording. Each code is a power of two; its word stands in the file name and in the
// record index, its text is the event-list description when a file opens.
#include <cstdint>

enum RecordType : std::uint32_t {
    RECORD_TYPE_MANUAL = 1,
    RECORD_TYPE_SCHEDULE = 2,
    RECORD_TYPE_MOTION = 4,
    RECORD_TYPE_ALARM = 8,
    RECORD_TYPE_VIDEO_LOSS = 16,
};

namespace kv {

// "MAN", "SCH", "MOT", "ALM", "LOS"; "" for any other code.
const char* RecordTypeWord(std::uint32_t code);
// The untranslated description ("Manual recording", ...); "" for any other code.
const char* RecordTypeText(std::uint32_t code);
// The code of a word taken back from a file name; 0 when the word is not one of ours.
std::uint32_t RecordTypeFromWord(const char* word);

}  // namespace kv
